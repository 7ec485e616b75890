/*
 * Reads the device's text stream, picks out the record of one menu, reduces its letters to a short
 * result and hands that on under an environment variable's name. runDeviceInfo drives the steps in
 * a fixed order: the options are parsed, applySettings turns them into the settings kept in this
 * file's variables, then the stream is read, searched, converted and stored. A step that fails
 * prints its error and ends the process with an exit code on the spot, so the next step can rely
 * on complete input. The open device and the parsed options are shared with shutDown, which tidies
 * up at exit.
 */
#include "devquery.h"

#include "../platform/format.h"
#include "../platform/platform.h"
#include "../platform/text.h"
#include "environment.h"
#include "exitcodes.h"
#include "optparse.h"

namespace devinfo {

const char helpScreen[] =
    "Usage:\n"
    "  MORAKINF [options|...]\n"
    "  where options can be: (both '/' and '-' can be used)\n"
    "\n"
    "  /?[+|-]    - this help screen\n"
    "  /n{string} - name of menu to get information from ('MAIN' if not given)\n"
    "  /d{string} - device name ('MORAK$$$' if not given)\n"
    "  /m{char}   - method (cnrRlqif)\n"
    "  /v{string} - name of environment variable\n"
    "  /e{0..4}   - use environment or not (and which method)\n"
    "  /s[+|-]    - silence switch\n";

namespace {

// The rows stand in the order of OptionIndex, by which applySettings picks them; a row added or
// moved here needs the same change there.
OptionRecord optionTable[] = {
    {"?", optSwitch, 0, 0}, {"n", optString, 0, 0}, {"d", optString, 0, 0},
    {"m", optChar, 0, 0},   {"v", optString, 0, 0}, {"e", optInt, 0, 0},
    {"r", optSwitch, 0, 0}, {"f", optString, 0, 0}, {"s", optSwitch, 0, 0},
    {"", 0, 0, 0},
};

enum OptionIndex { optHelp, optMenu, optDevice, optMethod, optVariable, optEnvironment, optR, optF, optSilent };

WordList words = 0;
// Holds noFile whenever no device is open. It is kept outside readDeviceStream so that shutDown
// can reach it when reading ends the process midway.
platform::FileHandle device = platform::noFile;

bool silent = false;
bool helpRequested = false;
char menuName[keyRoom];
char deviceName[deviceNameRoom];
char methodLetter = 'r';
int16_t extractionMethod = methodRadio;
char variableName[256];
int16_t environmentMethod = 1;

char data[dataRoom];

// Registered as an exit action, so it may run with the device open, already closed or never
// opened; the noFile test covers all three.
void shutDown() {
    if (device != platform::noFile) platform::closeFile(device);
    device = platform::noFile;
    releaseOptions(optionTable, &words);
}

// Info lines of standard output, silenced by /s.
void info(const char* format, const char* text = nullptr) {
    // Without a text, the format must hold no conversion, since a null pointer is passed for it.
    if (!silent) platform::printStdout(format, text);
}

[[noreturn]] void commandLineError(const char* format, const char* text) {
    platform::printStderr(format, text);
    platform::exitProcess(exitCommandLine);
}

// A text option's value into a buffer, refused when it does not fit.
void takeText(const OptionRecord& record, char* into, uint16_t room, const char* what) {
    // The room includes the closing NUL, hence one character less in the message.
    if (readFarText(record.value, into, room)) return;
    platform::printStderr("Error: %s too long (at most %d characters).\n", what, int(room - 1));
    platform::exitProcess(exitCommandLine);
}

void showHelp() { platform::printStdout("%s", helpScreen); }

void applySettings() {
    const OptionRecord* o = optionTable;
    // Silence is settled before the other options because the info lines about defaults below
    // depend on it.
    if (o[optSilent].isSet) silent = o[optSilent].value != 0;
    if (o[optHelp].isSet) helpRequested = o[optHelp].value != 0;
    // A request for help leaves the remaining options unchecked, so a bad method letter beside it
    // doesn't stop the help screen.
    if (helpRequested) return;

    if (o[optMenu].isSet) {
        // The search key needs room for a line feed and "=" around the name.
        takeText(o[optMenu], menuName, keyRoom - 2, "Menu name");
    } else {
        platform::copyText(menuName, keyRoom, "MAIN");
        info("Info: Using MAIN as menu name.\n");
    }
    if (o[optDevice].isSet) {
        takeText(o[optDevice], deviceName, deviceNameRoom, "Device name");
    } else {
        platform::copyText(deviceName, deviceNameRoom, "MORAK$$$");
        info("Info: Using MORAK$$$ as device name.\n");
    }
    if (o[optMethod].isSet) {
        methodLetter = char(o[optMethod].value);
        // The letter's case counts: 'r' and 'R' are different methods, and 0 means the letter is
        // unknown.
        extractionMethod = methodOfLetter(methodLetter);
        if (extractionMethod == 0) {
            platform::printStderr("Error: invalid method specified (%c).\n", methodLetter);
            platform::printStderr("Info: use /? to get help screen.\n");
            platform::exitProcess(exitCommandLine);
        }
    } else {
        methodLetter = 'r';
        extractionMethod = methodRadio;
        info("Info: Using method 'r'.\n");
    }
    if (o[optVariable].isSet) {
        takeText(o[optVariable], variableName, sizeof variableName, "Variable name");
    } else {
        platform::copyText(variableName, sizeof variableName, "MORAK");
        info("Info: Using MORAK as environment variable.\n");
    }
    if (o[optEnvironment].isSet) {
        environmentMethod = int16_t(o[optEnvironment].value);
        if (environmentMethod < 0 || environmentMethod > 4)
            commandLineError("Error: Environment methods can be only 0..4!\n", nullptr);
    } else {
        environmentMethod = 1;
        info("Info: Using method 1 to get master environment.\n");
    }
}

// The position of the active entry and the warnings: counted over the
// radio letters only (r), or over all letters (R).
int16_t activePosition(const char* value, bool radioOnly) {
    // Positions count from 1, which leaves 0 free to mean that no entry is active. For "CrRr" the
    // result is 2 with radioOnly, as C is skipped, and 3 without it.
    int16_t counter = 0, position = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (radioOnly && *c != 'r' && *c != 'R') continue;
        ++counter;
        if (*c != 'R') continue;
        if (position == 0) {
            // The first R fixes the position; each further one only brings the warning.
            position = counter;
        } else {
            platform::printStderr("Warning: More than one entry active in radio menu!\n");
            platform::printStderr("Info: Using the first active entry.\n");
        }
    }
    if (position == 0) {
        platform::printStderr("Warning: No entry active in radio menu!\n");
        platform::printStderr("Info: Using value 0.\n");
    }
    return position;
}

}  // namespace

