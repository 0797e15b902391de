// The free page list and page allocation: pages released by deletion and
// tag removal and taken again by splits and tag creation, every number on
// the list checked before it is used; and the checks and cache write-back
// that every change of an index file begins with.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "index/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Hands out and takes back pages of the index file selected in MdxState(). MdxChangeBegin and
// MdxChangeEnd bracket a change; in between, allocation takes the head of the free list once
// MdxFreeListVerify has walked it, or grows the file at next_block when the list is empty. The
// head and count live in IndexFile, while the link to the next free page sits in the header of
// each free page. Changes to these fields set header_changed, and the two calls that work through
// the page cache also write them at once under kMdxWriteThrough.
bool WriteThrough(const IndexFile& file) {
  return (file.flags & kMdxWriteThrough) != 0;
}

// Writes the free list's head and count (8 bytes at offset 36).
StatusCode WriteFreeList(const char* module, const IndexFile& file) {
  uint8_t bytes[kMdxFreeListSize];
  StoreU32(bytes, file.first_free_page);
  StoreU32(bytes + 4, file.free_page_count);
  StatusCode status = MdxFileWriteAt(kMdxHeaderFirstFree, bytes, sizeof(bytes));
  if (IsFailure(status)) return SysFail(module, __LINE__, status);
  return kOk;
}

// Before the file grows: a file longer than its next available block (a
// program that took pages and died before its counters were written, or
// another writer's file) has its next available block raised to the page
// bound at its end, so that the pages past the block, which a tag may
// still name, are never handed out again.
StatusCode RaiseToFileEnd(const char* module, IndexFile* file) {
  uint32_t size = file->length;
  if (!file->length_known) {
    StatusCode status = SysFileSize(file->file, &size);
    if (IsFailure(status)) return SysFail(module, __LINE__, status);
  }
  const uint32_t blocks = size >> kMdxBlockShift;
  if (blocks <= file->next_block || file->blocks_per_page < 1) return kOk;
  const uint32_t bpp = static_cast<uint32_t>(file->blocks_per_page);
  const uint64_t pages = (blocks - kMdxFirstPageBlock + bpp - 1) / bpp;
  const uint64_t raised = kMdxFirstPageBlock + pages * bpp;
  if (raised * kMdxBlockSize >= kMdxFileOffsetLimit) {
    return SysFail(module, __LINE__, kFilePointerRepositionFailed);
  }
  file->next_block = static_cast<uint32_t>(raised);
  file->header_changed = 1;
  return kOk;
}

// The next available block after the file grows by one page, or 0 when the
// file would pass the signed 32-bit limit.
uint32_t GrownNextBlock(const IndexFile& file) {
  // The sum and the product are taken in 64 bits, so neither wraps before the limit is tested.
  // Callers may then multiply the result by the block size in 32 bits.
  const uint64_t next = static_cast<uint64_t>(file.next_block) +
                        static_cast<uint64_t>(file.blocks_per_page);
  if (next * kMdxBlockSize >= kMdxFileOffsetLimit) return 0;
  return static_cast<uint32_t>(next);
}

}  // namespace

// Gives the smaller of two page counts, one from the file's length and one from its header.
// MdxFreeListVerify uses it as its step limit, so an inflated next_block cannot stretch the walk
// beyond what the file's length allows.
StatusCode MdxFilePages(const char* module, uint32_t* pages) {
  const IndexFile& file = *MdxState().file;
  *pages = 0;
  // Leaves the count at 0 and keeps the subtraction below from wrapping and the divisions from
  // dividing by zero.
  if (file.next_block <= kMdxFirstPageBlock || file.blocks_per_page < 1) return kOk;
  const uint32_t bpp = static_cast<uint32_t>(file.blocks_per_page);
  uint32_t size = 0;
  StatusCode status = SysFileSize(file.file, &size);
  if (IsFailure(status)) return SysFail(module, __LINE__, status);
  const uint64_t first = static_cast<uint64_t>(kMdxFirstPageBlock) * kMdxBlockSize;
  // With 1024-byte pages, 2500 bytes after the first page's start count as (2500 + 1023) / 1024 =
  // 3 pages: two whole and one cut short.
  const uint64_t page_size = static_cast<uint64_t>(bpp) * kMdxBlockSize;
  // Pages that the file's length holds, and one that it ends inside.
  const uint64_t by_length = size > first ? (size - first + page_size - 1) / page_size : 0;
  const uint64_t by_header = (file.next_block - kMdxFirstPageBlock) / bpp;
  *pages = static_cast<uint32_t>(by_length < by_header ? by_length : by_header);
  return kOk;
}

