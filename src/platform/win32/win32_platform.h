// The real platform of the Windows target: each call is one Windows service.
// Declared without <windows.h>, which only the win32 sources include.
#ifndef XDB_PLATFORM_WIN32_WIN32_PLATFORM_H_
#define XDB_PLATFORM_WIN32_WIN32_PLATFORM_H_

#include "platform/platform.h"

namespace xdb {

// Forwards the platform interface's calls to Win32 and the C runtime. The class declares no
// fields: file positions, the last open failure and the interrupt count live in statics of the
// sources, so instances share them. Opening or creating a file records its state, which seeks,
// reads and writes then update until the close erases it.
class Win32Platform : public Platform {
 public:
  // Files (win32_file.cpp).
  bool FileOpen(const char16_t* name, bool read_only, bool shared,
                FileHandle* file) override;
  bool FileCreate(const char16_t* name, FileHandle* file) override;
  FileFailure FileLastFailure() override;
  bool FileClose(FileHandle file) override;
  // For a tracked file only the kept position changes, and the next transfer moves the system's
  // pointer; size 100 with distance -10 from the end gives 90.
  bool FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                uint32_t* position) override;
  bool FileRead(FileHandle file, void* buffer, uint32_t count,
                uint32_t* done) override;
  bool FileWrite(FileHandle file, const void* buffer, uint32_t count,
                 uint32_t* done) override;
  bool FileFlush(FileHandle file) override;
  bool FileSetEnd(FileHandle file) override;
  bool FileLock(FileHandle file, uint32_t offset, uint32_t length) override;
  bool FileUnlock(FileHandle file, uint32_t offset, uint32_t length) override;

  // Renames and interrupts (win32_interrupt.cpp).
  bool FileRename(const char16_t* from, const char16_t* to) override;
  // A repeated call while already catching succeeds without resetting the count.
  bool InterruptsCatch() override;
  void InterruptsRelease() override;
  uint32_t InterruptCount() override;

  // Clock, code page, modules, language, messages (win32_system.cpp).
  bool LocalToday(LocalDate* date) override;
  uint32_t AnsiCodePage() override;
  // The terminating zero is converted and counted, so "abc" returns 4; capacity 0 only measures.
  int AnsiToWide(uint32_t code_page, const char* text, char16_t* out,
                 int capacity) override;
  void AnsiUpper(char* text) override;
  // The result is a byte count with no terminator added.
  int CodePageConvert(uint32_t from, uint32_t to, const char* text,
                      size_t length, char* out, size_t capacity) override;
  uint32_t OwnModulePath(char* buffer, uint32_t capacity) override;
  uint32_t SetErrorMode(uint32_t mode) override;
  LibraryHandle LibraryLoad(const char* path) override;
  void* LibrarySymbol(LibraryHandle library, const char* name) override;
  bool LibraryFree(LibraryHandle library) override;
  bool LanguageMarker(const char* name) override;
  uint32_t LanguageSetting(char* buffer, uint32_t capacity) override;
  int MessageLoad(uint32_t id, char16_t* buffer, int capacity) override;
  uint32_t HandleCount(uint32_t count) override;
  bool StreamIsTerminal(StandardStream stream) override;
  void StreamOutputBinary() override;
};

}  // namespace xdb

#endif  // XDB_PLATFORM_WIN32_WIN32_PLATFORM_H_
