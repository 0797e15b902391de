// The platform seam: every service of the operating system that the engine
// and the driver use, behind one narrow interface. Nothing outside
// src/platform/ includes an operating-system header.
//
// Each call mirrors one Windows service and reports success as true; the
// POSIX implementation gives the same observable behaviour.
#ifndef XDB_PLATFORM_PLATFORM_H_
#define XDB_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>

namespace xdb {

// An open file of the platform; kInvalidFile when none.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

// A loaded library (module) of the platform; null when none.
using LibraryHandle = void*;

enum class SeekFrom { kBegin, kCurrent, kEnd };

// The standard streams of the program (for the command-line tool).
enum class StandardStream { kOutput, kError };

struct LocalDate {
  int year;     // in full, e.g. 2024
  int month;    // 1 to 12
  int day;      // 1 to 31
  int weekday;  // 0 Sunday to 6
};

// Why an open or create failed, as the system tells it.
enum class FileFailure {
  kOther,         // anything else (or nothing known)
  kNotFound,      // no such file or directory
  kNoPermission,  // the user may not open it so (permissions, read-only)
  kInUse,         // another handle holds it (sharing or lock)
};

// The kinds of platform call, for counting and fault injection.
enum class PlatformCall : int {
  kOpen,             // CreateFileW, open existing
  kCreate,           // CreateFileW, always create
  kClose,            // CloseHandle
  kSeek,             // SetFilePointer
  kRead,             // ReadFile
  kWrite,            // WriteFile
  kFlush,            // FlushFileBuffers
  kSetEnd,           // SetEndOfFile
  kLock,             // LockFile
  kUnlock,           // UnlockFile
  kLocalTime,        // the clock, as local time
  kCodePage,         // GetACP
  kToWide,           // MultiByteToWideChar
  kUpper,            // CharUpperA
  kModulePath,       // GetModuleFileNameA
  kErrorMode,        // SetErrorMode
  kLoadLibrary,      // LoadLibraryA
  kSymbol,           // GetProcAddress
  kFreeLibrary,      // FreeLibrary
  kLanguageMarker,   // GlobalFindAtomA
  kLanguageSetting,  // GetProfileStringA("intl", "sLanguage")
  kMessage,          // LoadStringW on the library's own module
  kHandleCount,      // SetHandleCount
  kConsole,          // the standard streams: terminal query, binary output
  kRename,           // MoveFileExW, replacing the target
  kInterrupt,        // SetConsoleCtrlHandler
  kCount
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Files. Names are zero-terminated UTF-16.
  // Opens an existing file; read_only limits access to reading, shared
  // admits other shared opens (read and write sharing), else exclusive: no
  // other open or create of the file succeeds while it is held, and it is
  // refused while any other handle holds the file. On failure *file is
  // kInvalidFile.
  virtual bool FileOpen(const char16_t* name, bool read_only, bool shared,
                        FileHandle* file) = 0;
  // Creates the file or empties an existing one; read and write access,
  // read and write sharing. Refused, leaving the file as it was, while an
  // exclusive handle holds it.
  virtual bool FileCreate(const char16_t* name, FileHandle* file) = 0;
  // Why the last FileOpen or FileCreate that failed did (GetLastError just
  // after it). Not a call of its own: it is neither counted nor faulted.
  virtual FileFailure FileLastFailure() { return FileFailure::kOther; }
  virtual bool FileClose(FileHandle file) = 0;
  // Moves the position by a signed 32-bit distance; the new position must
  // stay within 0 to 2^31 - 1, else the call fails and the position stays.
  // On success *position (may be null) holds it.
  virtual bool FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                        uint32_t* position) = 0;
  // Transfers up to count bytes; *done holds how many moved (a short read
  // at the end of the file is success with fewer bytes). A range locked by
  // another handle cannot be read or written.
  virtual bool FileRead(FileHandle file, void* buffer, uint32_t count,
                        uint32_t* done) = 0;
  virtual bool FileWrite(FileHandle file, const void* buffer, uint32_t count,
                         uint32_t* done) = 0;
  // Needs write access, as FlushFileBuffers does.
  virtual bool FileFlush(FileHandle file) = 0;
  // Sets the end of the file at the current position.
  virtual bool FileSetEnd(FileHandle file) = 0;
  // Byte-range locks, held per open file and exclusive: a lock is refused
  // when it overlaps any lock held, even one of the same handle, and an
  // unlock must name exactly a range that this handle locked. Closing the
  // handle releases its locks.
  virtual bool FileLock(FileHandle file, uint32_t offset, uint32_t length) = 0;
  virtual bool FileUnlock(FileHandle file, uint32_t offset,
                          uint32_t length) = 0;
  // Gives the file `from` the name `to`, replacing a file of that name in one
  // step (MoveFileExW with replace-existing and write-through): a reader
  // finds the old file or the new one, never neither, and the new name lasts
  // once the call returns. Neither file may be open.
  virtual bool FileRename(const char16_t* from, const char16_t* to) {
    return false;
  }

