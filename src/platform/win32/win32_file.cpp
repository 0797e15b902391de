// Files of the Windows target: CreateFileW, ReadFile, WriteFile,
// SetFilePointer, GetFileSizeEx, SetEndOfFile, FlushFileBuffers,
// CloseHandle, LockFile and UnlockFile. The position of each file opened
// here is kept here, so that a seek from the start or the current position
// costs no call of the system. Reads and writes are plain ones from the
// system's file pointer, which is moved only when it is not already where
// the kept position says: a positioned (OVERLAPPED) transfer would post a
// completion for every call, which some systems carry out as a round trip
// to another process. Reads and writes inside the length of a file opened
// without sharing are served from mapped views of it (platform/file_map.h).
#include <cstdint>
#include <new>
#include <unordered_map>

#include "platform/file_map.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_include.h"

namespace xdb {
namespace {

constexpr DWORD kPositionMax = 0x7FFFFFFF;
constexpr int64_t kUnknown = -1;

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// kInvalidFile is also the value of the current process's pseudo-handle,
// which no file call may reach.
bool Usable(FileHandle file) { return file != kInvalidFile && file != 0; }

// What is kept of each file opened here.
struct OpenFile {
  // Where the next read or write begins.
  uint32_t position = 0;
  // Where the system's file pointer is, kUnknown when a failed call may
  // have left it anywhere.
  int64_t pointer = 0;
  // Opened without sharing: no other handle can change the file, so its
  // size, once learnt, is kept here (kUnknown until then).
  bool exclusive = false;
  int64_t size = kUnknown;
  // Views of an exclusive file.
  FileMap map;
};

std::unordered_map<FileHandle, OpenFile>& OpenFiles() {
  static auto* files = new std::unordered_map<FileHandle, OpenFile>();
  return *files;
}

OpenFile* Lookup(FileHandle file) {
  auto found = OpenFiles().find(file);
  return found == OpenFiles().end() ? nullptr : &found->second;
}

// Keeps the new file's state; a file that cannot be kept is closed.
bool Track(FileHandle* file, bool exclusive, bool read_only) {
  try {
    OpenFile& entry = OpenFiles()[*file];
    entry = OpenFile();
    entry.exclusive = exclusive;
    if (exclusive) entry.map.Start(*file, !read_only);
  } catch (const std::bad_alloc&) {
    CloseHandle(reinterpret_cast<HANDLE>(*file));
    *file = kInvalidFile;
    return false;
  }
  return true;
}

// The size of an exclusive file for its views, learnt once as a seek from
// the end learns it; negative when it cannot be known.
int64_t MappableSize(HANDLE handle, OpenFile* entry) {
  if (entry->size == kUnknown) {
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle, &size) == 0) return kUnknown;
    entry->size = size.QuadPart;
  }
  return entry->size;
}

// Puts the system's file pointer at the kept position unless it is there.
bool PointerToPosition(HANDLE handle, OpenFile* entry) {
  if (entry->pointer == entry->position) return true;
  LONG high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(
      handle, static_cast<LONG>(entry->position), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    entry->pointer = kUnknown;
    return false;
  }
  entry->pointer = entry->position;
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
  return CreateWith(name, access, share, OPEN_EXISTING, file) &&
         Track(file, !shared, read_only);
}

bool Win32Platform::FileCreate(const char16_t* name, FileHandle* file) {
  return CreateWith(name, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                    file) &&
         Track(file, false, false);
}

FileFailure Win32Platform::FileLastFailure() { return g_last_failure; }

bool Win32Platform::FileClose(FileHandle file) {
  if (!Usable(file)) return false;
  // A view would keep the file's section alive past the handle.
  if (OpenFile* entry = Lookup(file)) entry->map.Drop();
  OpenFiles().erase(file);
  return CloseHandle(ToHandle(file)) != 0;
}

