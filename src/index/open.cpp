// Opening and closing index files, selecting the current file and tag, the
// file's lock and counters, and file access at 64-bit checked offsets: the
// engine module MOPEN (tags and the page cache are in tag_open.cpp and
// page_cache.cpp).
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Opens, checks, locks and closes an index file, and does its reads and writes through one shared
// IndexState. MdxSelectFile and MdxSelectTag turn handles into the current file and tag, and the
// functions without a handle argument work on that selection, so a select or an open must come
// first. MdxOpen allocates a slot, reads the header into an IndexFile and gets a page cache;
// MdxClose closes the tags, writes changed pages, then the header, and only then unlocks and
// frees. For a shared file the counters in memory can go stale, so MdxLock reads them again once
// the lock is held.
constexpr char kModule[] = "C_ALL\\MOPEN";

// Open mode bits as the file layer takes them.
constexpr int32_t kFileOpenBits = kMdxOpenReadOnly | kMdxOpenShared;

// Auto-lock implies flushing and sharing, and a read-only open then drops the auto-lock bit alone.
// Auto-lock with read-only thus becomes read-only, shared and write-flush.
int32_t NormalisedMode(int32_t mode) {
  if (mode & kMdxOpenAutoLock) {
    mode |= kMdxOpenWriteFlush | kMdxOpenShared;
    if (mode & kMdxOpenReadOnly) mode &= ~kMdxOpenAutoLock;
  }
  return mode;
}

// Checks the first 48 header bytes in the order a reader must.
StatusCode HeaderCheck(const uint8_t* header) {
  if (header[kMdxHeaderVersion] != kMdxIndexVersion) return kInvalidVersion;
  const uint8_t month = header[kMdxHeaderMonth];
  const uint8_t day = header[kMdxHeaderDay];
  if (month < 1 || month > 12 || day < 1 || day > 31) {
    return kLastChangeDateError;
  }
  // Taken as signed, so a stored value of 0x8000 or more turns negative and fails the lower bound.
  const int16_t blocks =
      static_cast<int16_t>(LoadU16(header + kMdxHeaderBlocksPerPage));
  if (blocks < kMdxBlocksPerPageMin || blocks > kMdxBlocksPerPageMax) {
    return kInvalidBlockSize;
  }
  // The page size is stored next to the block count it follows from, so the two must agree. The
  // range check above makes the cast to unsigned harmless.
  if (LoadU16(header + kMdxHeaderPageSize) !=
      static_cast<uint32_t>(blocks) * kMdxBlockSize) {
    return kInvalidPageOffsetAdder;
  }
  if (header[kMdxHeaderMaxEntries] != kMdxMaxTagEntries) {
    return kInvalidMaxTagElements;
  }
  if (header[kMdxHeaderEntryLength] != kMdxTagEntryLength) {
    return kBadTagElementLength;
  }
  // The signed comparison also refuses block numbers of 2^31 and above, which turn negative.
  if (static_cast<int32_t>(LoadU32(header + kMdxHeaderNextBlock)) <
      static_cast<int32_t>(kMdxFirstPageBlock)) {
    return kHeaderLengthError;
  }
  // A count of 0 is valid, a file without tags. A stored 0xFFFF reads as -1 and is refused.
  const int16_t tags = static_cast<int16_t>(LoadU16(header + kMdxHeaderTagsInUse));
  if (tags < 0 || tags > kMdxMaxTags) return kInvalidTagCount;
  return kOk;
}