// The result is the letter's place in the string, counted from 1, and extractValue switches on it,
// so the order of the letters must agree with the method constants.
int16_t methodOfLetter(char letter) {
    const char* letters = "cnrRlqif";
    for (int16_t i = 0; letters[i] != '\0'; ++i)
        if (letters[i] == letter) return int16_t(i + 1);
    return 0;
}

void readDeviceStream(const char* name, char* buffer) {
    device = platform::openRead(name);
    if (device == platform::noFile) {
        platform::printStderr("Error: Couldn't reach MORAK device (%s)\n", name);
        platform::printStderr("Aborting.\n");
        platform::exitProcess(exitNoDevice);
    }
    uint16_t count = 0;
    // A line feed goes in front so that a record on the very first line also matches findRecord's
    // key, which begins with one.
    buffer[count++] = '\n';
    for (;;) {
        int16_t c = platform::readChar(device);
        // -1 is the normal end of the stream; other negative values are read errors.
        if (c == -1) break;
        if (c < 0) {
            platform::printStderr("Error: Couldn't read MORAK device (%s)\n", name);
            platform::printStderr("Aborting.\n");
            platform::exitProcess(exitNoDevice);
        }
        // Tested before storing, so the last byte stays free for the NUL. With the leading line
        // feed, at most 8190 characters of the stream fit.
        if (count == dataRoom - 1) {  // the count would reach 8192
            platform::printStderr("Error: too much data in device stream.\n");
            platform::exitProcess(exitTooMuchData);
        }
        buffer[count++] = char(c);
    }
    buffer[count] = '\0';
    platform::closeFile(device);
    // Cleared so that shutDown doesn't close the same handle again.
    device = platform::noFile;
    info("\nInfo: data received:\n%s\n", buffer);
}