  // Interrupts of the program: Ctrl-C, Ctrl-Break and the closing of its
  // console (SetConsoleCtrlHandler); SIGINT, SIGTERM and SIGHUP on POSIX.
  // From InterruptsCatch on each one is only counted, so that the program
  // stops at a point of its own choosing with its files closed; the count
  // starts at 0. InterruptsRelease gives them their usual effect again (and
  // lets a held close event end the program). InterruptCount is neither
  // counted nor faulted: it is polled at each record.
  virtual bool InterruptsCatch() { return false; }
  virtual void InterruptsRelease() {}
  virtual uint32_t InterruptCount() { return 0; }

  // The clock.
  virtual bool LocalToday(LocalDate* date) = 0;

  // The ANSI code page: its number, conversion of a zero-terminated text to
  // UTF-16 (MultiByteToWideChar with length -1: returns the units written
  // including the terminator, or the units needed when capacity is 0, or 0
  // on failure), and in-place upper-casing. Code page 0 names the ANSI code
  // page itself.
  virtual uint32_t AnsiCodePage() = 0;
  virtual int AnsiToWide(uint32_t code_page, const char* text,
                         char16_t* out, int capacity) = 0;
  virtual void AnsiUpper(char* text) = 0;

  // Converts length bytes of text from code page `from` to code page `to`
  // (65001 is UTF-8; MultiByteToWideChar, then WideCharToMultiByte without
  // best-fit characters). Returns the bytes written to out, or one of the
  // kConvert* failures: nothing is guessed or replaced. Not counted.
  virtual int CodePageConvert(uint32_t from, uint32_t to, const char* text,
                              size_t length, char* out, size_t capacity) {
    return kConvertUnknownCodePage;
  }
  static constexpr int kConvertUnknownCodePage = -1;
  // A character of the text has no form in the target code page, or the
  // text is not valid in its own.
  static constexpr int kConvertNoSuchCharacter = -2;
  static constexpr int kConvertNoRoom = -3;

  // Modules and the language resource library.
  // The full path of this library's own module; returns its length, 0 on
  // failure, which includes a path that does not fit with its terminator.
  virtual uint32_t OwnModulePath(char* buffer, uint32_t capacity) = 0;
  virtual uint32_t SetErrorMode(uint32_t mode) = 0;
  virtual LibraryHandle LibraryLoad(const char* path) = 0;
  virtual void* LibrarySymbol(LibraryHandle library, const char* name) = 0;
  virtual bool LibraryFree(LibraryHandle library) = 0;
  // True when the process-wide language marker of that name is present.
  virtual bool LanguageMarker(const char* name) = 0;
  // The user's language setting into buffer (zero-terminated, cut to
  // capacity); returns its length, 0 when none.
  virtual uint32_t LanguageSetting(char* buffer, uint32_t capacity) = 0;

  // The message string resource with this identifier from the library's own
  // module, zero-terminated in at most capacity units; returns the units
  // copied without the terminator, 0 when there is no such resource or no
  // room (capacity below 1).
  virtual int MessageLoad(uint32_t id, char16_t* buffer, int capacity) = 0;

  // SetHandleCount: asks for room for count handles, returns what is
  // available.
  virtual uint32_t HandleCount(uint32_t count) = 0;

  // The standard streams: whether one is a terminal, and switching standard
  // output and input to bytes unchanged (no line-end translation).
  virtual bool StreamIsTerminal(StandardStream stream) = 0;
  virtual void StreamOutputBinary() = 0;
};

// The platform in force: the real one of this target unless a test has
// put another in its place.
Platform& PlatformGet();
// Puts platform in force (null restores the real one); returns the old one.
Platform* PlatformSet(Platform* platform);
// The real platform of this target.
Platform& PlatformNative();

}  // namespace xdb

#endif  // XDB_PLATFORM_PLATFORM_H_