// Opens the file into index and checks and takes its header.
StatusCode OpenFile(IndexFile* index, const char16_t* name, int32_t mode) {
  // A mode with no kind bits is accepted like one that asks for a multiple index; another kind is
  // refused before the file is touched.
  if ((mode & kMdxOpenKindMask) != 0 &&
      (mode & kMdxOpenKindMask) != kMdxKindMultiple) {
    return SysFail(kModule, __LINE__, kInvalidVersion);
  }
  uint32_t control = 0;
  FileHandle file = kInvalidFile;
  StatusCode status = SysFileOpen(&file, name, mode & kFileOpenBits, &control);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  index->file = file;
  // The flags come from what the file layer reports, not from the mode asked for, so later tests
  // of read-only and shared follow the actual open.
  index->flags = control & (kMdxReadOnly | kMdxShared);
  // Write-flush sets the write-through flag and also flushes after each write; plain
  // write-through, below, sets the flag alone.
  if (mode & kMdxOpenWriteFlush) {
    index->flags |= kMdxWriteThrough;
    index->flush_after_write = 1;
  }
  if (mode & kMdxOpenWriteThrough) index->flags |= kMdxWriteThrough;
  // Auto-lock takes effect only if the file really was opened shared. The reload flag marks the
  // counters as possibly stale until MdxLock has read them again.
  if (index->flags & kMdxShared) {
    if (mode & kMdxOpenAutoLock) index->flags |= kMdxAutoLock;
    index->flags |= kMdxReload;
  }

  uint8_t header[kMdxHeaderReadSize];
  // MdxFileReadAt reads from the current file, so the caller must have made index current and
  // index->file must be set by now.
  status = MdxFileReadAt(0, header, sizeof(header));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = HeaderCheck(header);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  index->blocks_per_page =
      static_cast<int16_t>(LoadU16(header + kMdxHeaderBlocksPerPage));
  index->page_size = static_cast<int16_t>(LoadU16(header + kMdxHeaderPageSize));
  index->production = header[kMdxHeaderProduction];
  index->next_block = LoadU32(header + kMdxHeaderNextBlock);
  index->tags_in_use =
      static_cast<int16_t>(LoadU16(header + kMdxHeaderTagsInUse));
  index->first_free_page = LoadU32(header + kMdxHeaderFirstFree);
  index->free_page_count = LoadU32(header + kMdxHeaderFreeCount);
  // Kept for the life of the handle: it decides whether MdxOpenMarkWrite needs to write the mark
  // and whether the close may clear it.
  index->found_unclean = header[kMdxHeaderOpenMark] != kMdxOpenMarkClear;
  for (IndexTag*& tag : index->tags) tag = nullptr;
  index->buffers_wanted = (index->flags & kMdxWriteThrough)
                              ? kMdxBuffersWriteThrough
                              : kMdxBuffersBuffered;
  status = MdxCacheAlloc();
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

// Works on an index whose cache was never allocated, as after a failed open. The counts are reset
// with the pointer, so a second call finds no buffers to free.
void CacheFree(IndexFile* index) {
  if (index->cache != nullptr) {
    for (int32_t i = 0; i < index->buffers_allocated; ++i) {
      SysFree(index->cache[i].buffer);
    }
  }
  SysFree(index->cache);
  index->cache = nullptr;
  index->buffers_allocated = 0;
  index->buffers_in_use = 0;
}

// The engine no longer has a current file, tag or page views: the file they
// named is going away.
void ForgetCurrentFile() {
  IndexState& state = MdxState();
  state.file = nullptr;
  state.tag = nullptr;
  state.tag_slot = 0;
  // The views are reset with the rest, because the page buffers and tags of the file are freed
  // around this call.
  for (PageView& view : state.views) view = PageView{};
}

// Writes every changed page still cached, whichever tag fetched it.
StatusCode CacheWriteAll(IndexFile* index) {
  StatusCode result = kOk;
  for (int32_t i = 0; i < index->buffers_in_use; ++i) {
    PageBuffer& entry = index->cache[i];
    // The changed bit is cleared only after a successful write, so a page that fails stays marked
    // and a repeated close tries it again.
    if (!(entry.state & kPageChanged)) continue;
    uint32_t offset = 0;
    StatusCode status = MdxBlockOffset(
        entry.page, static_cast<uint16_t>(index->page_size), &offset);
    if (!IsFailure(status)) {
      status = MdxFileWriteAt(offset, entry.buffer,
                              static_cast<uint16_t>(index->page_size));
    }
    if (IsFailure(status)) {
      SysTrace(kModule, __LINE__, status);
      // The first failure is the one returned, but the loop goes on so that as many pages as
      // possible reach the file.
      if (!IsFailure(result)) result = status;
      continue;
    }
    entry.state = static_cast<uint8_t>(entry.state & ~kPageChanged);
  }
  return result;
}

}  // namespace

IndexState g_mdx_state;

