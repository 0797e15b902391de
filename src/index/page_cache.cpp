// The page cache of an index file: a small array of page buffers in most
// recently used order, the three page views, marking pages changed and
// writing them back. Part of the engine module MOPEN.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Keeps pages of the selected index file in a fixed array whose first buffers_in_use entries run
// from most to least recently used. File, tag and views come from MdxState(), so a caller selects
// a file or tag first. PageFetch finds or loads a page, evicting the last entry if the array is
// full, moves it to the front and shows it in view 0. The caller changes bytes through the view
// and then calls MdxPagePut, which marks the page or writes it at once. Marked pages reach the
// file on eviction or through MdxTagFlush.
constexpr char kModule[] = "C_ALL\\MOPEN";

uint32_t PageBytes(const IndexFile& index) {
  return static_cast<uint16_t>(index.page_size);
}

// Moves cache entry from to position to, shifting the entries between.
void EntryMove(PageBuffer* cache, int32_t from, int32_t to) {
  // Saved first, because the shift overwrites one end: moving 3 to 0 turns A B C D into D A B C.
  // Buffer pointers travel with their entries, so no page bytes are copied.
  const PageBuffer moved = cache[from];
  if (from > to) {
    std::memmove(cache + to + 1, cache + to,
                 static_cast<size_t>(from - to) * sizeof(PageBuffer));
  } else if (from < to) {
    std::memmove(cache + from, cache + from + 1,
                 static_cast<size_t>(to - from) * sizeof(PageBuffer));
  }
  cache[to] = moved;
}

// Empties the in-use entry i and moves it behind the entries in use.
void EntryDrop(IndexFile* index, int32_t i) {
  // Nothing is written here, so a change still marked is lost. The entry keeps its buffer for
  // reuse, and after EntryMove this reference may name a different entry.
  PageBuffer& entry = index->cache[i];
  entry.page = 0;
  entry.owner = kMdxNoOwner;
  entry.state = 0;
  EntryMove(index->cache, i, index->buffers_in_use - 1);
  --index->buffers_in_use;
}

// Leaves kPageChanged as it is; callers clear it once the write has succeeded.
StatusCode EntryWrite(const PageBuffer& entry) {
  const IndexFile& index = *MdxState().file;
  uint32_t offset = 0;
  StatusCode status = MdxBlockOffset(entry.page, PageBytes(index), &offset);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = MdxFileWriteAt(offset, entry.buffer, PageBytes(index));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

// Looks only at entries in use, since those behind them hold no valid page.
int32_t EntryFind(const IndexFile& index, uint32_t page) {
  for (int32_t i = 0; i < index.buffers_in_use; ++i) {
    if (index.cache[i].page == page) return i;
  }
  return -1;
}

bool PageInFile(const IndexFile& index, uint32_t page) {
  return page >= kMdxFirstPageBlock && page < index.next_block;
}

// Shows cache entry k (one the file has) in view k.
void ViewShow(IndexState& state, int32_t k) {
  PageBuffer& entry = state.file->cache[k];
  PageView& view = state.views[k];
  view.page = entry.page;
  view.item_offsets = state.tag != nullptr ? state.tag->item_offsets : nullptr;
  view.buffer = entry.buffer;
  // Points at array position k, while view.buffer follows the page. After an EntryMove the two may
  // belong to different pages, so the view must be shown again.
  view.state = &entry.state;
}

}  // namespace

