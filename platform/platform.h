// The machine as the two programs see it: standard streams, the console, the
// keyboard, DOS text files, far memory blocks and the process.  Everything the
// programs do outside their own memory goes through here.  What both targets
// do alike is written once in platform/ (the text files, the exit actions,
// the formatted writes, the line read) over each target's own calls; the
// host (POSIX, platform/host) and DOS (platform/dos) implement the rest.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace platform {

// ---- standard output and standard error --------------------------------
void writeStdout(const char* text, uint16_t length);
// A line: length characters, none of them a line feed, and the line feed
// that stands behind them (text[length]); as writeStdout with length + 1,
// without the search for line feeds.
void writeStdoutLine(const char* text, uint16_t length);
void writeStderr(const char* text, uint16_t length);
void printStdout(const char* format, ...);
void printStderr(const char* format, ...);
// Standard output for a line the user must see wherever it goes (a failure,
// a key prompt): when standard output is not the console, the text is
// written on the console too, its line feed as CR LF.  The text is one
// line: a line feed stands only at its end.
void writeStdoutShown(const char* text, uint16_t length);
void printStdoutShown(const char* format, ...);
// Whether standard output is the console itself (on DOS the console device;
// on the host the same file as the console, standard error): when it is
// not, a key prompt written there does not show where the user looks.
bool stdoutIsConsole();

// ---- the console (text screen) -----------------------------------------
void consoleWrite(const char* text, uint16_t length);
void consolePrint(const char* format, ...);
uint8_t consoleAttribute();
void setConsoleAttribute(uint8_t attribute);
// Clears the console window with the attribute and homes the cursor (on a
// host terminal, which keeps its contents, it only sets the attribute).
void clearConsole(uint8_t attribute);

// ---- the keyboard ------------------------------------------------------
// Waits until a key is available and reads it without echo.
void waitKey();

// ---- files in DOS text mode --------------------------------------------
using FileHandle = int16_t;
constexpr FileHandle noFile = -1;

// Opens an existing file (or character device) for reading: carriage returns
// are dropped and Ctrl-Z ends the data.  noFile when it cannot be opened.
FileHandle openRead(const char* path);
// Seeks to the end and back to the start; the length in bytes, or -1.
int32_t fileLength(FileHandle file);
// Why the last openRead or fileLength failed, as a phrase for an Info line:
// on the host the system's error text, "a folder", "a FIFO"; on DOS the
// name of DOS's error code ("file not found", "path not found", "access
// denied", ...).  nullptr when there is nothing to add.
const char* fileProblem();
// Reads like the C runtime's line read: at most size - 1 characters, or up to
// and including a line feed.  Stores a terminator.  The count of characters
// stored, 0 at the end of the data, -1 on a read error.
int16_t readLine(FileHandle file, char* buffer, uint16_t size);
// The same characters and count as readLine, but line is set to where they
// stand: in the file's own buffer when the line lies whole in it (no copy),
// else in buffer.  They are the caller's to change until the next read.  A
// line without its line feed is followed by a terminator; one with it need
// not be.
int16_t readLineInPlace(FileHandle file, char* buffer, uint16_t size, char*& line);
// The bytes that stand next in the file's buffer, exactly as they came from
// the file (carriage returns and a Ctrl-Z not dealt with), the buffer filled
// first when it is empty: text is set to the first.  Their count, 0 at the
// end of the data, -1 on a read error.  For a reader that takes the plain
// lines there itself, tells how many bytes it took with passBuffered, and
// leaves every other line to readLineInPlace.
int16_t peekBuffered(FileHandle file, const char*& text);
void passBuffered(FileHandle file, uint16_t count);
// One character (0 to 255), -1 at the end of the data, -2 on a read error.
int16_t readChar(FileHandle file);