StatusCode MdxChangeBegin(const char* module, bool* locked) {
  *locked = false;
  IndexFile* file = MdxState().file;
  if (file->flags & kMdxReadOnly) return SysFail(module, __LINE__, kReadOnly);
  if (file->flags & kMdxShared) {
    // Another process may have changed the list since it was walked.
    file->free_list_checked = 0;
    if (file->lock_state != kMdxLockHeld) {
      if (!(file->flags & kMdxAutoLock)) {
        return SysFail(module, __LINE__, kMustLockFirst);
      }
      StatusCode status = MdxLock();
      if (IsFailure(status)) return SysFail(module, __LINE__, status);
      *locked = true;
    }
  }
  StatusCode status = MdxOpenMarkWrite(module);
  if (IsFailure(status)) {
    MdxChangeEnd(*locked, status);
    *locked = false;
    return status;
  }
  return kOk;
}

// Unlocks even when the change failed. The change's own failure is kept, and an unlock failure is
// reported only if the change succeeded.
StatusCode MdxChangeEnd(bool locked, StatusCode status) {
  if (locked) {
    StatusCode unlocked = MdxUnlock();
    if (IsFailure(unlocked) && !IsFailure(status)) status = unlocked;
  }
  return SysStatusSet(status);
}

// Page numbers are block numbers. If pages began at block 4 with 2 blocks each and next_block were
// 10, then 4, 6 and 8 would pass, 5 would fall between pages and 10 would lie past the end.
bool MdxPageNumberValid(const IndexFile& file, uint32_t page) {
  if (page < kMdxFirstPageBlock || file.blocks_per_page < 1) return false;
  const uint32_t bpp = static_cast<uint32_t>(file.blocks_per_page);
  if ((page - kMdxFirstPageBlock) % bpp != 0) return false;
  // Added in 64 bits: 0xFFFFFFE4 plus 32 would wrap to 4 in 32 bits and pass.
  return static_cast<uint64_t>(page) + bpp <= file.next_block;
}

// Copies the first length bytes of a page without loading it into the cache. A cached copy is
// preferred, since it may hold changes that have not reached the file.
StatusCode MdxPageRead(uint32_t page, uint8_t* buffer, uint32_t length) {
  const IndexFile& file = *MdxState().file;
  for (int16_t e = 0; e < file.buffers_in_use; ++e) {
    const PageBuffer& entry = file.cache[e];
    if (entry.page == page && (entry.state & kPageInUse)) {
      std::memcpy(buffer, entry.buffer, length);
      return kOk;
    }
  }
  uint32_t offset = 0;
  StatusCode status = MdxBlockOffset(page, length, &offset);
  if (IsFailure(status)) return status;
  return MdxFileReadAt(offset, buffer, length);
}

// Walks the list once and remembers success in free_list_checked. MdxChangeBegin clears that mark
// for a shared file, so the next allocation there walks the list again.
StatusCode MdxFreeListVerify(const char* module) {
  IndexFile* file = MdxState().file;
  if (file->free_list_checked) return kOk;
  // A sound list ends within as many steps as the file has pages; one that
  // does not, loops.
  uint32_t limit = 0;
  StatusCode counted = MdxFilePages(module, &limit);
  if (IsFailure(counted)) return counted;
  uint32_t steps = 0;
  for (uint32_t page = file->first_free_page; page != 0;) {
    // The number is checked before it is read. With a limit of 3, a page linked to itself passes
    // three times and fails on the fourth step.
    if (!MdxPageNumberValid(*file, page) || ++steps > limit) {
      return SysFail(module, __LINE__, kFileCorrupted);
    }
    uint8_t head[kMdxPageHeaderSize];
    StatusCode status = MdxPageRead(page, head, sizeof(head));
    if (IsFailure(status)) return SysFail(module, __LINE__, status);
    page = LoadU32(head + kMdxPageNextFree);
  }
  file->free_list_checked = 1;
  return kOk;
}

