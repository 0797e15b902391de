// The fault-injecting platform double: counts and passes calls through, and
// turns the armed call into the failure form of its Windows service.
#include "platform/fault_platform.h"

namespace xdb {
namespace {

// Wraps another platform so that a test can count calls and make a chosen one fail. Nearly each
// forwarding method first passes its kind to Enter, which counts the call, advances the armed
// faults and returns the form of failure to show, or null to let the call through to base_. Faults
// are armed beforehand, per kind or over file calls of mixed kinds, and one call can advance both
// sorts at once. A refused call never reaches base_, so the state there stays as it was.
bool IsFileCall(PlatformCall kind) {
  return (static_cast<int>(kind) >= static_cast<int>(PlatformCall::kOpen) &&
          static_cast<int>(kind) <= static_cast<int>(PlatformCall::kUnlock)) ||
         kind == PlatformCall::kRename;
}

// Counts one call against an armed fault; true when this call is the one.
bool Strikes(uint32_t* remaining) {
  // Zero means not armed; without this test the unsigned count would wrap to its maximum. Armed
  // with 3, the count goes 2, 1, 0 and the third call strikes, after which the fault stays off.
  if (*remaining == 0) return false;
  return --*remaining == 0;
}

}  // namespace

// base_ is a plain pointer that is never deleted here, so the caller keeps the wrapped platform
// alive for as long as this object is used.
FaultPlatform::FaultPlatform(Platform* base)
    : base_(base != nullptr ? base : &PlatformNative()) {}

void FaultPlatform::FailAt(PlatformCall kind, uint32_t nth, FaultForm form) {
  const int index = static_cast<int>(kind);
  // kCount itself is out of range too, since the array has one entry for each value below it.
  if (index < 0 || index >= kKinds) return;
  // Replaces what was armed for this kind, countdown included; nth 0 therefore disarms it.
  faults_[index] = Fault{nth, form};
}

void FaultPlatform::FailAtAny(uint32_t nth, FaultForm form) {
  any_file_fault_ = Fault{nth, form};
  any_persists_ = false;
  // Ends a failure that already persists; otherwise Enter would go on failing file calls even
  // after arming with 0.
  persisting_ = false;
}

void FaultPlatform::FailFromAny(uint32_t nth, FaultForm form) {
  // Must come first, because FailAtAny clears any_persists_.
  FailAtAny(nth, form);
  any_persists_ = true;
}

// The call counts and injected_ stay, so a test can still read them after switching the faults
// off.
void FaultPlatform::Disarm() {
  for (Fault& fault : faults_) fault = Fault{};
  any_file_fault_ = Fault{};
  any_persists_ = false;
  persisting_ = false;
}

uint32_t FaultPlatform::Count(PlatformCall kind) const {
  const int index = static_cast<int>(kind);
  return index >= 0 && index < kKinds ? counts_[index] : 0;
}

uint32_t FaultPlatform::Total() const {
  uint32_t total = 0;
  for (uint32_t count : counts_) total += count;
  return total;
}

uint32_t FaultPlatform::FileCalls() const {
  uint32_t total = 0;
  // Relies on the file kinds being consecutive in PlatformCall. Renames are left out of this sum
  // although FailAtAny counts them.
  for (int i = static_cast<int>(PlatformCall::kOpen);
       i <= static_cast<int>(PlatformCall::kUnlock); ++i) {
    total += counts_[i];
  }
  return total;
}

void FaultPlatform::Reset() {
  for (uint32_t& count : counts_) count = 0;
  injected_ = 0;
  Disarm();
}

// The returned pointer refers to fired_form_, which the next injected fault overwrites, so callers
// read it at once.
const FaultForm* FaultPlatform::Enter(PlatformCall kind) {
  const int index = static_cast<int>(kind);
  ++counts_[index];
  // Both counters advance on every call, so each fault keeps its own count.
  const bool own = Strikes(&faults_[index].remaining);
  // Calls of other kinds stop at the first test and use up none of the countdown. Once persisting_
  // is set, the countdown is no longer consulted.
  const bool any = IsFileCall(kind) &&
                   (persisting_ || Strikes(&any_file_fault_.remaining));
  // The striking call sets this, so with nth 3 the third file call and the later ones fail until
  // the fault is disarmed or armed anew.
  if (any && any_persists_) persisting_ = true;
  // Independent of the faults: the interrupt is counted before the call is forwarded, and also
  // when that call is refused.
  if (IsFileCall(kind) && Strikes(&interrupt_at_)) ++interrupts_made_;
  if (!own && !any) return nullptr;
  // When both faults strike the same call, the kind's own form wins and injected_ grows by one
  // only.
  fired_form_ = own ? faults_[index].form : any_file_fault_.form;
  ++injected_;
  return &fired_form_;
}

bool FaultPlatform::FileOpen(const char16_t* name, bool read_only,
                             bool shared, FileHandle* file) {
  // Set anew by each open or create, so that FileLastFailure answers for the latest of them:
  // kOther after an injected fault, otherwise whatever base_ reports.
  open_fault_ = Enter(PlatformCall::kOpen) != nullptr;
  if (open_fault_) {
    if (file != nullptr) *file = kInvalidFile;
    return false;
  }
  return base_->FileOpen(name, read_only, shared, file);
}

FileFailure FaultPlatform::FileLastFailure() {
  return open_fault_ ? FileFailure::kOther : base_->FileLastFailure();
}

bool FaultPlatform::FileCreate(const char16_t* name, FileHandle* file) {
  open_fault_ = Enter(PlatformCall::kCreate) != nullptr;
  if (open_fault_) {
    if (file != nullptr) *file = kInvalidFile;
    return false;
  }
  return base_->FileCreate(name, file);
}

bool FaultPlatform::FileClose(FileHandle file) {
  // A refused close leaves the handle open in base_.
  if (Enter(PlatformCall::kClose) != nullptr) return false;
  return base_->FileClose(file);
}

bool FaultPlatform::FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                             uint32_t* position) {
  if (Enter(PlatformCall::kSeek) != nullptr) return false;
  return base_->FileSeek(file, distance, from, position);
}

