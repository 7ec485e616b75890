// Test harness: runs the converter's code in process with its output
// captured, its key waits answered and its process ends turned into returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "converter/scan/menunode.h"

namespace harness {

struct Outcome {
    int exitCode = -1;  // -1: the code returned without ending the process
    std::string standardOutput;
    std::string standardError;
    std::string console;
};

// Runs body with the platform trapped and captured; keys answer key waits.
// When body ends the process, every block and file is released and the
// converter's globals are reset; when it returns, its state stays for the
// test to look at (releaseAll clears it).
Outcome trapped(const std::function<void()>& body, const std::string& keys = "");

// Runs the whole converter with the arguments (the program name is added)
// in the given folder.
Outcome runConverterIn(const std::string& folder, const std::vector<std::string>& arguments,
                       const std::string& keys = "");

// Puts image content (lines with their line feeds; the closing line feed and
// NUL are added) into a freshly allocated ConfigImage and places the cursor
// at its start with the end mark found (or at the content's end when there is
// no end statement).  Also sets up an empty StructureBuffer.
void loadImage(const std::string& lines);

// Releases what loadImage allocated and resets the converter's globals.
void releaseAll();

// A text of the arena as a string.
std::string arenaText(converter::Reference text);

// Takes every far block that can be had, so that the next allocation fails;
// gives them back when it goes.
class MemoryHog {
public:
    MemoryHog();
    ~MemoryHog();

private:
    std::vector<uint16_t> held_;
};

// A fresh folder under the system's temporary folder.
std::string makeTempFolder();
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace harness
