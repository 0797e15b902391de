// The tree search and the steps through a tag in key order (first, last,
// next, previous, the current entry) over the current tag's path stack: the
// engine module MKSEARCH (the public seek and skip are in seek.cpp).
//
// Every page is checked as it is entered: its key count against the tag's
// maximum, its depth against the tag's maximum depth, and the leaf pages one
// operation enters against the file's page count, so that a damaged tree (child
// pointers in a loop, pages shared between subtrees) ends in kFileCorrupted
// rather than a hang.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MKSEARCH";

// The deepest path a tag can have (half 1 gives 31 levels).
constexpr int32_t kPathMax = 32;

// Leaf pages entered by the operation under way.
uint32_t g_leaves_entered = 0;

IndexTag& Tag() { return *MdxState().tag; }

uint8_t* ViewPage() { return MdxState().views[0].buffer; }

// Fetches the page of the path at level into view 0 with its key count.
StatusCode LevelFetch(int32_t level, int32_t* count) {
  IndexTag& tag = Tag();
  StatusCode status = MdxPageGet(tag.path[level].page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = MdxPageKeys(ViewPage(), count);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

// Counts a leaf entered; a tree whose walk enters more leaves than the file
// has pages shares pages between subtrees.
StatusCode LeafEntered() {
  if (++g_leaves_entered > MdxState().file->next_block) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  return kOk;
}

// Enters the child named by the item at the index of the path at level
// (fetched in view 0) as level + 1 with index 0.
StatusCode Descend(int32_t level, int32_t* count) {
  IndexTag& tag = Tag();
  if (level + 1 >= tag.max_depth) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  const uint32_t child =
      ItemPointer(PageItem(ViewPage(), tag, tag.path[level].index));
  tag.path[level + 1] = PathEntry{child, 0};
  tag.level = static_cast<int16_t>(level + 1);
  return LevelFetch(level + 1, count);
}

// From the page at the current level (in view 0, count keys), goes down to
// a leaf along the first (toward_last false) or last children.
StatusCode DescendToLeaf(bool toward_last, int32_t* count) {
  IndexTag& tag = Tag();
  for (;;) {
    const int32_t level = tag.level;
    if (PageIsLeaf(ViewPage(), tag, static_cast<uint32_t>(*count))) break;
    tag.path[level].index = static_cast<int16_t>(toward_last ? *count : 0);
    StatusCode status = Descend(level, count);
    if (IsFailure(status)) return status;
  }
  StatusCode status = LeafEntered();
  if (IsFailure(status)) return status;
  tag.path[tag.level].index =
      static_cast<int16_t>(toward_last ? *count - 1 : 0);
  return kOk;
}

// Moves from the leaf at the current level to the first entry of the next
// non-empty leaf (forward) or the last entry of the previous one; with none
// there, kMdxPastLast or kMdxBeforeFirst (the caller restores the position).
StatusCode LeafStep(bool forward) {
  IndexTag& tag = Tag();
  for (;;) {
    int32_t level = tag.level - 1;
    int32_t count = 0;
    for (; level >= 0; --level) {
      StatusCode status = LevelFetch(level, &count);
      if (IsFailure(status)) return status;
      int16_t& index = tag.path[level].index;
      index = static_cast<int16_t>(index + (forward ? 1 : -1));
      if (index >= 0 && index <= count) break;
    }
    if (level < 0) return forward ? kMdxPastLast : kMdxBeforeFirst;
    tag.level = static_cast<int16_t>(level);
    StatusCode status = Descend(level, &count);
    if (IsFailure(status)) return status;
    status = DescendToLeaf(!forward, &count);
    if (IsFailure(status)) return status;
    if (count > 0) return kOk;
  }
}

StatusCode NextLeaf() { return LeafStep(true); }
StatusCode PreviousLeaf() { return LeafStep(false); }

// The position before a step, to put back when the step finds no entry.
struct SavedPosition {
  PathEntry path[kPathMax];
  int16_t level;
};

void PositionSave(SavedPosition* saved) {
  const IndexTag& tag = Tag();
  saved->level = tag.level;
  std::memcpy(saved->path, tag.path,
              static_cast<size_t>(tag.max_depth) * sizeof(PathEntry));
}

StatusCode PositionRestore(const SavedPosition& saved) {
  IndexTag& tag = Tag();
  tag.level = saved.level;
  std::memcpy(tag.path, saved.path,
              static_cast<size_t>(tag.max_depth) * sizeof(PathEntry));
  int32_t count = 0;
  return LevelFetch(tag.level, &count);
}

// Puts the position on the root page and fetches it; kFileEmpty, with the
// position cleared, when the root holds no item.
StatusCode RootFetch(int32_t* count) {
  IndexTag& tag = Tag();
  tag.level = 0;
  tag.path[0] = PathEntry{tag.root_page, 0};
  StatusCode status = LevelFetch(0, count);
  if (IsFailure(status)) return status;
  if (*count == 0) {
    tag.level = -1;
    return SysStatusSet(kFileEmpty);
  }
  return kOk;
}

// From the root, the first (toward_last false) or last entry.
StatusCode EndEntry(bool toward_last, uint8_t* key, uint32_t* record) {
  IndexTag& tag = Tag();
  int32_t count = 0;
  StatusCode status = RootFetch(&count);
  if (status != kOk) return status;
  status = DescendToLeaf(toward_last, &count);
  if (IsFailure(status)) return status;
  if (count == 0) {
    // An empty leaf at the end of the tree: step over the empty ones.
    status = toward_last ? PreviousLeaf() : NextLeaf();
    if (IsFailure(status)) return status;
    if (status != kOk) {
      tag.level = -1;
      return SysStatusSet(kFileEmpty);
    }
  }
  MdxEntryCopyOut(key, record);
  return SysStatusSet(kOk);
}

// One entry on from the position (the leaf page at the current level).
StatusCode Advance() {
  IndexTag& tag = Tag();
  int32_t count = 0;
  StatusCode status = LevelFetch(tag.level, &count);
  if (IsFailure(status)) return status;
  if (tag.path[tag.level].index + 1 < count) {
    ++tag.path[tag.level].index;
    return kOk;
  }
  SavedPosition saved;
  PositionSave(&saved);
  status = NextLeaf();
  if (IsFailure(status)) return status;
  if (status == kMdxPastLast) {
    StatusCode restored = PositionRestore(saved);
    if (IsFailure(restored)) return restored;
  }
  return status;
}

// The entry at the position exists (the leaf in view 0 holds it).
bool PositionHoldsEntry() {
  const IndexTag& tag = Tag();
  if (tag.level < 0) return false;
  const int32_t count = static_cast<int32_t>(PageKeyCount(ViewPage()));
  const int32_t index = tag.path[tag.level].index;
  return index >= 0 && index < count && count <= tag.max_keys;
}

// c = compare(search, item) turned so that c > 0 means further on in the
// tag's order and c < 0 at or before this item.
int32_t OrderAdjust(int32_t c, int32_t mode, bool descending) {
  if (!descending) return (c == 0 && mode == kMdxSeekGreater) ? 1 : c;
  if (c < 0) return 1;
  if (c > 0) return -1;
  if (mode == kMdxSeekLess) return 1;
  if (mode == kMdxSeekGreater) return -1;
  return 0;
}

// The bytes of a character key before its first zero byte, at most length.
size_t KeyTextLength(const uint8_t* key, size_t length) {
  const void* zero = std::memchr(key, 0, length);
  return zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - key)
                         : length;
}

// What the tree search looks for.
struct SearchKey {
  const uint8_t* bytes;
  int32_t length;      // bytes compared
  uint32_t record;     // the record number an exact search wants
  int32_t mode;
  bool descending;
  bool plain;          // ascending character tag, length above 0
  uint64_t lead;       // LeadingBytes of a plain key of kLeadBytes or more
};

constexpr int32_t kLeadBytes = 8;

// The first eight bytes of a key as one number that orders as they do.
uint64_t LeadingBytes(const uint8_t* key) {
  uint64_t value = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&value, key, sizeof value);
  value = __builtin_bswap64(value);
#else
  for (int32_t k = 0; k < kLeadBytes; ++k) value = (value << 8) | key[k];
#endif
  return value;
}