StatusCode MdxSelectFile(int32_t handle) {
  IndexState& state = MdxState();
  void* block = SysSlotBlock(handle, kSlotIndex);
  // The tag selection is dropped even when the handle turns out to be invalid, while the current
  // file is replaced only by a valid one.
  state.tag = nullptr;
  state.tag_slot = 0;
  if (block == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  state.file = static_cast<IndexFile*>(block);
  state.file_handle = handle;
  return SysStatusSet(kOk);
}

StatusCode MdxSelectTag(int32_t tag_handle) {
  StatusCode status = MdxSelectFile(MdxTagHandleIndex(tag_handle));
  if (IsFailure(status)) return status;
  const int32_t slot = MdxTagHandleSlot(tag_handle);
  IndexState& state = MdxState();
  // Slots count from 1 to kMdxMaxTags. The range is tested first because the slot comes from the
  // caller's handle and indexes the array. On failure the file stays selected, without a tag.
  if (slot < 1 || slot > kMdxMaxTags || state.file->tags[slot] == nullptr) {
    return SysFail(kModule, __LINE__, kInvalidTagHandle);
  }
  state.tag = state.file->tags[slot];
  state.tag_slot = slot;
  return SysStatusSet(kOk);
}

StatusCode MdxBlockOffset(uint32_t block, uint32_t length, uint32_t* offset) {
  // Shifted and added in 64 bits, since a large block number would wrap in 32 bits and pass the
  // limit check with a wrong, low offset. On failure *offset is left as it was.
  const uint64_t start = static_cast<uint64_t>(block) << kMdxBlockShift;
  if (start + length > kMdxFileOffsetLimit) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  *offset = static_cast<uint32_t>(start);
  return kOk;
}

StatusCode MdxFileReadAt(uint32_t offset, void* buffer, uint32_t length) {
  IndexFile* index = MdxState().file;
  StatusCode status = SysFileSeek(index->file, offset);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = SysFileRead(index->file, buffer, length);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

StatusCode MdxFileWriteAt(uint32_t offset, const void* buffer,
                          uint32_t length) {
  IndexFile* index = MdxState().file;
  StatusCode status = SysFileSeek(index->file, offset);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = SysFileWrite(index->file, buffer, length, index->flush_after_write);
  // A failed write may have put part of its data in the file, so the length kept here can no
  // longer be relied on.
  if (IsFailure(status)) index->length_known = 0;
  // The end is computed in 64 bits to avoid wrapping. The length only grows: a write of 100 bytes
  // at 1000 makes a length of 1050 into 1100 but leaves 5000 alone.
  const uint64_t end = static_cast<uint64_t>(offset) + length;
  if (!IsFailure(status) && end > index->length) {
    index->length = static_cast<uint32_t>(end);
  }
  if (IsFailure(status)) {
    // A write that failed may still sit in the system's buffers.
    SysFileFlush(index->file);
    return SysFail(kModule, __LINE__, status);
  }
  return kOk;
}

namespace {

void CountersStore(const IndexFile& index, uint8_t* counters) {
  // The whole area is zeroed first, so bytes no field covers go to the file as zeros, not as
  // leftovers from the stack.
  std::memset(counters, 0, kMdxCountersSize);
  StoreU16(counters + kMdxCountersTags, static_cast<uint16_t>(index.tags_in_use));
  StoreU32(counters + kMdxCountersNextBlock, index.next_block);
  StoreU32(counters + kMdxCountersFirstFree, index.first_free_page);
  StoreU32(counters + kMdxCountersFreeCount, index.free_page_count);
}

// The last header write of a close: the counters when they changed, with
// the open mark cleared before them in the same write when it was set, for
// a file whose every changed page is written. A file found marked keeps
// its mark until it is rebuilt.
StatusCode CloseHeaderWrite(IndexFile* index) {
  // Both conditions matter: open_mark says this handle has the mark set, and found_unclean says
  // the file was already marked at open.
  const bool clear_mark = index->open_mark && !index->found_unclean;
  // Byte 0 is the cleared mark and the counters follow it, matching their order in the header. The
  // same array thus serves for the mark alone, the counters alone or both in one write.
  uint8_t bytes[1 + kMdxCountersSize] = {kMdxOpenMarkClear};
  StatusCode status = kOk;
  if (index->header_changed) {
    CountersStore(*index, bytes + 1);
    status = clear_mark ? MdxFileWriteAt(kMdxHeaderOpenMark, bytes, sizeof(bytes))
                        : MdxFileWriteAt(kMdxCounters, bytes + 1, kMdxCountersSize);
  } else if (clear_mark) {
    status = MdxFileWriteAt(kMdxHeaderOpenMark, bytes, 1);
  }
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // With both flags cleared, a close repeated after a later step failed does not write the header
  // again.
  index->header_changed = 0;
  index->open_mark = 0;
  return kOk;
}

}  // namespace

// Writes the counters of the current file at once and leaves header_changed as it is, so the close
// still writes them.
StatusCode MdxCountersWrite() {
  IndexFile* index = MdxState().file;
  uint8_t counters[kMdxCountersSize];
  CountersStore(*index, counters);
  StatusCode status = MdxFileWriteAt(kMdxCounters, counters, sizeof(counters));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

// Marks the current file as open for change. The caller passes its own module name, so a failure
// is reported under that module.
StatusCode MdxOpenMarkWrite(const char* module) {
  IndexFile* index = MdxState().file;
  if (index->flags & kMdxReadOnly) return SysFail(module, __LINE__, kReadOnly);
  // Another program sharing the file may have cleared it at its close.
  const bool shared = (index->flags & kMdxShared) != 0;
  // An unshared file needs the mark written once per handle. A shared one gets it on each call.
  if (index->open_mark && !shared) return kOk;
  // An unshared file found marked still carries the mark on disk, so the write is skipped and only
  // open_mark is set.
  if (!index->found_unclean || shared) {
    const uint8_t mark = kMdxOpenMarkSet;
    StatusCode status = MdxFileWriteAt(kMdxHeaderOpenMark, &mark, 1);
    if (IsFailure(status)) return SysFail(module, __LINE__, status);
  }
  index->open_mark = 1;
  return kOk;
}

StatusCode MdxOpenMark(int32_t handle) {
  StatusCode status = MdxSelectFile(handle);
  if (IsFailure(status)) return status;
  status = MdxOpenMarkWrite(kModule);
  if (IsFailure(status)) return status;
  return SysStatusSet(kOk);
}

// Looks the handle up without selecting it, so the current file and tag stay as they are. An
// invalid handle gives false.
bool MdxFoundUnclean(int32_t handle) {
  const auto* index =
      static_cast<const IndexFile*>(SysSlotBlock(handle, kSlotIndex));
  return index != nullptr && index->found_unclean;
}

StatusCode MdxOpen(int32_t* handle, const char16_t* name, int32_t mode) {
  if (handle == nullptr || name == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  SysCloseRegister(kSlotIndex, MdxClose, MdxDiscard);
  int32_t slot = -1;
  IndexFile* index = nullptr;
  StatusCode status = SysSlotAllocOf(&slot, kSlotIndex, &index);
  if (IsFailure(status)) {
    *handle = -1;
    return SysFail(kModule, __LINE__, status);
  }
  // The new file becomes current before OpenFile runs, because the header read goes through the
  // current file.
  IndexState& state = MdxState();
  state.file = index;
  state.file_handle = slot;
  state.tag = nullptr;
  state.tag_slot = 0;
  // Set before OpenFile so that the cleanup below can tell whether there is a file handle to
  // close.
  index->file = kInvalidFile;
  status = OpenFile(index, name, NormalisedMode(mode));
  uint32_t size = 0;
  if (!IsFailure(status)) status = SysFileSize(index->file, &size);
  // Undoes whatever was reached, in order: file handle, cache, selection, slot. The caller gets -1
  // as the handle.
  if (IsFailure(status)) {
    if (index->file != kInvalidFile) SysHandleClose(index->file);
    CacheFree(index);
    state.file = nullptr;
    SysSlotRelease(slot);
    *handle = -1;
    return SysFail(kModule, __LINE__, status);
  }
  *handle = slot;
  index->length = size;
  // Other programs can extend a shared file, so its length is taken as known only for an unshared
  // one.
  index->length_known = (index->flags & kMdxShared) ? 0 : 1;
  // Counts a partly filled block, and the header's next block caps the result. With next_block 10,
  // a file of 7 blocks and 100 bytes gives 8; one of exactly 10 blocks gives 11, cut to 10.
  const uint32_t size_blocks = (size >> kMdxBlockShift) + 1;
  index->opened_blocks =
      size_blocks < index->next_block ? size_blocks : index->next_block;
  index->opened_next_block = index->next_block;
  const uint64_t expected = static_cast<uint64_t>(index->next_block)
                            << kMdxBlockShift;
  // One byte beyond the expected end is accepted too. With another length the file still stays
  // open and *handle is valid, so the caller can go on and has to close it.
  if (size != expected && size != expected + 1) {
    return SysStatusSet(kFileLengthIncorrect);
  }
  return SysStatusSet(kOk);
}

// Each failure returns before the slot is released, so the handle stays valid and the close can be
// called again. A successful close also clears the engine's current file and tag.
StatusCode MdxClose(int32_t handle) {
  StatusCode status = MdxSelectFile(handle);
  if (IsFailure(status)) return status;
  IndexFile* index = MdxState().file;
  if (index->header_changed && (index->flags & kMdxShared) &&
      index->lock_state != kMdxLockHeld) {
    status = MdxLock();
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  // Every slot, whatever the tags-in-use count says now.
  for (int32_t slot = 1; slot <= kMdxMaxTags; ++slot) {
    if (index->tags[slot] == nullptr) continue;
    status = MdxTagClose(MdxTagHandle(slot, handle));
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    // Closing a tag may change the selection, and the page and header writes below need this file
    // to be the current one.
    MdxSelectFile(handle);
  }
  status = CacheWriteAll(index);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // The header comes after the pages: clearing the open mark earlier would show the file as
  // cleanly closed while changed pages were still unwritten.
  status = CloseHeaderWrite(index);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // The lock is given up only after the last write, so other programs do not read counters ahead
  // of the pages they describe.
  if (index->lock_state == kMdxLockHeld) {
    status = MdxUnlock();
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  status = SysHandleClose(index->file);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  CacheFree(index);
  ForgetCurrentFile();
  SysSlotRelease(handle);
  return SysStatusSet(kOk);
}

// Frees everything without writing cached pages or the header here, and ignores a handle with no
// block. An open mark already in the file is not cleared, so a later open can see that the file
// was not closed properly.
void MdxDiscard(int32_t handle) {
  auto* index = static_cast<IndexFile*>(SysSlotBlock(handle, kSlotIndex));
  if (index == nullptr) return;
  MdxTagFreeAll(index);
  CacheFree(index);
  if (index->file != kInvalidFile) SysHandleClose(index->file);
  ForgetCurrentFile();
  SysSlotRelease(handle);
}

StatusCode MdxLock() {
  IndexFile* index = MdxState().file;
  index->lock_state = 0;
  StatusCode status =
      SysLock(index->file, kLockRange, kMdxIndexLockOffset, kMdxIndexLockLength);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Recorded before the reload, so if that fails the lock still counts as held and MdxUnlock or
  // MdxClose can release it.
  index->lock_state = kMdxLockHeld;
  status = MdxHeaderReload();
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Cleared only after a successful reload; on failure the counters stay marked as stale.
  index->flags &= ~kMdxReload;
  return SysStatusSet(kOk);
}

StatusCode MdxUnlock() {
  IndexFile* index = MdxState().file;
  if (index->lock_state == kMdxLockHeld) {
    StatusCode status = SysLock(index->file, kUnlockRange, kMdxIndexLockOffset,
                                kMdxIndexLockLength);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    index->lock_state = 0;
  }
  // Without the lock others may change the header, so the counters are marked stale again. This
  // happens even when no lock was held.
  if (index->flags & kMdxShared) index->flags |= kMdxReload;
  return SysStatusSet(kOk);
}

StatusCode MdxHeaderReload() {
  IndexState& state = MdxState();
  IndexFile* index = state.file;
  uint8_t counters[kMdxCountersSize];
  StatusCode status = MdxFileReadAt(kMdxCounters, counters, sizeof(counters));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const int16_t tags =
      static_cast<int16_t>(LoadU16(counters + kMdxCountersTags));
  const uint32_t next = LoadU32(counters + kMdxCountersNextBlock);
  // Both values are checked before any counter is stored, so a bad header leaves the counters in
  // memory unchanged.
  if (tags < 0 || tags > kMdxMaxTags) {
    return SysFail(kModule, __LINE__, kInvalidTagCount);
  }
  if (static_cast<int32_t>(next) < static_cast<int32_t>(kMdxFirstPageBlock)) {
    return SysFail(kModule, __LINE__, kHeaderLengthError);
  }
  index->tags_in_use = tags;
  index->next_block = next;
  index->first_free_page = LoadU32(counters + kMdxCountersFirstFree);
  index->free_page_count = LoadU32(counters + kMdxCountersFreeCount);
  // Another program may have given the tag a new root, so the root is read again too, but only for
  // the selected tag. The counters above are already replaced if this part fails.
  if (state.tag != nullptr) {
    uint32_t offset = 0;
    status = MdxBlockOffset(state.tag->header_page, kMdxItemPointerSize, &offset);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    uint8_t root[4];
    status = MdxFileReadAt(offset + kMdxTagRoot, root, sizeof(root));
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    state.tag->root_page = LoadU32(root);
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
