// The file layer: positioned, all-or-nothing reads and writes, flushing,
// truncation and the engine's list of byte-range locks.
#include <cstring>

#include "runtime/state.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Turns platform file calls into engine statuses: a refused call, or one that moves fewer bytes
// than asked, becomes an error code. Reads and writes start at the handle's current position, so
// callers seek first; the size and end queries put that position back. The lock functions keep a
// list in g_runtime beside the platform's own locks, and questions about held locks are answered
// from that list alone.
constexpr char kModule[] = "C_WIN32\\FILEW32";

}  // namespace

// An offset of 2^31 or more turns negative in the cast, 0x80000000 into -2147483648, and no file
// position lies before the start.
StatusCode SysFileSeek(FileHandle file, uint32_t offset) {
  uint32_t position = 0;
  // Positions go to the platform as a signed 32-bit distance.
  if (!PlatformGet().FileSeek(file, static_cast<int32_t>(offset),
                              SeekFrom::kBegin, &position)) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  return SysStatusSet(kOk);
}

StatusCode SysFileTell(FileHandle file, uint32_t* position) {
  if (position == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  if (!PlatformGet().FileSeek(file, 0, SeekFrom::kCurrent, position)) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  return SysStatusSet(kOk);
}

StatusCode SysFileSize(FileHandle file, uint32_t* size) {
  if (size == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  Platform& platform = PlatformGet();
  uint32_t saved = 0;
  uint32_t unused = 0;
  // The end position is the size. The seeks run in this order and stop at the first failure, so
  // the old position must be saved before the move to the end.
  if (!platform.FileSeek(file, 0, SeekFrom::kCurrent, &saved) ||
      !platform.FileSeek(file, 0, SeekFrom::kEnd, size) ||
      !platform.FileSeek(file, static_cast<int32_t>(saved), SeekFrom::kBegin,
                         &unused)) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  return SysStatusSet(kOk);
}

StatusCode SysFileAtEnd(FileHandle file, int32_t* at_end) {
  if (at_end == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  uint32_t position = 0;
  uint32_t size = 0;
  StatusCode status = SysFileTell(file, &position);
  if (status >= 0) status = SysFileSize(file, &size);
  // Passes on the helper's own status, so the caller still learns the first cause.
  if (status < 0) return SysFail(kModule, __LINE__, status);
  *at_end = position < size ? 0 : 1;
  return SysStatusSet(kOk);
}

StatusCode SysFileRead(FileHandle file, void* buffer, uint32_t count) {
  if (buffer == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  uint32_t done = 0;
  bool ok = PlatformGet().FileRead(file, buffer, count, &done);
  // Stored before the check, so a read of 32 bytes that gets 20 fails but still reports 20. The
  // field holds 16 bits.
  g_runtime.last_read_count = static_cast<uint16_t>(done);
  // The caller adds the trace line.
  if (!ok || done != count) return SysStatusSet(kFileReadFailure);
  return SysStatusSet(kOk);
}

StatusCode SysFileReadAll(FileHandle file, void* buffer, uint32_t count) {
  if (buffer == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  uint32_t done = 0;
  bool ok = PlatformGet().FileRead(file, buffer, count, &done);
  // Unlike SysFileRead, this stores a fixed value, whatever number of bytes came.
  g_runtime.last_read_count = 0xFFFF;
  if (!ok || done != count) return SysFail(kModule, __LINE__, kFileReadFailure);
  return SysStatusSet(kOk);
}

uint16_t SysLastReadCount() { return g_runtime.last_read_count; }

StatusCode SysFileWrite(FileHandle file, const void* buffer, uint32_t count,
                        int16_t flush) {
  if (buffer == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  uint32_t done = 0;
  // The caller adds the trace line.
  if (!PlatformGet().FileWrite(file, buffer, count, &done) || done != count) {
    return SysStatusSet(kFileWriteFailure);
  }
  // The flush decides the result here: if it fails, the bytes have already been written.
  if (flush != 0) return SysFileFlush(file);
  return SysStatusSet(kOk);
}

StatusCode SysFileFlush(FileHandle file) {
  if (!PlatformGet().FileFlush(file)) {
    return SysFail(kModule, __LINE__, kInvalidHandle);
  }
  return SysStatusSet(kOk);
}

StatusCode SysFileTruncate(FileHandle file, uint32_t length) {
  // The file is cut at the current position, so the seek must come first. The position then stays
  // at the new end.
  StatusCode status = SysFileSeek(file, length);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  if (!PlatformGet().FileSetEnd(file)) {
    return SysFail(kModule, __LINE__, kFileWriteFailure);
  }
  return SysStatusSet(kOk);
}

StatusCode SysLock(FileHandle file, int32_t unlock, uint32_t offset,
                   uint32_t length) {
  bool locking = unlock == kLockRange;
  // Checked before the platform is asked, so no lock is taken that the list has no room to record.
  // Unlocking needs no room.
  if (locking && g_runtime.lock_count >= g_runtime.lock_capacity) {
    return SysFail(kModule, __LINE__, kLockBufferOverflow);
  }
  // Lock ranges often lie far beyond the data (memo headers are locked at
  // 0xEFFFFFFE), where no signed 32-bit seek reaches; locking does not need
  // the position, so such a range is locked without moving it.
  if (offset <= static_cast<uint32_t>(INT32_MAX)) {
    StatusCode status = SysFileSeek(file, offset);
    if (status < 0) return SysFail(kModule, __LINE__, status);
  }
  Platform& platform = PlatformGet();
  bool ok = locking ? platform.FileLock(file, offset, length)
                    : platform.FileUnlock(file, offset, length);
  // The list changes only after the platform has agreed, so a refused request leaves it as it was.
  if (!ok) return SysFail(kModule, __LINE__, kLockFileFail);
  LockEntry* locks = g_runtime.locks;
  if (locking) {
    locks[g_runtime.lock_count++] = LockEntry{offset, length, file};
  } else {
    for (int32_t i = 0; i < g_runtime.lock_count; ++i) {
      // Only an exact match is removed, and only the first: a range listed twice needs two
      // unlocks.
      if (locks[i].file == file && locks[i].offset == offset &&
          locks[i].length == length) {
        // Closes the gap and keeps the order. With three entries and i = 0, two move down; for the
        // last entry the size is 0.
        std::memmove(&locks[i], &locks[i + 1],
                     sizeof(LockEntry) *
                         static_cast<size_t>(g_runtime.lock_count - i - 1));
        --g_runtime.lock_count;
        break;
      }
    }
  }
  return SysStatusSet(kOk);
}

int32_t SysLockHeld(FileHandle file, uint32_t offset, uint32_t length) {
  for (int32_t i = 0; i < g_runtime.lock_count; ++i) {
    const LockEntry& entry = g_runtime.locks[i];
    if (entry.file == file && entry.offset == offset &&
        entry.length == length) {
      return 1;
    }
  }
  return 0;
}

int32_t SysLockCount() { return g_runtime.lock_count; }

}  // namespace xdb