// Creates a file for writing, every line feed written as CR LF.  The file
// appears under its name only when closeFile succeeds; until then an earlier
// file of that name stays as it was.  noFile when it cannot be created.
FileHandle createWrite(const char* path);
// False when the data could not be written.
bool writeFile(FileHandle file, const char* text, uint16_t length);
// Closes the file; for a written file this puts it in place.  False when
// anything about the file failed.
bool closeFile(FileHandle file);
// writeFile of the text and a line feed, for a text that holds none: the
// text and CR LF, without a search for line feeds.
bool writeFileLine(FileHandle file, const char* text, uint16_t length);
// For a writer that puts its bytes into the written file's buffer itself,
// as they stand (a line feed stays one byte): room there for at least least
// bytes (at most the buffer's size), the buffer written out first when
// fewer are free; room is set to the bytes free.  nullptr when the file
// failed.  The room is the caller's until the next call for the file;
// fileRoomUsed then gives the file the first count bytes put there (false
// when the file failed).
char* fileRoom(FileHandle file, uint16_t least, uint16_t& room);
bool fileRoomUsed(FileHandle file, uint16_t count);

// ---- far blocks ----------------------------------------------------------
// A block is named by its segment; a place in it by a 16-bit offset from the
// segment.  A 32-bit reference is segment << 16 | offset, 0 being null.
uint16_t allocateParagraphs(uint16_t paragraphs);  // 0 when memory is short
void releaseParagraphs(uint16_t segment);
uint8_t farByte(uint16_t segment, uint16_t offset);
void setFarByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t farWord(uint16_t segment, uint16_t offset);
void setFarWord(uint16_t segment, uint16_t offset, uint16_t value);
uint32_t farDword(uint16_t segment, uint16_t offset);
void setFarDword(uint16_t segment, uint16_t offset, uint32_t value);
void farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count);
// Spans: count bytes from the offset on, all inside one block and below the
// segment's end (the offset and count never wrap past FFFFh).
// Copies the span into the program's own memory.
void farRead(uint16_t segment, uint16_t offset, char* into, uint16_t count);
// Copies count bytes of the program's own memory into the span.
void farWrite(uint16_t segment, uint16_t offset, const char* from, uint16_t count);
// The number of bytes in the span before the first one equal to value; count
// when there is none.
uint16_t farFind(uint16_t segment, uint16_t offset, uint16_t count, uint8_t value);
// The same for count bytes of the program's own memory.
uint16_t findByte(const char* text, uint16_t count, uint8_t value);
// Lines of a span, for a reader that passes many of them: one search and one
// copy a line, in one call.
// Passes lines from offset on, each up to and with its line feed, while the
// line's feed lies inside the span behind fewer than room bytes (room at
// least 1) and its first four bytes are not stop's (the first the lowest).
// The number of lines passed; offset is moved behind them.  stop holds no
// line feed, so the bytes behind a line's feed never decide; the test may
// read up to 3 bytes behind the span, which must lie inside the segment.
uint16_t farPassLines(uint16_t segment, uint16_t& offset, uint16_t count, uint16_t room, uint32_t stop);
// Copies the span's bytes before the first one equal to value (all count of
// them when none is) into the program's memory; their number.  Unless nul is
// nullptr, *nul is set to the place of the first NUL among them, or to their
// number.
uint16_t farReadUntil(uint16_t segment, uint16_t offset, uint16_t count, uint8_t value, char* into,
                      uint16_t* nul);
// farDword and setFarDword for a dword that lies inside the segment (the
// offset at most FFFCh): one access, no test for the segment's end.
uint32_t farDwordInside(uint16_t segment, uint16_t offset);
void setFarDwordInside(uint16_t segment, uint16_t offset, uint32_t value);

inline uint32_t farReference(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 16) | offset;
}
inline uint16_t referenceSegment(uint32_t reference) { return uint16_t(reference >> 16); }
inline uint16_t referenceOffset(uint32_t reference) { return uint16_t(reference & 0xFFFFu); }

