// Files of the Windows target: CreateFileW, ReadFile, WriteFile,
// SetFilePointer, SetEndOfFile, FlushFileBuffers, CloseHandle, LockFile and
// UnlockFile. The position of each file opened here is kept here and reads
// and writes name their offset, so that a seek from the start or the
// current position costs no call of the system.
#include <cstdint>
#include <new>
#include <unordered_map>

#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_include.h"

namespace xdb {
namespace {

constexpr DWORD kPositionMax = 0x7FFFFFFF;

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// kInvalidFile is also the value of the current process's pseudo-handle,
// which no file call may reach.
bool Usable(FileHandle file) { return file != kInvalidFile && file != 0; }

// The positions of the files opened here.
std::unordered_map<FileHandle, uint32_t>& Positions() {
  static auto* positions = new std::unordered_map<FileHandle, uint32_t>();
  return *positions;
}

uint32_t* PositionOf(FileHandle file) {
  auto found = Positions().find(file);
  return found == Positions().end() ? nullptr : &found->second;
}

// Keeps the new file's position; a file that cannot be kept is closed.
bool Track(FileHandle* file) {
  try {
    Positions()[*file] = 0;
  } catch (const std::bad_alloc&) {
    CloseHandle(reinterpret_cast<HANDLE>(*file));
    *file = kInvalidFile;
    return false;
  }
  return true;
}

// Why the last open or create failed.
FileFailure g_last_failure = FileFailure::kOther;

FileFailure FailureOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileFailure::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FileFailure::kNoPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileFailure::kInUse;
    default:
      return FileFailure::kOther;
  }
}

bool CreateWith(const char16_t* name, DWORD access, DWORD share,
                DWORD disposition, FileHandle* file) {
  g_last_failure = FileFailure::kOther;
  if (file == nullptr) return false;
  *file = kInvalidFile;
  if (name == nullptr || name[0] == 0) return false;
  HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(name), access,
                              share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    g_last_failure = FailureOf(GetLastError());
    return false;
  }
  *file = reinterpret_cast<FileHandle>(handle);
  return true;
}

// SetFilePointer with no high part; true when it moved.
bool MovePointer(HANDLE handle, LONG distance, DWORD method, DWORD* result) {
  SetLastError(NO_ERROR);
  *result = SetFilePointer(handle, distance, nullptr, method);
  return *result != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

}  // namespace

bool Win32Platform::FileOpen(const char16_t* name, bool read_only,
                             bool shared, FileHandle* file) {
  const DWORD access =
      read_only ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  const DWORD share = shared ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : 0;
  return CreateWith(name, access, share, OPEN_EXISTING, file) && Track(file);
}

bool Win32Platform::FileCreate(const char16_t* name, FileHandle* file) {
  return CreateWith(name, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                    file) &&
         Track(file);
}

FileFailure Win32Platform::FileLastFailure() { return g_last_failure; }

bool Win32Platform::FileClose(FileHandle file) {
  if (!Usable(file)) return false;
  Positions().erase(file);
  return CloseHandle(ToHandle(file)) != 0;
}

// A result past 2^31 - 1 (possible from the current position or the end of
// a large file) is refused and the position put back where it was.
bool Win32Platform::FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                             uint32_t* position) {
  if (!Usable(file)) return false;
  HANDLE handle = ToHandle(file);
  uint32_t* kept = PositionOf(file);
  if (kept != nullptr) {
    int64_t base = 0;
    if (from == SeekFrom::kCurrent) {
      base = *kept;
    } else if (from == SeekFrom::kEnd) {
      DWORD size = 0;
      if (!MovePointer(handle, 0, FILE_END, &size)) return false;
      base = size;
    }
    const int64_t target = base + distance;
    if (target < 0 || target > kPositionMax) return false;
    *kept = static_cast<uint32_t>(target);
    if (position != nullptr) *position = *kept;
    return true;
  }
  DWORD method = FILE_BEGIN;
  DWORD old = 0;
  if (from != SeekFrom::kBegin) {
    method = from == SeekFrom::kCurrent ? FILE_CURRENT : FILE_END;
    if (!MovePointer(handle, 0, FILE_CURRENT, &old)) return false;
  }
  DWORD result = 0;
  if (!MovePointer(handle, distance, method, &result)) return false;
  if (result > kPositionMax) {
    LONG high = 0;
    SetFilePointer(handle, static_cast<LONG>(old), &high, FILE_BEGIN);
    return false;
  }
  if (position != nullptr) *position = result;
  return true;
}

bool Win32Platform::FileRead(FileHandle file, void* buffer, uint32_t count,
                             uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!Usable(file) || (buffer == nullptr && count > 0)) return false;
  DWORD moved = 0;
  uint32_t* kept = PositionOf(file);
  if (kept == nullptr) {
    const bool ok =
        ReadFile(ToHandle(file), buffer, count, &moved, nullptr) != 0;
    if (done != nullptr) *done = moved;
    return ok;
  }
  OVERLAPPED at = {};
  at.Offset = *kept;
  bool ok = ReadFile(ToHandle(file), buffer, count, &moved, &at) != 0;
  // A positioned read at or past the end reports the end as a failure; a
  // plain read reports it as nothing read.
  if (!ok && GetLastError() == ERROR_HANDLE_EOF) ok = true;
  *kept += moved;
  if (done != nullptr) *done = moved;
  return ok;
}

bool Win32Platform::FileWrite(FileHandle file, const void* buffer,
                              uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!Usable(file) || (buffer == nullptr && count > 0)) return false;
  DWORD moved = 0;
  uint32_t* kept = PositionOf(file);
  OVERLAPPED at = {};
  if (kept != nullptr) at.Offset = *kept;
  const bool ok = WriteFile(ToHandle(file), buffer, count, &moved,
                            kept != nullptr ? &at : nullptr) != 0;
  if (kept != nullptr) *kept += moved;
  if (done != nullptr) *done = moved;
  return ok;
}

bool Win32Platform::FileFlush(FileHandle file) {
  return Usable(file) && FlushFileBuffers(ToHandle(file)) != 0;
}

bool Win32Platform::FileSetEnd(FileHandle file) {
  if (!Usable(file)) return false;
  // The end goes where the kept position is: the system's pointer is put
  // there first.
  const uint32_t* kept = PositionOf(file);
  DWORD unused = 0;
  if (kept != nullptr &&
      !MovePointer(ToHandle(file), static_cast<LONG>(*kept), FILE_BEGIN,
                   &unused)) {
    return false;
  }
  return SetEndOfFile(ToHandle(file)) != 0;
}

bool Win32Platform::FileLock(FileHandle file, uint32_t offset,
                             uint32_t length) {
  return Usable(file) && LockFile(ToHandle(file), offset, 0, length, 0) != 0;
}

bool Win32Platform::FileUnlock(FileHandle file, uint32_t offset,
                               uint32_t length) {
  return Usable(file) &&
         UnlockFile(ToHandle(file), offset, 0, length, 0) != 0;
}

}  // namespace xdb