// The outcome c of an item whose key compares equal (c = 0 before).
int32_t EqualItem(const SearchKey& wanted, bool leaf, const uint8_t* item) {
  if (!leaf) return -1;
  if (wanted.mode == kMdxSeekExact) {
    return ItemPointer(item) == wanted.record ? 0 : 1;
  }
  if (wanted.mode == kMdxSeekLess) return -1;
  return 0;
}

// Compares the search key with the items of the page in view 0 (count keys)
// from item *i on, one after another, while the wanted place lies further
// on and items remain. Returns the last item's c (0 found, > 0 further on,
// < 0 at or before it) with *i on that item, which the path at the current
// level names.
int32_t ItemScan(const SearchKey& wanted, bool leaf, int32_t count,
                 int32_t* i) {
  IndexTag& tag = Tag();
  int16_t& index = tag.path[tag.level].index;
  if (*i >= count) return 1;  // an empty leaf reached by the walk: go on
  const uint8_t* item = PageItem(ViewPage(), tag, *i);
  const size_t item_length = static_cast<size_t>(tag.item_length);
  int32_t c = 0;
  for (;;) {
    if (wanted.plain) {
      // Bytes compared as they are, in ascending order: most keys differ
      // within their first eight.
      const uint8_t* item_key = ItemKey(item);
      if (wanted.length >= kLeadBytes) {
        const uint64_t lead = LeadingBytes(item_key);
        c = wanted.lead < lead   ? -1
            : wanted.lead > lead ? 1
                                 : std::memcmp(wanted.bytes + kLeadBytes,
                                               item_key + kLeadBytes,
                                               static_cast<size_t>(
                                                   wanted.length - kLeadBytes));
      } else {
        c = std::memcmp(wanted.bytes, item_key,
                        static_cast<size_t>(wanted.length));
      }
      if (c == 0 && wanted.mode == kMdxSeekGreater) c = 1;
    } else {
      c = OrderAdjust(MdxKeyCompare(wanted.bytes, ItemKey(item), tag.key_type,
                                    static_cast<int16_t>(wanted.length)),
                      wanted.mode, wanted.descending);
    }
    if (c == 0) c = EqualItem(wanted, leaf, item);
    if (c <= 0 || *i + 1 >= count) break;
    ++*i;
    item += item_length;
  }
  index = static_cast<int16_t>(*i);
  return c;
}

}  // namespace

