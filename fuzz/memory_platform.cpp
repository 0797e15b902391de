// The in-memory platform of the fuzz targets.
#include "fuzz/memory_platform.h"

#include <cstring>

namespace xdb::fuzz {

// Works through the range one page at a time, so a run never crosses a page boundary: offset 4090
// with count 10 takes 6 bytes from page 0, then 4 from page 1. The file's size is not looked at
// here; Get and FileRead limit the count to it first.
void MemoryPlatform::Copy(const File& file, uint32_t offset, uint8_t* out,
                          uint32_t count) {
  while (count > 0) {
    uint32_t page = offset / kPageSize;
    uint32_t at = offset % kPageSize;
    uint32_t run = kPageSize - at < count ? kPageSize - at : count;
    auto it = file.pages.find(page);
    if (it == file.pages.end()) {
      std::memset(out, 0, run);
    } else {
      std::memcpy(out, it->second.data() + at, run);
    }
    out += run;
    offset += run;
    count -= run;
  }
}

// Splits the range as Copy does, but creates the pages it touches. The file's size is left alone,
// so Put and FileWrite set it afterwards.
void MemoryPlatform::Store(File* file, uint32_t offset, const uint8_t* in,
                           uint32_t count) {
  while (count > 0) {
    uint32_t page = offset / kPageSize;
    uint32_t at = offset % kPageSize;
    uint32_t run = kPageSize - at < count ? kPageSize - at : count;
    std::vector<uint8_t>& bytes = file->pages[page];
    // A new page starts empty and grows to a full page of zeros; for an existing page this changes
    // nothing. Copy and Cut rely on every stored page being full length.
    bytes.resize(kPageSize, 0);
    std::memcpy(bytes.data() + at, in, run);
    in += run;
    offset += run;
    count -= run;
  }
}

// Sets the size in either direction. Growing adds no pages, since missing ones read as zeros.
void MemoryPlatform::Cut(File* file, uint32_t size) {
  if (size < file->size) {
    // Rounds up so that a partly kept page survives: size 5000 gives 2, so page 1 stays and pages
    // from 2 on go.
    uint32_t first_gone = (size + kPageSize - 1) / kPageSize;
    file->pages.erase(file->pages.lower_bound(first_gone), file->pages.end());
    // Clears the tail of the kept page, from byte 904 for size 5000, or old bytes would reappear
    // if the file grew again. At an exact page multiple this page was just erased, so nothing is
    // found.
    auto last = file->pages.find(size / kPageSize);
    if (last != file->pages.end()) {
      std::memset(last->second.data() + size % kPageSize, 0,
                  kPageSize - size % kPageSize);
    }
  }
  file->size = size;
}

void MemoryPlatform::Put(const std::u16string& name, const uint8_t* data,
                         size_t size) {
  File& file = files_[name];
  file.pages.clear();
  file.size = 0;
  Store(&file, 0, data, static_cast<uint32_t>(size));
  file.size = static_cast<uint32_t>(size);
}

bool MemoryPlatform::Get(const std::u16string& name,
                         std::vector<uint8_t>* bytes) const {
  auto it = files_.find(name);
  if (it == files_.end()) return false;
  bytes->resize(it->second.size);
  Copy(it->second, 0, bytes->data(), it->second.size);
  return true;
}

MemoryPlatform::OpenFile* MemoryPlatform::Find(FileHandle file) {
  auto it = open_.find(file);
  return it == open_.end() ? nullptr : &it->second;
}

// At most one handle can be exclusive, because FileOpen grants that only when no other handle has
// the name.
bool MemoryPlatform::HeldExclusively(const std::u16string& name) const {
  for (const auto& entry : open_) {
    if (entry.second.name == name && entry.second.exclusive) return true;
  }
  return false;
}

bool MemoryPlatform::FileOpen(const char16_t* name, bool read_only, bool shared,
                              FileHandle* file) {
  *file = kInvalidFile;
  std::u16string key(name);
  if (files_.count(key) == 0 || HeldExclusively(key)) return false;
  if (!shared) {
    for (const auto& entry : open_) {
      if (entry.second.name == key) return false;
    }
  }
  OpenFile open;
  open.name = key;
  open.read_only = read_only;
  open.exclusive = !shared;
  *file = next_handle_++;
  open_[*file] = open;
  return true;
}

bool MemoryPlatform::FileCreate(const char16_t* name, FileHandle* file) {
  *file = kInvalidFile;
  std::u16string key(name);
  if (HeldExclusively(key)) return false;
  // Makes an empty file when there is none and empties an existing one. Shared handles already
  // open on it keep their positions. The new handle is writable and shared by the defaults of
  // OpenFile.
  Cut(&files_[key], 0);
  OpenFile open;
  open.name = key;
  *file = next_handle_++;
  open_[*file] = open;
  return true;
}

// The handle's locks go with its entry, while the file itself stays in files_.
bool MemoryPlatform::FileClose(FileHandle file) {
  return open_.erase(file) == 1;
}

bool MemoryPlatform::FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                              uint32_t* position) {
  OpenFile* open = Find(file);
  if (open == nullptr) return false;
  int64_t base = 0;
  if (from == SeekFrom::kCurrent) base = open->position;
  if (from == SeekFrom::kEnd) base = files_[open->name].size;
  // Added in 64 bits so the sum cannot wrap. A target past the end is allowed and leaves the size
  // alone; a refused one leaves the position as it was.
  int64_t target = base + distance;
  if (target < 0 || target > INT32_MAX) return false;
  open->position = static_cast<uint32_t>(target);
  if (position != nullptr) *position = open->position;
  return true;
}