bool FaultPlatform::FileRead(FileHandle file, void* buffer, uint32_t count,
                             uint32_t* done) {
  if (const FaultForm* form = Enter(PlatformCall::kRead)) {
    if (*form == FaultForm::kShort) {
      // The halved count really is transferred and the result is that of base_, so only done tells
      // the caller of the shortfall. Asked for 5 bytes it reads 2; asked for 1 it requests 0.
      return base_->FileRead(file, buffer, count / 2, done);
    }
    if (done != nullptr) *done = 0;
    return false;
  }
  return base_->FileRead(file, buffer, count, done);
}

bool FaultPlatform::FileWrite(FileHandle file, const void* buffer,
                              uint32_t count, uint32_t* done) {
  if (const FaultForm* form = Enter(PlatformCall::kWrite)) {
    if (*form == FaultForm::kShort) {
      // The first half of the data does land in the file, which leaves a torn write behind.
      return base_->FileWrite(file, buffer, count / 2, done);
    }
    if (done != nullptr) *done = 0;
    return false;
  }
  return base_->FileWrite(file, buffer, count, done);
}

bool FaultPlatform::FileFlush(FileHandle file) {
  if (Enter(PlatformCall::kFlush) != nullptr) return false;
  return base_->FileFlush(file);
}

bool FaultPlatform::FileSetEnd(FileHandle file) {
  if (Enter(PlatformCall::kSetEnd) != nullptr) return false;
  return base_->FileSetEnd(file);
}

bool FaultPlatform::FileLock(FileHandle file, uint32_t offset,
                             uint32_t length) {
  if (Enter(PlatformCall::kLock) != nullptr) return false;
  return base_->FileLock(file, offset, length);
}

bool FaultPlatform::FileUnlock(FileHandle file, uint32_t offset,
                               uint32_t length) {
  // base_ still holds the lock after a refused unlock.
  if (Enter(PlatformCall::kUnlock) != nullptr) return false;
  return base_->FileUnlock(file, offset, length);
}

