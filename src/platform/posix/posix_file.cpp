// Files of the POSIX stand-in. Sharing modes become flock locks on the open
// file (exclusive for an unshared open, shared for a shared open and for a
// create), byte-range locks become open-file-description locks, and
// positions stay within the signed 32 bits of the real target. Each file's
// position is kept here and reads and writes are positioned, so that a seek
// costs no system call; so is the size of a file opened without sharing,
// which only this handle can change. Reads and writes inside such a file's
// length are served from mapped views of it (platform/file_map.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/posix/name_case.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/utf8.h"
#include "platform/file_map.h"

namespace xdb {
namespace {

constexpr int64_t kPositionMax = INT32_MAX;
constexpr int64_t kSizeUnknown = -1;

struct LockedRange {
  uint32_t offset;
  uint32_t length;
};

// What the stand-in knows of each descriptor it opened; a descriptor it did
// not open is refused as Windows refuses a handle that is not one.
struct OpenFile {
  bool open = false;
  bool read_only = false;
  // Other handles may have the file open (shared open or create), so their
  // byte-range locks bar reads and writes as on the real target.
  bool others_may_lock = false;
  // Where the next read or write begins.
  int64_t position = 0;
  // The size of a regular file, kept once learnt when no other handle can
  // hold the file (others_may_lock is false); kSizeUnknown otherwise.
  int64_t size = kSizeUnknown;
  std::vector<LockedRange> locks;
  // Views of the file; only while no other handle can change it.
  FileMap map;
};

std::vector<OpenFile>& OpenFiles() {
  static auto* files = new std::vector<OpenFile>();
  return *files;
}

OpenFile* Lookup(FileHandle file) {
  std::vector<OpenFile>& files = OpenFiles();
  if (file < 0 || static_cast<size_t>(file) >= files.size()) return nullptr;
  OpenFile& entry = files[static_cast<size_t>(file)];
  return entry.open ? &entry : nullptr;
}

bool Register(int fd, bool read_only, bool others_may_lock) {
  std::vector<OpenFile>& files = OpenFiles();
  try {
    if (static_cast<size_t>(fd) >= files.size()) {
      files.resize(static_cast<size_t>(fd) + 1);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  OpenFile& entry = files[static_cast<size_t>(fd)];
  entry.open = true;
  entry.read_only = read_only;
  entry.others_may_lock = others_may_lock;
  entry.position = 0;
  entry.size = kSizeUnknown;
  entry.locks.clear();
  entry.map = FileMap();
  if (!others_may_lock) entry.map.Start(fd, !read_only);
  return true;
}

bool NativeName(const char16_t* name, std::string* path) {
  return name != nullptr && name[0] != 0 && Utf16ToUtf8(name, path);
}

// Opens path and takes the sharing lock. Only files and devices are
// admitted: a directory is refused as CreateFileW refuses one without backup
// semantics, and a FIFO or socket, which could block every later call, too.
// Why the last open or create failed.
FileFailure g_last_failure = FileFailure::kOther;

FileFailure FailureOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileFailure::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileFailure::kNoPermission;
    case EWOULDBLOCK:
      return FileFailure::kInUse;
    default:
      return FileFailure::kOther;
  }
}

int OpenLocked(const std::string& path, int flags, int share_lock) {
  g_last_failure = FileFailure::kOther;
  // Not blocking, so that opening a FIFO cannot wait for a writer.
  const int fd =
      open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    g_last_failure = FailureOf(errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 ||
      !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode)) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  if (flock(fd, share_lock | LOCK_NB) != 0) {
    g_last_failure = FailureOf(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// The size of a regular file that no other handle can change, for its
// views (learnt once, as a seek from the end learns it); negative for other
// files, which are never mapped.
int64_t MappableSize(OpenFile* entry, int fd) {
  if (entry->size == kSizeUnknown) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    entry->size = info.st_size;
  }
  return entry->size;
}

// The size of a regular file, as kept or from the system; negative for
// other files and when it cannot be learnt.
int64_t RegularSize(OpenFile* entry, int fd) {
  if (entry->size != kSizeUnknown) return entry->size;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  if (!entry->others_may_lock) entry->size = info.st_size;
  return info.st_size;
}

// Gives the file blocks from its end up to end before anything lies there,
// so that no later store into a view of that stretch can meet a full disk:
// a short or refused reservation is the caller's failure. The file's end
// moves to end.
bool Reserve(int fd, int64_t size, int64_t end) {
  int error;
  do {
    error = posix_fallocate(fd, static_cast<off_t>(size),
                            static_cast<off_t>(end - size));
  } while (error == EINTR);
  if (error == 0) return true;
  errno = error;
  return false;
}

// Growth of a file of size bytes to end. The new stretch's blocks are
// reserved before anything is stored there, never left a hole that a store
// into a view could meet a full disk in: a small stretch is written as the
// zeros it reads as (a write reserves its blocks, and costs less than the
// file system's reservation), a larger one reserved. A short or refused
// reservation fails the call with the end put back where it was.
constexpr int64_t kGrowWrittenMost = 8 * 1024;

bool Grow(int fd, int64_t size, int64_t end) {
  bool ok;
  if (end - size <= kGrowWrittenMost) {
    static const unsigned char kZeros[kGrowWrittenMost] = {};
    ssize_t moved;
    do {
      moved = pwrite(fd, kZeros, static_cast<size_t>(end - size),
                     static_cast<off_t>(size));
    } while (moved < 0 && errno == EINTR);
    ok = moved == end - size;
    if (moved >= 0 && !ok) errno = ENOSPC;
  } else {
    ok = Reserve(fd, size, end);
  }
  if (!ok) {
    const int error = errno;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      // The end is wherever the failed growth left it.
    }
    errno = error;
  }
  return ok;
}

// True when a byte-range lock of another open file covers part of count
// bytes from position.
bool RangeLockedByOthers(int fd, int64_t position, uint32_t count) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = position;
  probe.l_len = count;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;
  return probe.l_type != F_UNLCK;
}

bool SetRangeLock(int fd, short type, uint32_t offset, uint32_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether two lock ranges conflict. A zero-length lock is a point that
// conflicts only with a range holding it strictly inside, as on Windows.
bool Overlaps(const LockedRange& range, uint32_t offset, uint32_t length) {
  const uint64_t range_end = uint64_t{range.offset} + range.length;
  const uint64_t end = uint64_t{offset} + length;
  if (range.length == 0 && length == 0) return false;
  if (range.length == 0) return offset < range.offset && range.offset < end;
  if (length == 0) return range.offset < offset && offset < range_end;
  return offset < range_end && range.offset < end;
}

// True when a lock of another open file holds point strictly inside. The
// system has no zero-length locks (a length of 0 means "to the end and
// beyond"), so a zero-length lock is checked here and never set.
bool PointLockedByOthers(int fd, uint32_t point) {
  if (point == 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = off_t{point} - 1;
  probe.l_len = 2;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;
  if (probe.l_type == F_UNLCK) return false;
  return probe.l_start < off_t{point} &&
         (probe.l_len == 0 || probe.l_start + probe.l_len > off_t{point});
}

// One positioned read or write; a device without positions (a terminal)
// takes a plain one.
ssize_t Transfer(int fd, unsigned char* buffer, size_t count,
                 int64_t position) {
  const ssize_t moved = pread(fd, buffer, count, static_cast<off_t>(position));
  return moved < 0 && errno == ESPIPE ? read(fd, buffer, count) : moved;
}
ssize_t Transfer(int fd, const unsigned char* buffer, size_t count,
                 int64_t position) {
  const ssize_t moved =
      pwrite(fd, buffer, count, static_cast<off_t>(position));
  return moved < 0 && errno == ESPIPE ? write(fd, buffer, count) : moved;
}

}  // namespace

bool PosixPlatform::FileOpen(const char16_t* name, bool read_only,
                             bool shared, FileHandle* file) {
  if (file == nullptr) return false;
  *file = kInvalidFile;
  std::string path;
  if (!NativeName(name, &path)) return false;
  int fd = OpenLocked(path, read_only ? O_RDONLY : O_RDWR,
                      shared ? LOCK_SH : LOCK_EX);
  // A name whose exact spelling does not exist opens the one file of the
  // directory that matches it ignoring case, as on Windows.
  std::string other_case;
  if (fd < 0 && g_last_failure == FileFailure::kNotFound &&
      PathIgnoringCase(path, &other_case)) {
    fd = OpenLocked(other_case, read_only ? O_RDONLY : O_RDWR,
                    shared ? LOCK_SH : LOCK_EX);
  }
  if (fd < 0) return false;
  if (!Register(fd, read_only, shared)) {
    close(fd);
    return false;
  }
  *file = fd;
  return true;
}

bool PosixPlatform::FileCreate(const char16_t* name, FileHandle* file) {
  if (file == nullptr) return false;
  *file = kInvalidFile;
  std::string path;
  if (!NativeName(name, &path)) return false;
  // Not O_TRUNC: the file is emptied only once the sharing lock shows that
  // no exclusive handle holds it.
  const int fd = OpenLocked(path, O_RDWR | O_CREAT, LOCK_SH);
  if (fd < 0) return false;
  if (ftruncate(fd, 0) != 0 || !Register(fd, false, true)) {
    close(fd);
    return false;
  }
  *file = fd;
  return true;
}

FileFailure PosixPlatform::FileLastFailure() { return g_last_failure; }

bool PosixPlatform::FileClose(FileHandle file) {
  OpenFile* entry = Lookup(file);
  if (entry == nullptr) return false;
  entry->open = false;
  entry->map.Drop();
  entry->locks.clear();
  entry->locks.shrink_to_fit();
  return close(static_cast<int>(file)) == 0;
}

bool PosixPlatform::FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                             uint32_t* position) {
  OpenFile* entry = Lookup(file);
  if (entry == nullptr) return false;
  int64_t base = 0;
  if (from == SeekFrom::kCurrent) {
    base = entry->position;
  } else if (from == SeekFrom::kEnd) {
    base = entry->size;
    if (base == kSizeUnknown) {
      struct stat info;
      if (fstat(static_cast<int>(file), &info) != 0) return false;
      base = info.st_size;
      if (!entry->others_may_lock && S_ISREG(info.st_mode)) entry->size = base;
    }
  }
  const int64_t target = base + distance;
  if (target < 0 || target > kPositionMax) return false;
  entry->position = target;
  if (position != nullptr) *position = static_cast<uint32_t>(target);
  return true;
}

bool PosixPlatform::FileRead(FileHandle file, void* buffer, uint32_t count,
                             uint32_t* done) {
  if (done != nullptr) *done = 0;
  OpenFile* entry = Lookup(file);
  if (entry == nullptr || (buffer == nullptr && count > 0)) return false;
  const int fd = static_cast<int>(file);
  if (count > 0 && entry->others_may_lock &&
      RangeLockedByOthers(fd, entry->position, count)) {
    return false;
  }
  if (count > 0 && entry->map.Mappable() &&
      entry->map.Read(entry->position, buffer, count,
                      MappableSize(entry, fd))) {
    entry->position += count;
    if (done != nullptr) *done = count;
    return true;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t total = 0;
  bool ok = true;
  while (total < count) {
    const ssize_t moved = Transfer(fd, bytes + total, count - total,
                                   entry->position + total);
    if (moved < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (moved == 0) break;
    total += static_cast<uint32_t>(moved);
  }
  entry->position += total;
  if (done != nullptr) *done = total;
  return ok;
}

bool PosixPlatform::FileWrite(FileHandle file, const void* buffer,
                              uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  OpenFile* entry = Lookup(file);
  if (entry == nullptr || entry->read_only) return false;
  if (buffer == nullptr && count > 0) return false;
  const int fd = static_cast<int>(file);
  if (count > 0 && entry->others_may_lock &&
      RangeLockedByOthers(fd, entry->position, count)) {
    return false;
  }
  if (count > 0 && entry->map.Mappable() &&
      entry->map.Write(entry->position, buffer, count,
                       MappableSize(entry, fd))) {
    entry->position += count;
    if (done != nullptr) *done = count;
    return true;
  }
  // A write that begins past the end would leave a hole that a later store
  // into a view could meet a full disk in: its blocks are reserved first.
  if (count > 0 && entry->size != kSizeUnknown &&
      entry->position > entry->size) {
    if (!Grow(fd, entry->size, entry->position)) {
      entry->size = kSizeUnknown;
      return false;
    }
    entry->size = entry->position;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    const ssize_t moved =
        Transfer(fd, bytes + total, count - total, entry->position + total);
    if (moved < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (moved == 0) break;
    total += static_cast<uint32_t>(moved);
  }
  entry->position += total;
  if (total != count) {
    entry->size = kSizeUnknown;
  } else if (entry->size != kSizeUnknown && entry->position > entry->size) {
    entry->size = entry->position;
  }
  if (done != nullptr) *done = total;
  return total == count;
}

bool PosixPlatform::FileFlush(FileHandle file) {
  // FlushFileBuffers needs write access.
  OpenFile* entry = Lookup(file);
  if (entry == nullptr || entry->read_only) return false;
  // The views' changed pages first, then the file.
  const bool views = entry->map.Flush();
  return fsync(static_cast<int>(file)) == 0 && views;
}

bool PosixPlatform::FileSetEnd(FileHandle file) {
  OpenFile* entry = Lookup(file);
  if (entry == nullptr || entry->read_only) return false;
  const int fd = static_cast<int>(file);
  const int64_t size = RegularSize(entry, fd);
  bool ok;
  if (size >= 0 && entry->position > size) {
    ok = Grow(fd, size, entry->position);
  } else {
    // No view may reach past the new end.
    entry->map.DropPast(entry->position);
    ok = ftruncate(fd, static_cast<off_t>(entry->position)) == 0;
  }
  entry->size = ok && !entry->others_may_lock ? entry->position : kSizeUnknown;
  return ok;
}

// As LockFile: exclusive, refused when it overlaps any lock held, even one of
// this handle. Another handle's zero-length lock goes unseen.
bool PosixPlatform::FileLock(FileHandle file, uint32_t offset,
                             uint32_t length) {
  OpenFile* entry = Lookup(file);
  if (entry == nullptr) return false;
  for (const LockedRange& held : entry->locks) {
    if (Overlaps(held, offset, length)) return false;
  }
  try {
    entry->locks.reserve(entry->locks.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int fd = static_cast<int>(file);
  if (length == 0 ? PointLockedByOthers(fd, offset)
                  : !SetRangeLock(fd, F_WRLCK, offset, length)) {
    return false;
  }
  entry->locks.push_back(LockedRange{offset, length});
  return true;
}

// As UnlockFile: the range must be exactly one that this handle locked.
bool PosixPlatform::FileUnlock(FileHandle file, uint32_t offset,
                               uint32_t length) {
  OpenFile* entry = Lookup(file);
  if (entry == nullptr) return false;
  std::vector<LockedRange>& locks = entry->locks;
  for (size_t i = 0; i < locks.size(); ++i) {
    if (locks[i].offset != offset || locks[i].length != length) continue;
    if (length > 0 &&
        !SetRangeLock(static_cast<int>(file), F_UNLCK, offset, length)) {
      return false;
    }
    locks.erase(locks.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

}  // namespace xdb
