// The test double of the platform seam: passes every call through to another
// platform, counts calls per kind, and makes a chosen call fail.
#ifndef XDB_PLATFORM_FAULT_PLATFORM_H_
#define XDB_PLATFORM_FAULT_PLATFORM_H_

#include <cstdint>

#include "platform/platform.h"

namespace xdb {

// How an injected fault shows itself.
enum class FaultForm {
  // The call fails without reaching the wrapped platform (false, 0 or null;
  // an open gives kInvalidFile, a transfer reports 0 bytes).
  kRefuse,
  // A read or write moves only half the bytes asked for and reports
  // success, as a full disk or a cut file would; other kinds refuse.
  kShort,
};

class FaultPlatform : public Platform {
 public:
  // Wraps base, or the real platform of this target when base is null.
  explicit FaultPlatform(Platform* base = nullptr);

  // Makes the nth call of kind from now on (1 = the next one) fail; 0
  // switches that kind's fault off. One fault per kind is armed at a time.
  void FailAt(PlatformCall kind, uint32_t nth,
              FaultForm form = FaultForm::kRefuse);
  // Makes the nth file call (kOpen to kUnlock, or kRename) of any kind from now on fail;
  // 0 switches it off. For fault loops over an operation.
  void FailAtAny(uint32_t nth, FaultForm form = FaultForm::kRefuse);
  // As FailAtAny, and every file call after the nth fails too, until
  // Disarm: an I/O error that persists.
  void FailFromAny(uint32_t nth, FaultForm form = FaultForm::kRefuse);
  // Switches every armed fault off.
  void Disarm();

  // Calls made of a kind (failed ones included) since construction or Reset.
  uint32_t Count(PlatformCall kind) const;
  // Calls of every kind, and file calls (kOpen to kUnlock) only.
  uint32_t Total() const;
  uint32_t FileCalls() const;
  // Faults injected since construction or Reset.
  uint32_t Injected() const { return injected_; }
  // Zeroes the counters and disarms every fault.
  void Reset();
  // Counts an interrupt, as the user's Ctrl-C would, at the nth file call
  // (as FailAtAny counts them) from now on; 0 switches it off. InterruptCount adds
  // the interrupts made so to those of the wrapped platform.
  void InterruptAt(uint32_t nth) { interrupt_at_ = nth; }
  uint32_t InterruptsMade() const { return interrupts_made_; }

  bool FileOpen(const char16_t* name, bool read_only, bool shared,
                FileHandle* file) override;
  bool FileCreate(const char16_t* name, FileHandle* file) override;
  FileFailure FileLastFailure() override;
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
  bool FileRename(const char16_t* from, const char16_t* to) override;
  bool InterruptsCatch() override;
  void InterruptsRelease() override;
  uint32_t InterruptCount() override {
    return base_->InterruptCount() + interrupts_made_;
  }
  bool LocalToday(LocalDate* date) override;
  uint32_t AnsiCodePage() override;
  int AnsiToWide(uint32_t code_page, const char* text, char16_t* out,
                 int capacity) override;
  void AnsiUpper(char* text) override;
  int CodePageConvert(uint32_t from, uint32_t to, const char* text,
                      size_t length, char* out, size_t capacity) override {
    return base_->CodePageConvert(from, to, text, length, out, capacity);
  }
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

 private:
  struct Fault {
    uint32_t remaining = 0;  // calls until the fault; 0 when none is armed
    FaultForm form = FaultForm::kRefuse;
  };
  static constexpr int kKinds = static_cast<int>(PlatformCall::kCount);

  // Counts a call of kind; returns the form of the fault to inject, or null
  // when the call goes through.
  const FaultForm* Enter(PlatformCall kind);

  Platform* base_;
  uint32_t counts_[kKinds] = {};
  Fault faults_[kKinds];
  Fault any_file_fault_;
  bool any_persists_ = false;  // armed by FailFromAny
  bool persisting_ = false;    // it struck: every file call fails
  FaultForm fired_form_ = FaultForm::kRefuse;
  uint32_t injected_ = 0;
  // The last failed open or create was an injected fault.
  bool open_fault_ = false;
  uint32_t interrupt_at_ = 0;
  uint32_t interrupts_made_ = 0;
};

// Puts a platform in force for a scope and restores the one before.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform* platform)
      : previous_(PlatformSet(platform)) {}
  ~ScopedPlatform() { PlatformSet(previous_); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace xdb

#endif  // XDB_PLATFORM_FAULT_PLATFORM_H_
