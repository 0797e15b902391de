// Opening and closing memo files, selecting the current one and the header
// fields and lock that writers share: the engine module TOPEN.
#include <cstdint>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Turns a memo file into a slot-held MemoFile whose type comes from the open flags and whose block
// size, block count and next free block come from the file or its layout. DbtOpen does not select
// what it opens: DbtSelect makes a handle's memo the current one in the shared state, and the
// header calls, which take no handle, work on that. DbtHeaderLock rereads the header fields once
// the lock is held, so a writer starts from values read under it. DbtClose stops at the first
// failure, while DbtDiscard goes on to free the slot and also cleans up after a failed open.
constexpr char kModule[] = "C_ALL\\TOPEN";

// The minimum size of a file of this memo type, 0 when the type is refused.
uint32_t MinimumFileSize(int32_t type) {
  if (type == kMemoTypeHeaded) return kMinHeadedFileSize;
  if (MemoTypeIsTerminated(type)) return kMinTerminatedFileSize;
  return 0;
}

// Locking and unlocking both derive the range from memo_type, so the unlock names exactly the
// range that was locked.
void HeaderLockRange(const MemoFile& memo, uint32_t* offset, uint32_t* length) {
  if (memo.memo_type == kMemoTypeHeaded) {
    *offset = kHeadedLockOffset;
    *length = kHeadedLockLength;
  } else {
    *offset = kTerminatedLockOffset;
    *length = kTerminatedLockLength;
  }
}

// Opens the file and reads its header fields into memo.
StatusCode OpenFile(MemoFile* memo, const char16_t* name, int32_t flags) {
  FileHandle file = kInvalidFile;
  StatusCode status = SysFileOpen(
      &file, name, flags & (kDbtOpenReadOnly | kDbtOpenShared), &memo->flags);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Stored before the checks below, so that when one of them fails DbtDiscard finds the handle and
  // closes it.
  memo->file = file;
  if (flags & kDbtOpenFlush) memo->flush_each_write = 1;
  memo->flags |= kMemoOpen;
  // Tests what the open left in memo->flags, not the caller's kDbtOpenShared bit.
  if ((flags & kDbtOpenAutoLock) && (memo->flags & kMemoShared)) {
    memo->flags |= kMemoAutoLock;
  }

  int32_t type = flags & kDbtOpenTypeMask;
  if (type == kMemoTypeDefault) type = 1;
  const uint32_t minimum = MinimumFileSize(type);
  if (minimum == 0) return SysFail(kModule, __LINE__, kInvalidVersion);
  memo->memo_type = static_cast<int8_t>(type);

  uint32_t size = 0;
  status = SysFileSize(file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Checked before the read, so a file too short for its type is reported as a wrong format and
  // not as a read error.
  if (size < minimum) return SysFail(kModule, __LINE__, kNotDbtFormat);

  uint8_t header[kHeaderSize];
  status = SysFileSeek(file, 0);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = SysFileRead(file, header, kHeaderSize);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  memo->next_free_block =
      static_cast<int32_t>(LoadU32(header + kHeaderNextFree));
  int32_t block_size = kTerminatedBlockSize;
  if (type == kMemoTypeHeaded) {
    // The field is taken as signed: a stored 0x8000 becomes -32768 and is refused along with zero.
    block_size = static_cast<int16_t>(LoadU16(header + kHeaderBlockSize));
    // Everything below divides by the block size.
    if (block_size <= 0 || block_size > kMaxBlockSize) {
      return SysFail(kModule, __LINE__, kInvalidBlockSize);
    }
  }
  memo->block_size = block_size;
  // Rounds down, so a partial last block is not counted: 1300 bytes in blocks of 512 give 2. A
  // file shorter than one block still counts as 1.
  const int32_t blocks = static_cast<int32_t>(size / block_size);
  memo->block_count = blocks < 1 ? 1 : blocks;
  return kOk;
}

}  // namespace

MemoState& DbtState() {
  static MemoState state;
  return state;
}

