// A platform that keeps its files in memory, for the fuzz targets: the
// engine reads and writes named files held in pages, which are sparse as
// disk files are: a write far past the end costs one page, not the gap.
#ifndef XDB_FUZZ_MEMORY_PLATFORM_H_
#define XDB_FUZZ_MEMORY_PLATFORM_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace xdb::fuzz {

class MemoryPlatform : public Platform {
 public:
  // Puts a file in place (replacing any of that name).
  void Put(const std::u16string& name, const uint8_t* data, size_t size);
  // The bytes of a file; false when there is none.
  bool Get(const std::u16string& name, std::vector<uint8_t>* bytes) const;
  // Files still held open.
  size_t OpenCount() const { return open_.size(); }

  bool FileOpen(const char16_t* name, bool read_only, bool shared,
                FileHandle* file) override;
  bool FileCreate(const char16_t* name, FileHandle* file) override;
  bool FileClose(FileHandle file) override;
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

  // Always the same day, so that runs repeat.
  bool LocalToday(LocalDate* date) override;

  // The rest passes to the real platform.
  uint32_t AnsiCodePage() override { return Native().AnsiCodePage(); }
  int AnsiToWide(uint32_t code_page, const char* text, char16_t* out,
                 int capacity) override {
    return Native().AnsiToWide(code_page, text, out, capacity);
  }
  void AnsiUpper(char* text) override { Native().AnsiUpper(text); }
  uint32_t OwnModulePath(char* buffer, uint32_t capacity) override {
    return Native().OwnModulePath(buffer, capacity);
  }
  uint32_t SetErrorMode(uint32_t mode) override {
    return Native().SetErrorMode(mode);
  }
  LibraryHandle LibraryLoad(const char* path) override { return nullptr; }
  void* LibrarySymbol(LibraryHandle library, const char* name) override {
    return nullptr;
  }
  bool LibraryFree(LibraryHandle library) override { return false; }
  bool LanguageMarker(const char* name) override { return false; }
  uint32_t LanguageSetting(char* buffer, uint32_t capacity) override {
    return 0;
  }
  int MessageLoad(uint32_t id, char16_t* buffer, int capacity) override {
    return Native().MessageLoad(id, buffer, capacity);
  }
  uint32_t HandleCount(uint32_t count) override { return count; }
  bool StreamIsTerminal(StandardStream stream) override { return false; }
  void StreamOutputBinary() override {}

 private:
  struct Range {
    uint32_t offset;
    uint32_t length;
  };
  struct OpenFile {
    std::u16string name;
    uint32_t position = 0;
    bool read_only = false;
    bool exclusive = false;
    std::vector<Range> locks;
  };

  static constexpr uint32_t kPageSize = 4096;
  // A file: its size and the pages written; missing pages read as zeros.
  struct File {
    uint32_t size = 0;
    std::map<uint32_t, std::vector<uint8_t>> pages;
  };

  static Platform& Native() { return PlatformNative(); }
  static void Copy(const File& file, uint32_t offset, uint8_t* out,
                   uint32_t count);
  static void Store(File* file, uint32_t offset, const uint8_t* in,
                    uint32_t count);
  static void Cut(File* file, uint32_t size);
  OpenFile* Find(FileHandle file);
  bool HeldExclusively(const std::u16string& name) const;

  std::map<std::u16string, File> files_;
  std::map<FileHandle, OpenFile> open_;
  FileHandle next_handle_ = 100;
};

}  // namespace xdb::fuzz

#endif  // XDB_FUZZ_MEMORY_PLATFORM_H_
