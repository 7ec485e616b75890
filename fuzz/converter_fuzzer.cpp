// MORAKCVT's whole run on an arbitrary CONFIG.MOR.  The first two bytes of
// the input are the start line (a signed 16-bit number, low byte first,
// passed as -L<n>); the rest is the file.  The run happens in process in a
// scratch folder, its output discarded, its key waits answered at once and
// its end turned into a return.
//
// Checked after every run, besides what the sanitizers and the platform's
// far-block bounds see: the exit code is 0 or 1; CONFIG.CVT exists exactly
// when the exit code is 0; no other file is left in the folder (no temporary
// file); a CONFIG.CVT written begins with the driver line, ends with
// REM MORAKEND and has CR LF line ends only.
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/driver.h"
#include "fuzzsupport.h"
#include "platform/host/hosttest.h"
#include "platform/platform.h"

namespace {

char programName[] = "morakcvt";
char startOption[16];
char* arguments[] = {programName, startOption, nullptr};

void converterBody() { platform::exitProcess(int16_t(converter::runConverter(2, arguments))); }

bool exists(const char* name) {
    struct stat status;
    return stat(name, &status) == 0;
}

// Whether the current folder holds nothing but CONFIG.MOR and CONFIG.CVT.
bool onlyExpectedFiles() {
    DIR* folder = opendir(".");
    if (folder == nullptr) return false;
    bool clean = true;
    while (dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (strcmp(name, "CONFIG.MOR") != 0 && strcmp(name, "CONFIG.CVT") != 0) {
            fprintf(stderr, "left behind: %s\n", name);
            clean = false;
            unlink(name);
        }
    }
    closedir(folder);
    return clean;
}

// Whether a written CONFIG.CVT is whole: its first and last line, and
// every line end a CR LF.
bool wellFormedOutput() {
    FILE* file = fopen("CONFIG.CVT", "rb");
    if (file == nullptr) return false;
    std::string text;
    char piece[65536];
    for (size_t n; (n = fread(piece, 1, sizeof piece, file)) > 0;) text.append(piece, n);
    fclose(file);
    static const std::string first = ">> Here Insert Driver Call For New Morak.\r\n\r\n", last = "REM MORAKEND\r\n";
    if (text.compare(0, first.size(), first) != 0) return false;
    if (text.size() < last.size() || text.compare(text.size() - last.size(), last.size(), last) != 0) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string& folder = fuzz::scratchFolder();
    char previous[4096];
    if (getcwd(previous, sizeof previous) == nullptr || chdir(folder.c_str()) != 0) abort();

    int16_t startLine = int16_t(data[0] | data[1] << 8);
    snprintf(startOption, sizeof startOption, "-L%d", int(startLine));
    fuzz::putFile("CONFIG.MOR", data + 2, size - 2);
    unlink("CONFIG.CVT");

    converter::resetRunState();
    fuzz::quietPlatform();
    int code = platform::host::runTrapped(converterBody);
    fuzz::showExit(code);

    fuzz::require(code == 0 || code == 1, "exit code other than 0 or 1");
    fuzz::require(exists("CONFIG.CVT") == (code == 0), "CONFIG.CVT present after a failure or missing after success");
    if (code == 0) fuzz::require(wellFormedOutput(), "CONFIG.CVT not whole or with a bare CR or LF");
    fuzz::require(onlyExpectedFiles(), "a file other than CONFIG.MOR and CONFIG.CVT left in the folder");

    if (chdir(previous) != 0) abort();
    return 0;
}