StatusCode MdxCacheAlloc() {
  IndexFile* index = MdxState().file;
  PageBuffer* cache = nullptr;
  StatusCode status =
      SysAllocOf(&cache, static_cast<uint32_t>(index->buffers_wanted));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Set before the buffers are allocated, so that after a failure the array and the buffers
  // counted so far can still be reached from the index.
  index->cache = cache;
  index->buffers_allocated = 0;
  index->buffers_in_use = 0;
  for (int32_t i = 0; i < index->buffers_wanted; ++i) {
    uint8_t* buffer = nullptr;
    // Running out of memory only makes the cache smaller: if 10 are wanted and the sixth fails,
    // five remain, and the minimum below decides whether that will do.
    if (IsFailure(SysAllocOf(&buffer, PageBytes(*index)))) break;
    cache[i].buffer = buffer;
    cache[i].owner = kMdxNoOwner;
    ++index->buffers_allocated;
  }
  if (index->buffers_allocated < kMdxBuffersMin) {
    return SysFail(kModule, __LINE__, kMemoryAllocationError);
  }
  return SysStatusSet(kOk);
}

void MdxCacheDropOwner(uint16_t slot) {
  IndexFile* index = MdxState().file;
  // Runs backwards because EntryDrop shifts later entries down. Going forwards, dropping entry 1
  // would move entry 2 into its place and skip it.
  for (int32_t i = index->buffers_in_use - 1; i >= 0; --i) {
    if (index->cache[i].owner == slot) EntryDrop(index, i);
  }
}

namespace {

// MdxPageGet; with past_end the page lies wholly past the file's end, reads
// as zeros and is not read.
StatusCode PageFetch(uint32_t page, bool past_end) {
  IndexState& state = MdxState();
  IndexFile* index = state.file;
  if (!PageInFile(*index, page)) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  int32_t found = EntryFind(*index, page);
  if (found < 0) {
    // A cached page was in reach of the file's offsets when it was read.
    uint32_t offset = 0;
    // Worked out before an entry is chosen, so a page beyond the file's offsets does not evict
    // another.
    StatusCode status = MdxBlockOffset(page, PageBytes(*index), &offset);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    const bool free_entry = index->buffers_in_use < index->buffers_allocated;
    const int32_t victim =
        free_entry ? index->buffers_in_use : index->buffers_allocated - 1;
    PageBuffer& entry = index->cache[victim];
    if (entry.state & kPageChanged) {
      // A failed write-back keeps the page cached and changed.
      status = EntryWrite(entry);
      if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
      entry.state = static_cast<uint8_t>(entry.state & ~kPageChanged);
    }
    if (!free_entry) {
      // The entry gives up its page before the read, so that a failed read
      // leaves no entry claiming either page.
      EntryDrop(index, victim);
    }
    // Equals victim in both cases: with 10 entries full, victim is 9 and EntryDrop lowers the
    // count to 9.
    const int32_t slot = index->buffers_in_use;
    PageBuffer& fresh = index->cache[slot];
    if (past_end) {
      std::memset(fresh.buffer, 0, PageBytes(*index));
    } else {
      status = MdxFileReadAt(offset, fresh.buffer, PageBytes(*index));
      if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    }
    fresh.page = page;
    // Set only on loading. A page found in the cache keeps its owner even when another tag is
    // current.
    fresh.owner = static_cast<uint16_t>(state.tag_slot != 0 ? state.tag_slot
                                                            : kMdxNoOwner);
    fresh.state = kPageInUse;
    // Counted only now, so a failed read above leaves the entry outside those in use.
    ++index->buffers_in_use;
    found = slot;
  }
  if (found > 0) EntryMove(index->cache, found, 0);
  ViewShow(state, 0);
  return SysStatusSet(kOk);
}

}  // namespace

StatusCode MdxPageGet(uint32_t page) { return PageFetch(page, false); }

// The page must still be below next_block, so that counter has to be raised before this call.
StatusCode MdxPageGetPastEnd(uint32_t page) { return PageFetch(page, true); }

void MdxPageView(int16_t k) {
  IndexState& state = MdxState();
  if (k < 0 || k >= kMdxViews) return;
  IndexFile* index = state.file;
  // A position without a buffer gives an empty view. One with a buffer that is not in use is still
  // shown.
  if (index == nullptr || k >= index->buffers_allocated) {
    state.views[k] = PageView{};
    return;
  }
  ViewShow(state, k);
}

