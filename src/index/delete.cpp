// Key deletion: the entry found by the tree search removed from its leaf,
// pages below half full rebalanced up the path, separators kept equal to
// the last key below them, and an emptied interior root replaced by its
// only child: the engine module MKDEL.
//
// After a deletion the position rests on the entry that followed the
// removed one (on the last entry when the removed one was the last), so a
// caller that walks a tag and deletes as it goes continues with
// MdxKeyCurrent rather than with a step to the next entry.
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

constexpr const char* kModule = kMdxDeleteModule;

// Copies the last key of the page of the path at level.
StatusCode LastKeyOf(int16_t level, uint8_t* key) {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  StatusCode status = MdxPageGet(tag.path[level].page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  int32_t n = 0;
  status = MdxPageKeys(state.views[0].buffer, &n);
  if (IsFailure(status) || n == 0) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  std::memcpy(key, ItemKey(PageItem(state.views[0].buffer, tag, n - 1)),
              static_cast<size_t>(tag.key_length));
  return kOk;
}

// Brings the page below half full at level, its parent and its neighbour
// into views 2, 1 and 0, and chooses the neighbour: the right one unless
// the page is its parent's rightmost child. *none is set when the parent
// has no other child.
StatusCode FetchFamily(int16_t level, Neighbour* side, bool* none) {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  const IndexFile& file = *state.file;
  const uint32_t page = tag.path[level].page;
  const uint32_t parent = tag.path[level - 1].page;
  const int32_t j = tag.path[level - 1].index;
  *none = false;
  StatusCode status = MdxPageGet(page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = MdxPageGet(parent);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  int32_t count = 0;
  status = MdxPageKeys(state.views[0].buffer, &count);
  if (IsFailure(status) || j < 0 || j > count) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  if (count == 0) {
    *none = true;
    return kOk;
  }
  *side = j < count ? Neighbour::kRight : Neighbour::kLeft;
  const uint32_t neighbour = ItemPointer(
      PageItem(state.views[0].buffer, tag, *side == Neighbour::kRight ? j + 1 : j - 1));
  if (!MdxPageNumberValid(file, neighbour) || neighbour == page ||
      neighbour == parent) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  status = MdxPageGet(neighbour);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  MdxPageView(1);
  MdxPageView(2);
  if (state.views[1].page != parent || state.views[2].page != page) {
    return SysFail(kModule, __LINE__, kIndexPageNotLoaded);
  }
  return kOk;
}

// Rebalances the page below half full at level with a neighbour; *merged
// tells whether the pair became one page (the parent lost a key).
StatusCode Rebalance(int16_t level, bool leaf, bool* merged, Neighbour* side) {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  *merged = false;
  bool none = false;
  StatusCode status = FetchFamily(level, side, &none);
  if (IsFailure(status) || none) return status;
  int32_t s = 0;
  int32_t p = 0;
  if (IsFailure(MdxPageKeys(state.views[0].buffer, &s)) ||
      IsFailure(MdxPageKeys(state.views[2].buffer, &p)) ||
      PageIsLeaf(state.views[0].buffer, tag, static_cast<uint32_t>(s)) != leaf ||
      PageIsLeaf(state.views[2].buffer, tag, static_cast<uint32_t>(p)) != leaf) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  if (s + p < tag.max_keys) {
    *merged = true;
    return MdxPageMerge(level, *side, leaf);
  }
  return MdxPageBorrow(level, *side, leaf);
}

}  // namespace

StatusCode MdxKeyDelete(int32_t tag, const uint8_t* key, uint32_t record) {
  if (key == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  StatusCode status = MdxSelectTag(tag);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  bool locked = false;
  status = MdxChangeBegin(kModule, &locked);
  if (IsFailure(status)) {
    MdxTagForgetPages();
    return SysStatusSet(status);
  }
  IndexState& state = MdxState();
  IndexTag& current = *state.tag;
  uint8_t probe[kMdxKeyBufferSize] = {};
  std::memcpy(probe, key, static_cast<size_t>(current.key_length));
  if (current.key_type == kKeyCharacter) MdxKeyPad(probe, current);
  uint32_t found = record;
  const int32_t mode = MdxEntrySearchMode(current);
  status = MdxTreeSearch(probe, &found, mode);
  if (status == kMdxPastLast) status = kKeyNotFound;
  if (status == kOk) {
    status = MdxLeafRemove();
    if (!IsFailure(status)) {
      // The root: an emptied leaf root stays; an interior root left with
      // one child gives way to it.
      status = MdxPageGet(current.root_page);
      if (!IsFailure(status)) {
        const uint8_t* root = state.views[0].buffer;
        const uint32_t child = ItemPointer(PageItem(root, current, 0));
        if (PageKeyCount(root) == 0 && child == 0) {
          status = kFileEmpty;
        } else if (PageKeyCount(root) == 0) {
          status = MdxRootReplace(child);
        }
      } else {
        SysTrace(kModule, __LINE__, status);
      }
    }
  }
  if (IsFailure(status)) {
    current.level = -1;
    SysTrace(kModule, __LINE__, status);
  }
  status = MdxChangeEnd(locked, status);
  StatusCode forgot = MdxTagForgetPages();
  if (IsFailure(forgot) && !IsFailure(status)) status = forgot;
  return SysStatusSet(status);
}

StatusCode MdxRootReplace(uint32_t child) {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  if (!MdxPageNumberValid(*state.file, child) || tag.level < 1) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  const uint32_t old_root = tag.root_page;
  for (int16_t level = 0; level < tag.level; ++level) {
    tag.path[level] = tag.path[level + 1];
  }
  --tag.level;
  tag.root_page = child;
  tag.changed = 1;
  // The tag header names the new root before the old one goes on the free
  // list, so that no moment has the root both free and in use.
  if (state.file->flags & kMdxWriteThrough) {
    uint32_t offset = 0;
    StatusCode status = MdxBlockOffset(tag.header_page, 4, &offset);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    uint8_t bytes[4];
    StoreU32(bytes, child);
    status = MdxFileWriteAt(offset + kMdxTagRoot, bytes, sizeof(bytes));
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  return MdxPageRelease(old_root);
}

StatusCode MdxLeafRemove() {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  const int16_t leaf_level = tag.level;
  StatusCode status = MdxPageGet(tag.path[leaf_level].page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  uint8_t* page = state.views[0].buffer;
  int32_t n = 0;
  status = MdxPageKeys(page, &n);
  const int32_t i = tag.path[leaf_level].index;
  if (IsFailure(status) || i < 0 || i >= n) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  const size_t item_length = static_cast<size_t>(tag.item_length);
  std::memmove(PageItem(page, tag, i), PageItem(page, tag, i + 1),
               static_cast<size_t>(n - 1 - i) * item_length + kMdxItemPointerSize);
  --n;
  PageKeyCountSet(page, static_cast<uint32_t>(n));
  status = MdxPagePut(tag.path[leaf_level].page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  bool was_last = false;
  if (i >= n) {
    tag.path[leaf_level].index = static_cast<int16_t>(i - 1);
    was_last = true;
  }
  uint8_t key[kMdxKeyBufferSize] = {};
  if (leaf_level > 0 && n < tag.min_keys) {
    bool leaf = true;
    for (int16_t level = leaf_level;;) {
      bool merged = false;
      Neighbour side = Neighbour::kRight;
      status = Rebalance(level, leaf, &merged, &side);
      if (IsFailure(status)) return status;
      if (leaf && !merged && side == Neighbour::kLeft && was_last) {
        // The page took keys from its left neighbour at its front: its
        // last key is still the one that replaced the removed one.
        status = LastKeyOf(leaf_level, key);
        if (!IsFailure(status)) status = MdxSeparatorUpdate(leaf_level, key);
        if (IsFailure(status)) return status;
      }
      if (!merged) break;
      --level;
      leaf = false;
      if (level == 0) break;
      status = MdxPageGet(tag.path[level].page);
      if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
      if (PageKeyCount(state.views[0].buffer) >=
          static_cast<uint32_t>(tag.min_keys)) {
        break;
      }
    }
  } else if (was_last && n > 0) {
    status = LastKeyOf(leaf_level, key);
    if (!IsFailure(status)) status = MdxSeparatorUpdate(leaf_level, key);
    if (IsFailure(status)) return status;
  }
  if (was_last) {
    status = MdxStackAdvance();
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  return SysStatusSet(kOk);
}

StatusCode MdxSeparatorUpdate(int16_t level, const uint8_t* key) {
  IndexState& state = MdxState();
  IndexTag& tag = *state.tag;
  for (int16_t l = static_cast<int16_t>(level - 1); l >= 0; --l) {
    StatusCode status = MdxPageGet(tag.path[l].page);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    uint8_t* page = state.views[0].buffer;
    int32_t n = 0;
    status = MdxPageKeys(page, &n);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    const int32_t index = tag.path[l].index;
    if (index >= 0 && index < n) {
      std::memcpy(ItemKey(PageItem(page, tag, index)), key,
                  static_cast<size_t>(tag.key_length));
      status = MdxPagePut(tag.path[l].page);
      if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
      return kOk;
    }
  }
  return kOk;
}

}  // namespace xdb