// Both outputs must have textRoom bytes. With the name "main" and a line "MAIN=3/rRr", recordText
// becomes "3/rRr" and value "rRr".
void findRecord(const char* buffer, const char* name, char* recordText, char* value) {
    // The menu name has at most keyRoom - 3 characters, so with the line feed, "=" and NUL it just
    // fits.
    char key[keyRoom];
    platform::formatText(key, keyRoom, "\n%s=", name);
    // Only the key is raised to upper case, not the buffer: the name may be typed in either case,
    // but the stream must spell it in capitals.
    for (char* c = key; *c != '\0'; ++c) *c = platform::toUpper(*c);

    const char* record = nullptr;
    for (const char* p = buffer; *p != '\0'; ++p)
        if (platform::startsWith(p, key)) {
            // The first matching record wins; later duplicates are ignored.
            record = p;
            break;
        }
    if (record == nullptr) {
        platform::printStderr("Error: Menu name (%s) not found in received data.\n", name);
        platform::exitProcess(exitNoRecord);
    }
    info("Info: Menuname found in received data.\n");

    const char* text = record;
    while (*text != '=') ++text;  // the key holds one, so it is found
    ++text;
    const char* lineEnd = text;
    while (*lineEnd != '\0' && *lineEnd != '\n') ++lineEnd;
    // Reaching the NUL first means the record was cut short, so it is refused rather than used in
    // part.
    if (*lineEnd != '\n') {
        platform::printStderr("Error: Invalid device data format (missing LF).\n");
        platform::exitProcess(exitBadRecord);
    }
    uint16_t length = uint16_t(lineEnd - text);
    if (length >= textRoom) {
        platform::printStderr("Error: Invalid device data format (record longer than %d characters).\n",
                              int(textRoom - 1));
        platform::exitProcess(exitBadRecord);
    }
    for (uint16_t i = 0; i < length; ++i) recordText[i] = text[i];
    recordText[length] = '\0';

    const char* slash = recordText;
    while (*slash != '\0' && *slash != '/') ++slash;
    if (*slash != '/') {
        platform::printStderr("Error: Invalid device data format (missing '/').\n");
        platform::exitProcess(exitBadRecord);
    }
    // The value starts behind the first slash; any later slash stays part of it. Being shorter
    // than the record, it fits the same room.
    platform::copyText(value, textRoom, slash + 1);
    info("Info: XValue =%s\n", recordText);
    info("Info: Value  =%s\n", value);
}

void extractValue(int16_t method, const char* value, char* result) {
    switch (method) {
    case methodCopy:
        platform::copyText(result, textRoom, value);
        return;
    case methodFlags: {
        uint16_t n = 0;
        // C and R give '1', any other letter '0': "CnrR" becomes "1001". The bound keeps a byte
        // for the NUL.
        for (; value[n] != '\0' && n + 1 < textRoom; ++n) result[n] = (value[n] == 'C' || value[n] == 'R') ? '1' : '0';
        result[n] = '\0';
        return;
    }
    case methodRadio:
    case methodPosition:
        platform::formatText(result, textRoom, "%d", int(activePosition(value, method == methodRadio)));
        return;
    case methodRefused1:
    case methodRefused2:
    case methodRefused3:
    case methodRefused4:
        // exitProcess doesn't return, so control can't run on into the default case.
        platform::printStderr("Error: currently selected method not supported.\n");
        platform::exitProcess(exitMethodRefused);
    default:
        platform::printStderr("Error: Fatal Error - Internal Malfunction.\n");
        platform::exitProcess(exitInternalError);
    }
}

int runDeviceInfo(int argc, char** argv) {
    // Registered before the options are parsed and the device is opened, so that every later exit
    // finds it in place.
    platform::addExitAction(shutDown);
    platform::printStdout("MORAKINF Version 0.10 - boot menu choices for batch files\n");
    platform::printStdout("Written by the MORAK tools team.\n");

    char parserResult[resultRoom];
    if (parseOptions(optionTable, &words, argc, argv, parserResult) != parseSuccess) {
        platform::printStderr("Error: %s", parserResult);
        platform::printStderr("Info: use /? to get help screen\n");
        platform::exitProcess(exitCommandLine);
    }
    applySettings();
    if (helpRequested) {
        showHelp();
        platform::exitProcess(exitHelpShown);
    }
    readDeviceStream(deviceName, data);
    char recordText[textRoom], value[textRoom], result[textRoom];
    findRecord(data, menuName, recordText, value);
    extractValue(extractionMethod, value, result);
    storeResult(variableName, result, environmentMethod, silent);
    return exitStored;
}

}  // namespace devinfo
