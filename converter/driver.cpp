#include "driver.h"

#include "../platform/platform.h"
#include "../platform/text.h"
#include "diagnostics.h"
#include "image.h"
#include "scan/menunode.h"
#include "scan/options.h"
#include "scan/sequence.h"
#include "scan/simple.h"
#include "write/cvtwriter.h"

namespace converter {

namespace {

// The run's own state: what the command line asked for, the console's
// attribute before the run, put back by the exit actions, and whether the
// conversion was done (only then do they clear the screen).
constexpr RunInputs defaultInputs = {"CONFIG.MOR", 1};
RunInputs inputs = defaultInputs;
constexpr uint8_t plainAttribute = 0x07;
uint8_t savedAttribute = plainAttribute;
bool converted = false;

}  // namespace

const char usageText[] =
    "Usage: " PLATFORM_COMMAND_NAME("MORAKCVT", "morakcvt") " [configPath] [-Ln | /Ln]\n"
    "  configPath  default CONFIG.MOR, at most 79 characters\n"
    "  -Ln, /Ln    start at line n (default 1); -ln, /ln alike\n"
    "Writes CONFIG.CVT.  Exit codes: 0 converted (or Ctrl-Break), 1 failed.\n";

void resetRunState() {
    inputs = defaultInputs;
    savedAttribute = plainAttribute;
    converted = false;
    configImage = {0, 0};
    cursor = {0, 0, 0, 0};
    structure = {0, 0, 0, textTop};
    rootNode = 0;
    foldShiftChar = foldCapsChar = 0;
    resetTextAccumulator();
    options = initialOptions;
    mainSwitchL = initialSwitchL;
    mainSwitchI = initialSwitchI;
    extendedMode = 0;
}

void printBanner() {
    platform::printStdout("MORAKCVT - converts MORAK boot configurations to the REM MENU syntax\n");
    platform::printStdout("MORAK Version %s - CONVERTER Version 1.0\n", "0.85");
    platform::printStdout("Written by the MORAK tools team.\n\n");
    platform::printStdout("Free software: use it at your own risk; keep a copy of your CONFIG.SYS.\n\n");
}

namespace {

// The start line after -L or /L: leading white space, a sign, digits up to
// the first other character.  Values beyond the 16-bit range are held at its
// ends.  No digit: the start line stays as it was.
int16_t readStartLine(const char* text, int16_t startLine) {
    while (platform::isWhiteSpace(*text)) ++text;
    bool negative = false;
    // One sign at most is taken: "+-5" has no digit behind its sign and leaves the start line
    // unchanged.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (!platform::isDigit(*text)) return startLine;
    int32_t value = 0;
    for (; platform::isDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        // Capped at every digit, so the product never passes 327,689 and cannot overflow. The cap
        // is 32768, not 32767, to keep -32768 reachable: "40000" is held at 32768 and ends as
        // 32767, "-40000" as -32768.
        if (value > 32768) value = 32768;
    }
    if (negative) value = -value;
    if (value > 32767) value = 32767;
    return int16_t(value);
}

}  // namespace

void parseArguments(int argc, char** argv, RunInputs& inputs) {
    if (argc > 3) {
        platform::printStdoutShown("Error: too much arguments given.\n");
        fatalExit();
    }
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (platform::isHelpOption(argument)) {
            platform::writeStdout(usageText, uint16_t(sizeof usageText - 1));
            platform::exitProcess(0);
        }
        if (argument[0] == '-' || argument[0] == '/') {
            if (platform::toUpper(argument[1]) != 'L') {
                platform::printStdoutShown("Error: unknown option given.\n");
                if (const char* why = platform::hostPathProblem(argument)) platform::printStdout("Info: %s.\n", why);
                else platform::printStdout("Info: use /? to get the usage.\n");
                fatalExit();
            }
            inputs.startLine = readStartLine(argument + 2, inputs.startLine);
        } else {
            if (const char* why = platform::hostPathProblem(argument)) platform::printStdout("Info: %s.\n", why);
            if (platform::textLength(argument) >= configPathRoom) {
                platform::printStdoutShown("Error: CONFIG file path exceeds %d characters.\n",
                                           int(configPathRoom - 1));
                fatalExit();
            }
            platform::copyText(inputs.configPath, configPathRoom, argument);
        }
    }
}

void locateImageEnd() {
    savedAttribute = platform::consoleAttribute();
    cursor.imageStart = 0;
    cursor.readPos = 0;
    if (findEndStatement(cursor.imageEnd) != 0) {
        platform::printStdoutShown("Error: couldn't find MOR.END statement!\n");
        platform::exitProcess(1);
    }
    platform::printStdout("END statement found.\n");
}

void allocateStructureBuffer() {
    platform::printStdout("allocating structure buffers\n");
    uint16_t segment = platform::allocateParagraphs(structureParagraphs);
    if (segment == 0) {
        platform::printStdoutShown("couldn't allocate structure buffer\n");
        fatalExit();
    }
    initStructureBuffer(segment);
}

// A failed run leaves the screen as it is: the line or report that tells
// why stays readable, above "program shut down.".
void shutDown() {
    platform::setConsoleAttribute(savedAttribute);
    if (converted) platform::clearConsole(savedAttribute);
    platform::printStdout("program shut down.\n");
    if (configImage.segment != 0) platform::releaseParagraphs(configImage.segment);
    configImage.segment = 0;
    if (structure.allocation != 0) platform::releaseParagraphs(structure.allocation);
    structure.allocation = 0;
}

int breakHandler() {
    platform::consolePrint("Ctrl-Break activated...\r\n");
    return 0;
}

int runConverter(int argc, char** argv) {
    printBanner();
    platform::setBreakHandler(breakHandler);
    parseArguments(argc, argv, inputs);
    platform::printStdout("Using CONFIG file: %s\n", inputs.configPath);
    platform::addExitAction(shutDown);
    prepareImage(inputs.configPath, inputs.startLine);
    locateImageEnd();
    preParseFirstLine(0);
    allocateStructureBuffer();
    scanImage();
    platform::printStdout("free structure space: %04X\n", unsigned(freeStructureSpace()));
    platform::printStdout("Image successfully scanned.\n");
    keyPrompt("press any key to continue...");
    waitForKey();
    writeConvertedConfig();
    platform::setConsoleAttribute(savedAttribute);
    converted = true;
    return 0;
}

}  // namespace converter