StatusCode MdxPageAllocate(uint32_t* page) {
  constexpr const char* kModule = kMdxAddModule;
  IndexState& state = MdxState();
  IndexFile* file = state.file;
  uint32_t taken = 0;
  if (file->first_free_page != 0) {
    StatusCode status = MdxFreeListVerify(kModule);
    if (IsFailure(status)) return status;
    taken = file->first_free_page;
    status = MdxPageGet(taken);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    file->first_free_page = LoadU32(state.views[0].buffer + kMdxPageNextFree);
    if (file->free_page_count > 0) --file->free_page_count;
    file->header_changed = 1;
    if (WriteThrough(*file)) {
      status = WriteFreeList(kModule, *file);
      if (IsFailure(status)) return status;
    }
  } else {
    StatusCode status = RaiseToFileEnd(kModule, file);
    if (IsFailure(status)) return status;
    const uint32_t next = GrownNextBlock(*file);
    if (next == 0) return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
    taken = file->next_block;
    // A page that starts at or past the file's end reads as zeros once the
    // file has grown over it.
    const bool past_end =
        file->length_known &&
        file->length <= static_cast<uint64_t>(taken) * kMdxBlockSize;
    status = SysFileTruncate(file->file, next * kMdxBlockSize);
    if (IsFailure(status)) {
      file->length_known = 0;
      return SysFail(kModule, __LINE__, status);
    }
    file->length = next * kMdxBlockSize;
    file->next_block = next;
    file->header_changed = 1;
    if (WriteThrough(*file)) {
      uint8_t bytes[4];
      StoreU32(bytes, next);
      status = MdxFileWriteAt(kMdxHeaderNextBlock, bytes, sizeof(bytes));
      if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    }
    status = past_end ? MdxPageGetPastEnd(taken) : MdxPageGet(taken);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  // The page now belongs to the tag that took it, whoever cached it before,
  // so that this tag's flush writes it.
  PageBuffer& entry = file->cache[0];
  entry.state |= kPageInUse | kPageChanged;
  entry.owner = static_cast<uint16_t>(state.tag_slot);
  std::memset(entry.buffer, 0, kMdxPageHeaderSize);
  *page = taken;
  return kOk;
}

StatusCode MdxPageRelease(uint32_t page) {
  constexpr const char* kModule = kMdxDeleteModule;
  IndexState& state = MdxState();
  IndexFile* file = state.file;
  StatusCode status = MdxPageGet(page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // The link is put into the page before the head changes, so a failure up to here leaves head and
  // count untouched. Releasing 8 and then 12 makes 12 the head with a link to 8, and 12 is taken
  // again first.
  StoreU32(state.views[0].buffer + kMdxPageNextFree, file->first_free_page);
  status = MdxPagePut(page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  file->first_free_page = page;
  ++file->free_page_count;
  file->header_changed = 1;
  if (WriteThrough(*file)) return WriteFreeList(kModule, *file);
  return kOk;
}

StatusCode MdxFileAllocate(const char* module, uint32_t* page) {
  IndexFile* file = MdxState().file;
  if (file->first_free_page != 0) {
    StatusCode status = MdxFreeListVerify(module);
    if (IsFailure(status)) return status;
    const uint32_t taken = file->first_free_page;
    uint8_t head[kMdxPageHeaderSize];
    status = MdxPageRead(taken, head, sizeof(head));
    if (IsFailure(status)) return SysFail(module, __LINE__, status);
    file->first_free_page = LoadU32(head + kMdxPageNextFree);
    if (file->free_page_count > 0) --file->free_page_count;
    file->header_changed = 1;
    *page = taken;
    return kOk;
  }
  StatusCode status = RaiseToFileEnd(module, file);
  if (IsFailure(status)) return status;
  const uint32_t next = GrownNextBlock(*file);
  if (next == 0) return SysFail(module, __LINE__, kFilePointerRepositionFailed);
  *page = file->next_block;
  file->next_block = next;
  file->header_changed = 1;
  return kOk;
}

// Flushes every open tag of the file before any cache entry is dropped, so a failed flush returns
// with nothing dropped by this call.
StatusCode MdxCacheWriteBackAll(const char* module) {
  IndexState& state = MdxState();
  const int32_t handle = state.file_handle;
  IndexFile* file = state.file;
  StatusCode status = kOk;
  for (int32_t slot = 1; slot < kMdxTagSlots; ++slot) {
    if (file->tags[slot] == nullptr) continue;
    // MdxTagFlush takes no argument and works on the selected tag, so each slot is selected in
    // turn.
    status = MdxSelectTag(MdxTagHandle(slot, handle));
    if (!IsFailure(status)) status = MdxTagFlush();
    if (IsFailure(status)) break;
  }
  // Selects the file again after the loop has moved the selection from tag to tag, also when a
  // flush failed. The flush failure is reported ahead of one from this call.
  StatusCode selected = MdxSelectFile(handle);
  if (IsFailure(status)) return SysFail(module, __LINE__, status);
  if (IsFailure(selected)) return SysFail(module, __LINE__, selected);
  for (int32_t slot = 1; slot < kMdxTagSlots; ++slot) {
    if (file->tags[slot] != nullptr) {
      MdxCacheDropOwner(static_cast<uint16_t>(slot));
    }
  }
  // Entries that belong to no tag are not reached by the slot loop and are dropped separately.
  MdxCacheDropOwner(kMdxNoOwner);
  return kOk;
}

}  // namespace xdb