bool FaultPlatform::FileRename(const char16_t* from, const char16_t* to) {
  if (Enter(PlatformCall::kRename) != nullptr) return false;
  return base_->FileRename(from, to);
}

bool FaultPlatform::InterruptsCatch() {
  if (Enter(PlatformCall::kInterrupt) != nullptr) return false;
  return base_->InterruptsCatch();
}

// Neither counted nor able to fail.
void FaultPlatform::InterruptsRelease() { base_->InterruptsRelease(); }

bool FaultPlatform::LocalToday(LocalDate* date) {
  if (Enter(PlatformCall::kLocalTime) != nullptr) return false;
  return base_->LocalToday(date);
}

uint32_t FaultPlatform::AnsiCodePage() {
  if (Enter(PlatformCall::kCodePage) != nullptr) return 0;
  return base_->AnsiCodePage();
}

int FaultPlatform::AnsiToWide(uint32_t code_page, const char* text,
                              char16_t* out, int capacity) {
  if (Enter(PlatformCall::kToWide) != nullptr) return 0;
  return base_->AnsiToWide(code_page, text, out, capacity);
}

void FaultPlatform::AnsiUpper(char* text) {
  // CharUpperA cannot fail; a fault leaves the text as it was.
  if (Enter(PlatformCall::kUpper) != nullptr) return;
  base_->AnsiUpper(text);
}

uint32_t FaultPlatform::OwnModulePath(char* buffer, uint32_t capacity) {
  if (Enter(PlatformCall::kModulePath) != nullptr) {
    // Leaves a terminated empty string, for a caller that reads the buffer despite the 0; a
    // capacity of 0 has no room even for the terminator.
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return base_->OwnModulePath(buffer, capacity);
}

uint32_t FaultPlatform::SetErrorMode(uint32_t mode) {
  if (Enter(PlatformCall::kErrorMode) != nullptr) return 0;
  return base_->SetErrorMode(mode);
}

LibraryHandle FaultPlatform::LibraryLoad(const char* path) {
  if (Enter(PlatformCall::kLoadLibrary) != nullptr) return nullptr;
  return base_->LibraryLoad(path);
}

void* FaultPlatform::LibrarySymbol(LibraryHandle library, const char* name) {
  if (Enter(PlatformCall::kSymbol) != nullptr) return nullptr;
  return base_->LibrarySymbol(library, name);
}

bool FaultPlatform::LibraryFree(LibraryHandle library) {
  if (Enter(PlatformCall::kFreeLibrary) != nullptr) return false;
  return base_->LibraryFree(library);
}

bool FaultPlatform::LanguageMarker(const char* name) {
  if (Enter(PlatformCall::kLanguageMarker) != nullptr) return false;
  return base_->LanguageMarker(name);
}

uint32_t FaultPlatform::LanguageSetting(char* buffer, uint32_t capacity) {
  if (Enter(PlatformCall::kLanguageSetting) != nullptr) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return base_->LanguageSetting(buffer, capacity);
}

int FaultPlatform::MessageLoad(uint32_t id, char16_t* buffer, int capacity) {
  if (Enter(PlatformCall::kMessage) != nullptr) {
    if (buffer != nullptr && capacity > 0) buffer[0] = 0;
    return 0;
  }
  return base_->MessageLoad(id, buffer, capacity);
}

uint32_t FaultPlatform::HandleCount(uint32_t count) {
  if (Enter(PlatformCall::kHandleCount) != nullptr) return 0;
  return base_->HandleCount(count);
}

bool FaultPlatform::StreamIsTerminal(StandardStream stream) {
  if (Enter(PlatformCall::kConsole) != nullptr) return false;
  return base_->StreamIsTerminal(stream);
}

void FaultPlatform::StreamOutputBinary() {
  // Shares kConsole with StreamIsTerminal, so calls of both advance the same count and the same
  // fault. With no result to return, a fault here shows only in Injected.
  if (Enter(PlatformCall::kConsole) != nullptr) return;
  base_->StreamOutputBinary();
}

}  // namespace xdb