// The page must be cached, but need not be at the front, and its place in the order stays the
// same.
StatusCode MdxPagePut(uint32_t page) {
  IndexState& state = MdxState();
  IndexFile* index = state.file;
  if (index->flags & kMdxReadOnly) return SysFail(kModule, __LINE__, kReadOnly);
  if (!PageInFile(*index, page)) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  if (index->buffers_in_use == 0) {
    return SysFail(kModule, __LINE__, kNoIndexPagesLoaded);
  }
  const int32_t i = EntryFind(*index, page);
  if (i < 0) return SysFail(kModule, __LINE__, kIndexPageNotLoaded);
  PageBuffer& entry = index->cache[i];
  if (!(index->flags & kMdxWriteThrough)) {
    entry.state |= kPageChanged;
    // MdxTagFlush returns early unless this is set.
    if (state.tag != nullptr) state.tag->changed = 1;
    index->header_changed = 1;
    return SysStatusSet(kOk);
  }
  StatusCode status = EntryWrite(entry);
  if (IsFailure(status)) {
    // Kept changed, so that a later flush or close tries again.
    entry.state |= kPageChanged;
    return SysFail(kModule, __LINE__, status);
  }
  // Without the lock another process may change the page, so the copy is dropped and must be
  // fetched again before further use.
  if ((index->flags & kMdxShared) && index->lock_state != kMdxLockHeld) {
    EntryDrop(index, i);
  } else {
    entry.state = kPageInUse;
  }
  return SysStatusSet(kOk);
}

StatusCode MdxTagFlush() {
  IndexState& state = MdxState();
  IndexFile* index = state.file;
  IndexTag* tag = state.tag;
  if (tag == nullptr || !tag->changed) return SysStatusSet(kOk);
  bool locked_here = false;
  if ((index->flags & kMdxShared) && index->lock_state != kMdxLockHeld) {
    StatusCode status = MdxLock();
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    locked_here = true;
  }
  // Failures are collected here instead of returned, so that a lock taken above is released on
  // every path below.
  StatusCode result = kOk;
  for (int32_t i = 0; i < index->buffers_in_use; ++i) {
    PageBuffer& entry = index->cache[i];
    if (entry.owner != state.tag_slot || !(entry.state & kPageChanged)) {
      continue;
    }
    StatusCode status = EntryWrite(entry);
    if (IsFailure(status)) {
      result = status;
      break;
    }
    entry.state = static_cast<uint8_t>(entry.state & ~kPageChanged);
  }
  if (!IsFailure(result)) {
    uint32_t offset = 0;
    uint8_t root[kMdxItemPointerSize];
    // The root follows the pages, so a failed page write leaves the old root in the file.
    StoreU32(root, tag->root_page);
    result = MdxBlockOffset(tag->header_page, sizeof(root), &offset);
    if (!IsFailure(result)) {
      result = MdxFileWriteAt(offset + kMdxTagRoot, root, sizeof(root));
    }
  }
  // After a failure the tag stays changed, and the next flush goes on with the pages still marked.
  if (!IsFailure(result)) tag->changed = 0;
  if (locked_here) {
    StatusCode status = MdxUnlock();
    if (!IsFailure(result)) result = status;
  }
  if (IsFailure(result)) return SysFail(kModule, __LINE__, result);
  return SysStatusSet(kOk);
}

StatusCode MdxTagForgetPages() {
  IndexState& state = MdxState();
  IndexFile* index = state.file;
  const uint32_t both = kMdxShared | kMdxWriteThrough;
  // Both flags are needed: a file that is only shared keeps its pages.
  if (index == nullptr || (index->flags & both) != both) return kOk;
  if (state.tag != nullptr) {
    // The position goes together with the pages it was found in.
    state.tag->level = -1;
    MdxCacheDropOwner(static_cast<uint16_t>(state.tag_slot));
  }
  return kOk;
}

}  // namespace xdb