bool MemoryPlatform::FileRead(FileHandle file, void* buffer, uint32_t count,
                              uint32_t* done) {
  *done = 0;
  OpenFile* open = Find(file);
  if (open == nullptr) return false;
  const File& bytes = files_[open->name];
  // At or past the end the read still succeeds, with zero bytes done.
  if (open->position < bytes.size) {
    uint32_t left = bytes.size - open->position;
    *done = count < left ? count : left;
    Copy(bytes, open->position, static_cast<uint8_t*>(buffer), *done);
    open->position += *done;
  }
  return true;
}

bool MemoryPlatform::FileWrite(FileHandle file, const void* buffer,
                               uint32_t count, uint32_t* done) {
  *done = 0;
  OpenFile* open = Find(file);
  if (open == nullptr || open->read_only) return false;
  // Files stay within the offsets a signed 32-bit seek reaches.
  uint64_t end = static_cast<uint64_t>(open->position) + count;
  if (end > static_cast<uint64_t>(INT32_MAX)) return false;
  File& bytes = files_[open->name];
  // Writing 5 bytes at 10000 to a 10-byte file stores only page 2 and makes the size 10005; the
  // gap reads as zeros.
  Store(&bytes, open->position, static_cast<const uint8_t*>(buffer), count);
  if (bytes.size < end) bytes.size = static_cast<uint32_t>(end);
  open->position = static_cast<uint32_t>(end);
  *done = count;
  return true;
}

bool MemoryPlatform::FileFlush(FileHandle file) {
  OpenFile* open = Find(file);
  return open != nullptr && !open->read_only;
}

bool MemoryPlatform::FileSetEnd(FileHandle file) {
  OpenFile* open = Find(file);
  if (open == nullptr || open->read_only) return false;
  Cut(&files_[open->name], open->position);
  return true;
}

bool MemoryPlatform::FileLock(FileHandle file, uint32_t offset,
                              uint32_t length) {
  OpenFile* open = Find(file);
  if (open == nullptr) return false;
  uint64_t end = static_cast<uint64_t>(offset) + length;
  // The handle's own locks count too, so it cannot lock an overlapping range twice.
  for (const auto& entry : open_) {
    if (entry.second.name != open->name) continue;
    for (const Range& held : entry.second.locks) {
      uint64_t held_end = static_cast<uint64_t>(held.offset) + held.length;
      // Ends are exclusive: a lock at 0 of length 10 does not clash with one at 10.
      if (offset < held_end && held.offset < end) return false;
    }
  }
  open->locks.push_back({offset, length});
  return true;
}

bool MemoryPlatform::FileUnlock(FileHandle file, uint32_t offset,
                                uint32_t length) {
  OpenFile* open = Find(file);
  if (open == nullptr) return false;
  for (auto it = open->locks.begin(); it != open->locks.end(); ++it) {
    // Only the exact offset and length of an earlier lock match; part of a range cannot be
    // released.
    if (it->offset == offset && it->length == length) {
      open->locks.erase(it);
      return true;
    }
  }
  return false;
}

bool MemoryPlatform::LocalToday(LocalDate* date) {
  *date = {2024, 3, 5, 2};
  return true;
}

}  // namespace xdb::fuzz