// A block as a hand-written i386 loop reaches it: the value for a segment
// register and the place, under it, of the block's offset 0.  On DOS the
// block's segment and 0; on a 32-bit host the program's own data segment
// and the block's address (on a 64-bit host, which runs no such loop, the
// address is cut to 32 bits).  The loop's accesses are not checked.
struct FarWindow {
    uint16_t selector;
    uint32_t base;
};
#if !__STDC_HOSTED__
inline FarWindow farWindow(uint16_t segment) { return {segment, 0}; }
#else
FarWindow farWindow(uint16_t segment);
#endif

// ---- DOS memory ---------------------------------------------------------
// The machine's own memory structures, for reading and changing them in
// place: function 52h's list of lists and an interrupt vector (function 35h),
// each as a far pointer segment << 16 | offset, and byte and word access to
// any segment.  A machine without DOS memory reads zeros everywhere.
uint32_t dosListOfLists();
uint32_t dosInterruptVector(uint8_t number);
// The segment of the running program's own PSP (function 62h); 0 when the
// machine has none.
uint16_t dosProgramPrefix();
uint8_t dosByte(uint16_t segment, uint16_t offset);
void setDosByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t dosWord(uint16_t segment, uint16_t offset);
void setDosWord(uint16_t segment, uint16_t offset, uint16_t value);
// DOS's own calls on its memory arena, for blocks the program does not own:
// release a block (function 49h) and resize one in place (function 4Ah), the
// segment being the block's, behind its memory control block.  False when
// DOS refuses; a refused resize changes nothing.
bool dosReleaseBlock(uint16_t segment);
bool dosResizeBlock(uint16_t segment, uint16_t paragraphs);
// The upper memory link (function 58h, subfunctions 02h and 03h): whether the
// chain of memory control blocks goes on into upper memory.  dosUpperMemory-
// Linked gives 1 or 0, or -1 when DOS has no upper memory to link;
// linkUpperMemory sets it and returns false when DOS refuses.
int16_t dosUpperMemoryLinked();
bool linkUpperMemory(bool linked);
// Makes the changes written so far lasting; false (with a message on
// standard error) when they could not be kept.  On DOS the memory itself is
// changed and this does nothing.
bool flushDosMemory();

// ---- command lines -------------------------------------------------------
// Why an argument cannot be a path of this machine as it is given (an
// absolute host path, which the DOS command line reads as an option, or a
// "~" the shell did not expand), as a sentence for an Info line; nullptr
// when there is nothing to say, always on DOS.
const char* hostPathProblem(const char* argument);
// Whether the argument asks for the usage: /?, the DOS word, on every
// machine (the host's own -h and --help, alone on the command line, are
// answered by its start).
inline bool isHelpOption(const char* argument) {
    return argument[0] == '/' && argument[1] == '?' && argument[2] == '\0';
}
// A program's name as the machine's users type it: its DOS name on DOS, the
// lower-case name it is installed under on the host.
#if __STDC_HOSTED__
#define PLATFORM_COMMAND_NAME(dosName, hostName) hostName
#else
#define PLATFORM_COMMAND_NAME(dosName, hostName) dosName
#endif

// ---- the process -------------------------------------------------------
// Runs the exit actions (last registered first), then ends with the code.
[[noreturn]] void exitProcess(int16_t code);
// Ends at once with the code; the exit actions do not run.
[[noreturn]] void exitImmediately(int16_t code);
// Registers an exit action; false when the list is full.
bool addExitAction(void (*action)());
// The Ctrl-Break handler; when it returns 0 the process ends at once with
// exit code 0, otherwise the run goes on.
void setBreakHandler(int (*handler)());

}  // namespace platform

// Each program defines its entry; the platform's start calls it with the
// command-line arguments (argv[0] is the program name) and exits with the
// returned code through exitProcess.
int programMain(int argc, char** argv);
// Each program also names its usage text and its version line, which the
// host's start prints for -h or --help and for --version, each alone on the
// command line, the usage followed by a line naming those words (no DOS
// command line is read that way).
extern const char* const programUsage;
extern const char* const programVersion;
