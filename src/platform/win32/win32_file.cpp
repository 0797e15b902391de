// Files of the Windows target: CreateFileW, ReadFile, WriteFile,
// SetFilePointer, SetEndOfFile, FlushFileBuffers, CloseHandle, LockFile and
// UnlockFile, one service per call.
#include <cstdint>

#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_include.h"

namespace xdb {
namespace {

constexpr DWORD kPositionMax = 0x7FFFFFFF;

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// kInvalidFile is also the value of the current process's pseudo-handle,
// which no file call may reach.
bool Usable(FileHandle file) { return file != kInvalidFile && file != 0; }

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
  return CreateWith(name, access, share, OPEN_EXISTING, file);
}

bool Win32Platform::FileCreate(const char16_t* name, FileHandle* file) {
  return CreateWith(name, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, file);
}

FileFailure Win32Platform::FileLastFailure() { return g_last_failure; }

bool Win32Platform::FileClose(FileHandle file) {
  return Usable(file) && CloseHandle(ToHandle(file)) != 0;
}

// A result past 2^31 - 1 (possible from the current position or the end of
// a large file) is refused and the position put back where it was.
bool Win32Platform::FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                             uint32_t* position) {
  if (!Usable(file)) return false;
  HANDLE handle = ToHandle(file);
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
  const bool ok = ReadFile(ToHandle(file), buffer, count, &moved, nullptr) != 0;
  if (done != nullptr) *done = moved;
  return ok;
}

bool Win32Platform::FileWrite(FileHandle file, const void* buffer,
                              uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!Usable(file) || (buffer == nullptr && count > 0)) return false;
  DWORD moved = 0;
  const bool ok =
      WriteFile(ToHandle(file), buffer, count, &moved, nullptr) != 0;
  if (done != nullptr) *done = moved;
  return ok;
}

bool Win32Platform::FileFlush(FileHandle file) {
  return Usable(file) && FlushFileBuffers(ToHandle(file)) != 0;
}

bool Win32Platform::FileSetEnd(FileHandle file) {
  return Usable(file) && SetEndOfFile(ToHandle(file)) != 0;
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