StatusCode DbtSelect(int32_t handle) {
  void* block = SysSlotBlock(handle, kSlotMemo);
  if (block == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  DbtState().current = static_cast<MemoFile*>(block);
  return SysStatusSet(kOk);
}

StatusCode DbtOpen(int32_t* handle, const char16_t* name, int32_t flags) {
  if (handle == nullptr || name == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  SysCloseRegister(kSlotMemo, DbtClose, DbtDiscard);
  int32_t slot = -1;
  MemoFile* memo = nullptr;
  StatusCode status = SysSlotAllocOf(&slot, kSlotMemo, &memo);
  if (IsFailure(status)) {
    *handle = -1;
    SysTrace(kModule, __LINE__, status);
    return status;
  }

  if (flags & kDbtOpenAutoLock) {
    flags |= kDbtOpenShared | kDbtOpenFlush;
    // A read-only open loses automatic locking but keeps the shared and flush bits added above.
    if (flags & kDbtOpenReadOnly) flags &= ~kDbtOpenAutoLock;
  }
  // Marks the slot as having no file yet, so DbtDiscard closes nothing if the open itself fails.
  memo->file = kInvalidFile;
  status = OpenFile(memo, name, flags);
  if (IsFailure(status)) {
    DbtDiscard(slot);
    *handle = -1;
    SysTrace(kModule, __LINE__, status);
    return SysStatusSet(status);
  }
  *handle = slot;
  return SysStatusSet(kOk);
}

StatusCode DbtClose(int32_t handle) {
  StatusCode status = DbtSelect(handle);
  if (IsFailure(status)) return status;
  MemoFile* memo = DbtState().current;
  if (memo->header_lock != 0) {
    status = DbtHeaderUnlock();
    // A failed unlock or close leaves the slot allocated and the handle usable for another
    // DbtClose.
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  status = SysHandleClose(memo->file);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  DbtState().current = nullptr;
  SysSlotRelease(handle);
  return SysStatusSet(kOk);
}

void DbtDiscard(int32_t handle) {
  auto* memo = static_cast<MemoFile*>(SysSlotBlock(handle, kSlotMemo));
  if (memo == nullptr) return;
  if (memo->file != kInvalidFile) SysHandleClose(memo->file);
  // The current pointer refers to this slot's block, so it is cleared before the slot is released;
  // another memo's selection stays.
  if (DbtState().current == memo) DbtState().current = nullptr;
  SysSlotRelease(handle);
}

StatusCode DbtHeaderRefresh() {
  MemoFile* memo = DbtState().current;
  if (memo == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  uint8_t next_free[4];
  StatusCode status = SysFileSeek(memo->file, kHeaderNextFree);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = SysFileRead(memo->file, next_free, sizeof(next_free));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  uint32_t size = 0;
  status = SysFileSize(memo->file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Both fields change only after every file call has succeeded, so a failed refresh leaves the
  // old pair intact.
  memo->next_free_block = static_cast<int32_t>(LoadU32(next_free));
  memo->block_count = static_cast<int32_t>(size / memo->block_size);
  return SysStatusSet(kOk);
}

StatusCode DbtHeaderLock() {
  MemoFile* memo = DbtState().current;
  if (memo == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  memo->header_lock = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  HeaderLockRange(*memo, &offset, &length);
  StatusCode status = SysLock(memo->file, kLockRange, offset, length);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Recorded before the refresh: if that fails, the caller gets the error with the lock still
  // held, and DbtHeaderUnlock or DbtClose can release it.
  memo->header_lock = kMemoHeaderLocked;
  return DbtHeaderRefresh();
}

StatusCode DbtHeaderUnlock() {
  MemoFile* memo = DbtState().current;
  if (memo == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  // Unlocking a memo that holds no lock succeeds without touching the file.
  if (memo->header_lock == 0) return SysStatusSet(kOk);
  uint32_t offset = 0;
  uint32_t length = 0;
  HeaderLockRange(*memo, &offset, &length);
  StatusCode status = SysLock(memo->file, kUnlockRange, offset, length);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  memo->header_lock = 0;
  return SysStatusSet(kOk);
}

}  // namespace xdb
