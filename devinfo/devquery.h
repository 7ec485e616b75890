// MORAKINF's run: settings from the command line, the device stream, the
// menu's record, the extracted value and its place in the master environment.
#pragma once

#include <cstdint>

namespace devinfo {

enum ExtractionMethod : int16_t {
    methodCopy = 1,        // c
    methodFlags = 2,       // n
    methodRadio = 3,       // r
    methodPosition = 4,    // R
    methodRefused1 = 5,    // l
    methodRefused2 = 6,    // q
    methodRefused3 = 7,    // i
    methodRefused4 = 8,    // f
};

// The method number of a letter, 0 when the letter names none.
int16_t methodOfLetter(char letter);

constexpr uint16_t dataRoom = 8192;   // a line feed, 8190 characters, a NUL
constexpr uint16_t textRoom = 128;    // record text, Value, result value
constexpr uint16_t deviceNameRoom = 16;
constexpr uint16_t keyRoom = 128;     // line feed, menu name, "=", terminator

// Reads the device stream into the data buffer (a leading line feed, the
// data, a NUL); ends the process with exitNoDevice or exitTooMuchData.
void readDeviceStream(const char* deviceName, char* data);

// The search and the split of a record: the record found for the menu name
// in the data, its Value, and the whole record text.  Ends the process with
// exitNoRecord or exitBadRecord.
void findRecord(const char* data, const char* menuName, char* recordText, char* value);

// The result of a method; ends the process with exitMethodRefused or
// exitInternalError for the methods that give none.
void extractValue(int16_t method, const char* value, char* result);

// The help screen of /?, line by line.
extern const char helpScreen[];

int runDeviceInfo(int argc, char** argv);

}  // namespace devinfo
