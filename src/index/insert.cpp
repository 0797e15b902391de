// Key insertion: the place found by the tree search, the item put into its
// leaf, full pages split with a separator carried up the path, and a new
// root when the old one splits: the engine module MKADD.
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

constexpr const char* kModule = kMdxAddModule;

// The largest page and item, for the split's work area.
constexpr uint32_t kPageMax = kMdxBlocksPerPageMax * kMdxBlockSize;
constexpr uint32_t kItemMax = kMdxKeyMax + 8;

uint32_t ItemLength(const IndexTag& tag) {
  return static_cast<uint32_t>(tag.item_length);
}

// True when the root would split and the path stack has no room for
// another level: every page on the path is full.
StatusCode RootSplitRefused(bool* refused) {
  IndexTag& tag = *MdxState().tag;
  *refused = false;
  if (tag.level + 1 < tag.max_depth) return kOk;
  for (int16_t level = tag.level; level >= 0; --level) {
    StatusCode status = MdxPageGet(tag.path[level].page);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    if (PageKeyCount(MdxState().views[0].buffer) <
        static_cast<uint32_t>(tag.max_keys)) {
      return kOk;
    }
  }
  *refused = true;
  return kOk;
}

// Puts the position after the last item of the tree's last leaf, at the end
// of the path through every rightmost child: where a key that sorts after
// every entry belongs. The search leaves the position on the last entry,
// which lies in an earlier leaf when the tree ends in empty leaves; a key
// put there would sort after its separator and be lost to every search.
StatusCode PositionAfterLast() {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  tag.level = 0;
  tag.path[0] = PathEntry{tag.root_page, 0};
  for (;;) {
    StatusCode status = MdxPageGet(tag.path[tag.level].page);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    int32_t n = 0;
    status = MdxPageKeys(state.views[0].buffer, &n);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    tag.path[tag.level].index = static_cast<int16_t>(n);
    if (PageIsLeaf(state.views[0].buffer, tag, static_cast<uint32_t>(n))) {
      return kOk;
    }
    status = MdxStackDescend();
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
}

// Makes a new root over the two halves of the old one.
StatusCode TreeGrow(InsertCarry* carry) {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  if (tag.level + 1 >= tag.max_depth) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  uint32_t root = 0;
  StatusCode status = MdxPageAllocate(&root);
  if (IsFailure(status)) return status;
  uint8_t* page = state.views[0].buffer;
  uint8_t* item = PageItem(page, tag, 0);
  ItemPointerSet(item, carry->left);
  std::memcpy(ItemKey(item), carry->key, static_cast<size_t>(tag.key_length));
  ItemPointerSet(PageItem(page, tag, 1), carry->right);
  PageKeyCountSet(page, 1);
  status = MdxPagePut(root);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  for (int16_t level = tag.level; level >= 0; --level) {
    tag.path[level + 1] = tag.path[level];
  }
  tag.path[0].page = root;
  tag.path[0].index = carry->position_right ? 1 : 0;
  ++tag.level;
  tag.root_page = root;
  if (state.file->flags & kMdxWriteThrough) {
    uint32_t offset = 0;
    status = MdxBlockOffset(tag.header_page, 4, &offset);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    uint8_t bytes[4];
    StoreU32(bytes, root);
    status = MdxFileWriteAt(offset + kMdxTagRoot, bytes, sizeof(bytes));
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  return kOk;
}

// Writes the left halves that waited, the highest first, so that each is
// written only when the page above it names its right half. One that left
// the cache was written on its way out.
StatusCode PendingWrite(const InsertCarry& carry) {
  const IndexFile& file = *MdxState().file;
  for (int16_t k = static_cast<int16_t>(carry.pending_count - 1); k >= 0; --k) {
    for (int16_t e = 0; e < file.buffers_in_use; ++e) {
      const PageBuffer& entry = file.cache[e];
      if (entry.page != carry.pending[k] || !(entry.state & kPageChanged)) continue;
      StatusCode status = MdxPagePut(entry.page);
      if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
      break;
    }
  }
  return SysStatusSet(kOk);
}

}  // namespace

StatusCode MdxKeyAdd(int32_t tag, const uint8_t* key, uint32_t record) {
  if (key == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  StatusCode status = MdxSelectTag(tag);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  bool locked = false;
  status = MdxChangeBegin(kModule, &locked);
  if (!IsFailure(status)) {
    status = MdxKeyInsert(key, record);
    if (IsFailure(status)) {
      IndexState& state = MdxState();
      state.tag->level = -1;
      // A write-through file holds every page as it was but the halves
      // that waited: forget them, so that none is written half done.
      if (state.file->flags & kMdxWriteThrough) {
        MdxCacheDropOwner(static_cast<uint16_t>(state.tag_slot));
      }
      SysTrace(kModule, __LINE__, status);
    }
    status = MdxChangeEnd(locked, status);
  }
  StatusCode forgot = MdxTagForgetPages();
  if (IsFailure(forgot) && !IsFailure(status)) status = forgot;
  return SysStatusSet(status);
}

StatusCode MdxKeyInsert(const uint8_t* key, uint32_t record) {
  IndexTag& tag = *MdxState().tag;
  const size_t length = static_cast<size_t>(tag.key_length);
  InsertCarry carry = {};
  std::memcpy(carry.key, key, length);
  if (tag.key_type == kKeyCharacter) MdxKeyPad(carry.key, tag);

  uint8_t probe[kMdxKeyBufferSize] = {};
  std::memcpy(probe, carry.key, length);
  uint32_t found = record;
  const int32_t mode = MdxEntrySearchMode(tag);
  StatusCode status = MdxTreeSearch(probe, &found, mode);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  if (status == kOk) return SysStatusSet(kAlreadyExists);
  if (status == kFileEmpty) {
    // An empty root leaf: the key becomes its first item.
    tag.level = 0;
    tag.path[0] = PathEntry{tag.root_page, 0};
  } else if (status == kMdxPastLast) {
    status = PositionAfterLast();
    if (IsFailure(status)) return status;
  } else if (status != kKeyNotFound || tag.level < 0) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }

  bool refused = false;
  status = RootSplitRefused(&refused);
  if (IsFailure(status)) return status;
  if (refused) return SysFail(kModule, __LINE__, kFileCorrupted);

  carry.record = record;
  carry.split = true;
  for (int16_t level = tag.level; carry.split && level >= 0; --level) {
    status = MdxPageGet(tag.path[level].page);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    status = MdxPageInsertItem(level, &carry);
    if (IsFailure(status)) return status;
    carry.record = 0;
  }
  if (carry.split) {
    status = TreeGrow(&carry);
    if (IsFailure(status)) return status;
  }
  return PendingWrite(carry);
}

StatusCode MdxPageInsertItem(int16_t level, InsertCarry* carry) {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  uint8_t* page = state.views[0].buffer;
  int32_t n = 0;
  StatusCode status = MdxPageKeys(page, &n);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const bool leaf = level == tag.level;
  const int32_t i = tag.path[level].index;
  if (i < 0 || i > n || PageIsLeaf(page, tag, static_cast<uint32_t>(n)) != leaf) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  if (n >= tag.max_keys) {
    carry->split = true;
    return MdxPageSplit(level, carry);
  }
  carry->split = false;
  const uint32_t item_length = ItemLength(tag);
  std::memmove(PageItem(page, tag, i + 1), PageItem(page, tag, i),
               static_cast<size_t>(n - i) * item_length + kMdxItemPointerSize);
  uint8_t* item = PageItem(page, tag, i);
  std::memcpy(ItemKey(item), carry->key, static_cast<size_t>(tag.key_length));
  if (leaf) {
    ItemPointerSet(item, carry->record);
  } else {
    ItemPointerSet(item, carry->left);
    ItemPointerSet(PageItem(page, tag, i + 1), carry->right);
    // The position follows the half of the split page that holds it.
    if (carry->position_right) ++tag.path[level].index;
  }
  carry->position_right = false;
  PageKeyCountSet(page, static_cast<uint32_t>(n + 1));
  status = MdxPagePut(tag.path[level].page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

StatusCode MdxPageSplit(int16_t level, InsertCarry* carry) {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  const uint32_t left = tag.path[level].page;
  uint32_t right = 0;
  StatusCode status = MdxPageAllocate(&right);
  if (IsFailure(status)) return status;
  // A free list that hands out a page of this very path is damaged.
  for (int16_t l = 0; l <= tag.level; ++l) {
    if (tag.path[l].page == right) {
      return SysFail(kModule, __LINE__, kFileCorrupted);
    }
  }
  MdxPageView(1);
  if (state.views[1].page != left) {
    return SysFail(kModule, __LINE__, kIndexPageNotLoaded);
  }
  uint8_t* p = state.views[1].buffer;
  uint8_t* q = state.views[0].buffer;

  const bool leaf = level == tag.level;
  const int32_t m = tag.max_keys;
  const int32_t i = tag.path[level].index;
  const int32_t position =
      leaf ? i : i + (carry->position_right ? 1 : 0);
  const size_t item_length = ItemLength(tag);
  const size_t key_length = static_cast<size_t>(tag.key_length);

  // The m + 1 items in order, with the pointer field after the last.
  uint8_t items[kPageMax + kItemMax];
  std::memcpy(items, PageItem(p, tag, 0), static_cast<size_t>(i) * item_length);
  uint8_t* carried = items + static_cast<size_t>(i) * item_length;
  ItemPointerSet(carried, leaf ? carry->record : carry->left);
  std::memcpy(ItemKey(carried), carry->key, key_length);
  std::memcpy(carried + item_length, PageItem(p, tag, i),
              static_cast<size_t>(m - i) * item_length + kMdxItemPointerSize);
  if (!leaf) ItemPointerSet(carried + item_length, carry->right);

  const int32_t upper = tag.split_at;
  const int32_t half = tag.min_keys;
  const uint8_t* middle = items + static_cast<size_t>(upper) * item_length;
  std::memcpy(carry->key, ItemKey(middle), key_length);

  // The right page takes the last half items and the pointer after them.
  std::memcpy(PageItem(q, tag, 0), middle + item_length,
              static_cast<size_t>(half) * item_length + kMdxItemPointerSize);
  PageKeyCountSet(q, static_cast<uint32_t>(half));
  StoreU32(q + kMdxPageNextFree, 0);

  // The left page keeps the first part: in a leaf the middle item too, in
  // an interior page only its pointer, as the rightmost child.
  if (leaf) {
    std::memcpy(PageItem(p, tag, 0), items,
                static_cast<size_t>(upper + 1) * item_length);
    ItemPointerSet(PageItem(p, tag, upper + 1), 0);
    PageKeyCountSet(p, static_cast<uint32_t>(upper + 1));
  } else {
    std::memcpy(PageItem(p, tag, 0), items,
                static_cast<size_t>(upper) * item_length);
    ItemPointerSet(PageItem(p, tag, upper), ItemPointer(middle));
    PageKeyCountSet(p, static_cast<uint32_t>(upper));
  }

  if (position > upper) {
    tag.path[level].page = right;
    tag.path[level].index = static_cast<int16_t>(position - upper - 1);
    carry->position_right = true;
  } else {
    tag.path[level].index = static_cast<int16_t>(position);
    carry->position_right = false;
  }
  carry->left = left;
  carry->right = right;

  // The new page first, so that the old one never points at nothing.
  status = MdxPagePut(right);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  if ((state.file->flags & kMdxWriteThrough) && carry->pending_count < kMdxPathMax) {
    // The left half waits until the level above names the right half: until
    // then the file holds the whole old page, and no entry is out of reach.
    *state.views[1].state |= kPageChanged;
    carry->pending[carry->pending_count++] = left;
    return kOk;
  }
  status = MdxPagePut(left);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

}  // namespace xdb