// A result past 2^31 - 1 (possible from the current position or the end of
// a large file) is refused and the position put back where it was.
bool Win32Platform::FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                             uint32_t* position) {
  if (!Usable(file)) return false;
  HANDLE handle = ToHandle(file);
  OpenFile* entry = Lookup(file);
  if (entry != nullptr) {
    int64_t base = 0;
    if (from == SeekFrom::kCurrent) {
      base = entry->position;
    } else if (from == SeekFrom::kEnd) {
      base = entry->size;
      if (base == kUnknown) {
        LARGE_INTEGER size;
        if (GetFileSizeEx(handle, &size) == 0) return false;
        base = size.QuadPart;
        if (entry->exclusive) entry->size = base;
      }
    }
    const int64_t target = base + distance;
    if (target < 0 || target > kPositionMax) return false;
    entry->position = static_cast<uint32_t>(target);
    if (position != nullptr) *position = entry->position;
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
  HANDLE handle = ToHandle(file);
  OpenFile* entry = Lookup(file);
  if (entry != nullptr && count > 0 && entry->map.Mappable() &&
      entry->map.Read(entry->position, buffer, count,
                      MappableSize(handle, entry))) {
    entry->position += count;
    if (done != nullptr) *done = count;
    return true;
  }
  if (entry != nullptr && !PointerToPosition(handle, entry)) return false;
  DWORD moved = 0;
  const bool ok = ReadFile(handle, buffer, count, &moved, nullptr) != 0;
  if (entry != nullptr) {
    entry->position += moved;
    entry->pointer = ok ? int64_t{entry->position} : kUnknown;
  }
  if (done != nullptr) *done = moved;
  return ok;
}

bool Win32Platform::FileWrite(FileHandle file, const void* buffer,
                              uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!Usable(file) || (buffer == nullptr && count > 0)) return false;
  HANDLE handle = ToHandle(file);
  OpenFile* entry = Lookup(file);
  if (entry != nullptr && count > 0 && entry->map.Mappable() &&
      entry->map.Write(entry->position, buffer, count,
                       MappableSize(handle, entry))) {
    entry->position += count;
    if (done != nullptr) *done = count;
    return true;
  }
  if (entry != nullptr && !PointerToPosition(handle, entry)) return false;
  DWORD moved = 0;
  const bool ok = WriteFile(handle, buffer, count, &moved, nullptr) != 0;
  if (entry != nullptr) {
    entry->position += moved;
    entry->pointer = ok ? int64_t{entry->position} : kUnknown;
    if (!ok) {
      entry->size = kUnknown;
    } else if (entry->size != kUnknown && entry->position > entry->size) {
      entry->size = entry->position;
    }
  }
  if (done != nullptr) *done = moved;
  return ok;
}

bool Win32Platform::FileFlush(FileHandle file) {
  if (!Usable(file)) return false;
  // The views' changed pages first, then the file.
  OpenFile* entry = Lookup(file);
  const bool views = entry == nullptr || entry->map.Flush();
  return FlushFileBuffers(ToHandle(file)) != 0 && views;
}

bool Win32Platform::FileSetEnd(FileHandle file) {
  if (!Usable(file)) return false;
  HANDLE handle = ToHandle(file);
  // The end goes where the kept position is: the system's pointer is put
  // there first.
  OpenFile* entry = Lookup(file);
  if (entry == nullptr) return SetEndOfFile(handle) != 0;
  // The end of a file cannot move back under a view of it, and no view may
  // reach past the new end. Growth reserves the new stretch's clusters.
  entry->map.DropPast(entry->position);
  if (!PointerToPosition(handle, entry)) return false;
  bool ok = SetEndOfFile(handle) != 0;
  if (!ok && GetLastError() == ERROR_USER_MAPPED_FILE) {
    entry->map.DropPast(-1);
    ok = SetEndOfFile(handle) != 0;
  }
  entry->size = ok && entry->exclusive ? int64_t{entry->position} : kUnknown;
  return ok;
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
