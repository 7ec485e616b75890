/*
 * Runs converter code inside the test process and sets up or clears the global state it works on.
 * The trapped call is the centre: it installs the output hook and key source, runs a body through
 * file-level pointers and takes them away again, and runConverterIn builds on it with a change of
 * folder. Those pointers serve one run at a time, so trapped calls must not be nested. For tests
 * of single parts, loadImage fills the image directly and releaseAll undoes it.
 */
#include "harness.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "converter/driver.h"
#include "converter/image.h"
#include "platform/host/hosttest.h"
#include "platform/platform.h"

namespace harness {

namespace {

// Set only while trapped runs; capture uses it unchecked, so the hook must not outlive it.
Outcome* capturing = nullptr;

void capture(platform::host::Stream stream, const char* text, uint16_t length) {
    std::string piece(text, length);
    switch (stream) {
    case platform::host::Stream::standardOutput: capturing->standardOutput += piece; break;
    case platform::host::Stream::standardError: capturing->standardError += piece; break;
    case platform::host::Stream::console: capturing->console += piece; break;
    }
}

// Kept outside converterBody because converterArgv points into these strings until the run has
// ended.
std::vector<std::string> runArguments;
std::string runFolder;

const std::function<void()>* currentBody = nullptr;
void runCurrentBody() { (*currentBody)(); }

// The process end jumps out of this function, so it holds nothing that
// would need a destructor.
char* converterArgv[16];

void converterBody() {
    static char name[] = "morakcvt";
    int argc = 0;
    converterArgv[argc++] = name;
    for (auto& a : runArguments)
        if (argc < 15) converterArgv[argc++] = a.data();
    // At most 15 entries are filled, the name and 14 arguments, so the closing null pointer still
    // fits in the 16 slots.
    converterArgv[argc] = nullptr;
    // A plain return would be reported as -1, so the converter's result is passed on as a process
    // end.
    platform::exitProcess(int16_t(converter::runConverter(argc, converterArgv)));
}

}  // namespace

Outcome trapped(const std::function<void()>& body, const std::string& keys) {
    Outcome outcome;
    capturing = &outcome;
    currentBody = &body;
    platform::host::setOutputHook(capture);
    platform::host::setKeySource(keys.c_str());
    outcome.exitCode = platform::host::runTrapped(runCurrentBody);
    platform::host::setOutputHook(nullptr);
    platform::host::setKeySource(nullptr);
    capturing = nullptr;
    currentBody = nullptr;
    // After a process end the globals would still name released blocks, and a later releaseAll
    // would release them again.
    if (outcome.exitCode != -1) converter::resetRunState();
    return outcome;
}

Outcome runConverterIn(const std::string& folder, const std::vector<std::string>& arguments,
                       const std::string& keys) {
    char previous[4096];
    if (!getcwd(previous, sizeof previous)) std::abort();
    if (chdir(folder.c_str()) != 0) std::abort();
    runArguments = arguments;
    Outcome outcome = trapped([] { converterBody(); }, keys);
    // Reached even when the converter ends the process, since that jump lands inside trapped.
    if (chdir(previous) != 0) std::abort();
    return outcome;
}

void loadImage(const std::string& lines) {
    releaseAll();
    std::string content = lines + "\n";
    content.push_back('\0');
    converter::configImage.segment = platform::allocateParagraphs(converter::imageParagraphs);
    converter::configImage.length = uint16_t(content.size());
    for (size_t i = 0; i < content.size(); ++i)
        platform::setFarByte(converter::configImage.segment, uint16_t(i), uint8_t(content[i]));
    // Must come before the search, which stores its result in imageEnd.
    converter::cursor = {0, 0, 0, 0};
    if (converter::findEndStatement(converter::cursor.imageEnd) != 0)
        converter::cursor.imageEnd = uint16_t(content.size() - 1);
    converter::initStructureBuffer(platform::allocateParagraphs(converter::structureParagraphs));
}

void releaseAll() {
    if (converter::configImage.segment) platform::releaseParagraphs(converter::configImage.segment);
    if (converter::structure.allocation) platform::releaseParagraphs(converter::structure.allocation);
    converter::resetRunState();
}

std::string arenaText(converter::Reference text) {
    std::string result;
    if (text == 0) return result;
    // There is no other bound, so the text must have its NUL.
    for (uint16_t i = 0;; ++i) {
        char c = char(converter::arenaByte(text, i));
        if (c == '\0') return result;
        result.push_back(c);
    }
}

MemoryHog::MemoryHog() {
    // Each size is taken until refused, then halved from 65280 down to 1, so in the end not even a
    // single paragraph can be had.
    for (uint32_t size = 0xFF00; size > 0; size /= 2)
        for (uint16_t segment; (segment = platform::allocateParagraphs(uint16_t(size))) != 0;)
            held_.push_back(segment);
}

MemoryHog::~MemoryHog() {
    for (uint16_t segment : held_) platform::releaseParagraphs(segment);
}

std::string makeTempFolder() {
    std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/morak-test-XXXXXX";
    // mkdtemp replaces the six X in place, which is why the string is writable.
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that can't be opened gives an empty string, just like an empty file; fileExists tells
    // them apart.
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

}  // namespace harness