void MdxStepsReset() {
  IndexTag& tag = Tag();
  tag.leaf_steps = 0;
  tag.step_direction = 0;
}

StatusCode MdxStepCount(int8_t direction) {
  IndexTag& tag = Tag();
  const IndexFile& index = *MdxState().file;
  if (tag.step_direction != direction) {
    tag.step_direction = direction;
    tag.leaf_steps = 0;
  }
  // The pages the file can hold: those it had, and those added since.
  uint64_t blocks = index.opened_blocks;
  if (index.next_block > index.opened_next_block) {
    blocks += index.next_block - index.opened_next_block;
  }
  const uint64_t per_page =
      index.blocks_per_page > 0 ? static_cast<uint64_t>(index.blocks_per_page) : 1;
  const uint64_t pages = blocks / per_page + 1;
  if (++tag.leaf_steps > pages * static_cast<uint64_t>(tag.max_keys)) {
    tag.level = -1;
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  return kOk;
}

StatusCode MdxPageKeys(const uint8_t* page, int32_t* count) {
  const uint32_t n = PageKeyCount(page);
  if (n > static_cast<uint32_t>(MdxState().tag->max_keys)) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  *count = static_cast<int32_t>(n);
  return kOk;
}

void MdxKeyPad(uint8_t* key, const IndexTag& tag) {
  if (tag.key_type != kKeyCharacter || tag.key_length <= 0) return;
  const size_t length = static_cast<size_t>(tag.key_length);
  const size_t text = KeyTextLength(key, length);
  std::memset(key + text, ' ', length - text);
}

void MdxEntryCopyOut(uint8_t* key, uint32_t* record) {
  if (!PositionHoldsEntry()) return;
  const IndexTag& tag = Tag();
  const uint8_t* item = PageItem(ViewPage(), tag, tag.path[tag.level].index);
  std::memcpy(key, ItemKey(item), static_cast<size_t>(tag.key_length));
  if (tag.key_type == kKeyCharacter) key[tag.key_length] = 0;
  *record = ItemPointer(item);
}

StatusCode MdxStackDescend() {
  int32_t count = 0;
  return Descend(Tag().level, &count);
}

StatusCode MdxStackAdvance() {
  g_leaves_entered = 0;
  return Advance();
}

StatusCode MdxKeyFirstEntry(uint8_t* key, uint32_t* record) {
  g_leaves_entered = 0;
  return EndEntry(false, key, record);
}

StatusCode MdxKeyLastEntry(uint8_t* key, uint32_t* record) {
  g_leaves_entered = 0;
  return EndEntry(true, key, record);
}

StatusCode MdxKeyNextEntry(uint8_t* key, uint32_t* record) {
  if (Tag().level < 0) return MdxKeyFirstEntry(key, record);
  g_leaves_entered = 0;
  StatusCode status = Advance();
  if (IsFailure(status)) return status;
  MdxEntryCopyOut(key, record);
  return status;
}

StatusCode MdxKeyPrevEntry(uint8_t* key, uint32_t* record) {
  IndexTag& tag = Tag();
  if (tag.level < 0) return MdxKeyLastEntry(key, record);
  g_leaves_entered = 0;
  int32_t count = 0;
  StatusCode status = LevelFetch(tag.level, &count);
  if (IsFailure(status)) return status;
  int16_t& index = tag.path[tag.level].index;
  if (index > count) index = static_cast<int16_t>(count);
  if (index - 1 >= 0) {
    --index;
  } else {
    status = PreviousLeaf();
    if (IsFailure(status)) return status;
    if (status == kMdxBeforeFirst) {
      status = MdxKeyFirstEntry(key, record);
      return IsFailure(status) || status != kOk ? status : kMdxBeforeFirst;
    }
  }
  MdxEntryCopyOut(key, record);
  return kOk;
}

StatusCode MdxKeyCurrent(uint8_t* key, uint32_t* record) {
  IndexState& state = MdxState();
  IndexTag& tag = Tag();
  const uint32_t both = kMdxShared | kMdxWriteThrough;
  if ((state.file->flags & both) == both) {
    std::memcpy(key, tag.found_key, static_cast<size_t>(tag.key_length));
    key[tag.key_length] = 0;
    *record = tag.found_record;
    return MdxTreeSearch(key, record, kMdxSeekExact);
  }
  if (tag.level < 0) return SysStatusSet(kNoMoreKeys);
  int32_t count = 0;
  StatusCode status = LevelFetch(tag.level, &count);
  if (IsFailure(status)) return status;
  if (count == 0) return SysStatusSet(kFileEmpty);
  if (!PositionHoldsEntry()) return SysStatusSet(kNoMoreKeys);
  MdxEntryCopyOut(key, record);
  return SysStatusSet(kOk);
}

StatusCode MdxTreeSearch(uint8_t* key, uint32_t* record, int32_t mode) {
  IndexTag& tag = Tag();
  const bool descending = (tag.options & kMdxDescending) != 0;
  g_leaves_entered = 0;

  // The search key, measured within the key length.
  uint8_t search[kMdxKeyBufferSize] = {};
  int32_t length = tag.key_length;
  if (tag.key_type == kKeyCharacter) {
    const int32_t given = static_cast<int32_t>(KeyTextLength(
        key, static_cast<size_t>(tag.key_length > 0 ? tag.key_length : 0)));
    std::memcpy(search, key, static_cast<size_t>(given));
    if (mode == kMdxSeekExact) {
      MdxKeyPad(search, tag);
    } else {
      length = given;
    }
  } else {
    std::memcpy(search, key, static_cast<size_t>(tag.key_length));
  }
  SearchKey wanted;
  wanted.bytes = search;
  wanted.length = length;
  wanted.record = *record;
  wanted.mode = mode;
  wanted.descending = descending;
  wanted.plain = !descending && length > 0 &&
                 tag.key_type == kKeyCharacter;
  wanted.lead = length >= kLeadBytes ? LeadingBytes(search) : 0;

  int32_t count = 0;
  StatusCode status = RootFetch(&count);
  if (status != kOk) return status;
  bool walked = false;  // the leaf was reached by stepping, already counted
  for (;;) {
    const int32_t level = tag.level;
    const bool leaf = PageIsLeaf(ViewPage(), tag, static_cast<uint32_t>(count));
    if (leaf && !walked) {
      status = LeafEntered();
      if (IsFailure(status)) return status;
    }
    walked = false;
    int32_t i = tag.path[level].index;
    const int32_t c = ItemScan(wanted, leaf, count, &i);
    if (c == 0) {
      MdxEntryCopyOut(key, record);
      return SysStatusSet(kOk);
    }
    if (c > 0 && leaf) {
      // Past the leaf's last item: the walk goes on in the next leaf.
      SavedPosition saved;
      PositionSave(&saved);
      status = NextLeaf();
      if (IsFailure(status)) return status;
      if (status == kMdxPastLast) {
        status = PositionRestore(saved);
        if (IsFailure(status)) return status;
        if (!PositionHoldsEntry()) {
          // The search ended in an empty last leaf: past the last entry,
          // wherever it is, or no keys at all.
          status = EndEntry(true, key, record);
          if (status != kOk) return status;
          return kMdxPastLast;
        }
        MdxEntryCopyOut(key, record);
        return kMdxPastLast;
      }
      status = LevelFetch(tag.level, &count);
      if (IsFailure(status)) return status;
      walked = true;
      continue;
    }
    if (!leaf) {
      tag.path[level].index = static_cast<int16_t>(c > 0 ? count : i);
      status = Descend(level, &count);
      if (IsFailure(status)) return status;
      continue;
    }
    // c < 0 in a leaf: the search ends on item i.
    MdxEntryCopyOut(key, record);
    if (mode == kMdxSeekGreaterOrEqual || mode == kMdxSeekGreater) {
      if (!descending) return SysStatusSet(kOk);
      status = MdxKeyPrevEntry(key, record);
      if (status == kMdxBeforeFirst) return SysStatusSet(kKeyNotFound);
      return status;
    }
    if (mode == kMdxSeekEqualOrBefore || mode == kMdxSeekExact ||
        mode == kMdxSeekLess || mode == kMdxSeekLessOrEqual ||
        mode == kMdxSeekEqualOrLess) {
      return SysStatusSet(kKeyNotFound);
    }
    return SysStatusSet(kOk);
  }
}

}  // namespace xdb
