// Rebalancing after a deletion: a page below half full takes entries from
// a neighbour or is merged with it (part of the engine module MKDEL). Both
// work on the pages FetchFamily left in the views: the neighbour in view 0,
// the parent in view 1, the page below half full in view 2.
//
// Pages are written so that an interrupted change duplicates entries
// rather than losing them: the page that gains entries first, the parent
// next, the page that loses them last.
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

struct Family {
  uint8_t* neighbour;
  uint8_t* parent;
  uint8_t* page;
  uint32_t neighbour_page;
  uint32_t parent_page;
  uint32_t page_page;
  int32_t s;  // key counts
  int32_t p;
  int32_t parent_count;
};

Family Views() {
  IndexState& state = MdxState();
  Family f;
  f.neighbour = state.views[0].buffer;
  f.parent = state.views[1].buffer;
  f.page = state.views[2].buffer;
  f.neighbour_page = state.views[0].page;
  f.parent_page = state.views[1].page;
  f.page_page = state.views[2].page;
  f.s = static_cast<int32_t>(PageKeyCount(f.neighbour));
  f.p = static_cast<int32_t>(PageKeyCount(f.page));
  f.parent_count = static_cast<int32_t>(PageKeyCount(f.parent));
  return f;
}

StatusCode PutInOrder(uint32_t first, uint32_t second, uint32_t third) {
  const uint32_t pages[] = {first, second, third};
  for (uint32_t page : pages) {
    StatusCode status = MdxPagePut(page);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  return kOk;
}

}  // namespace

StatusCode MdxPageBorrow(int16_t level, Neighbour side, bool leaf) {
  IndexTag& tag = *MdxState().tag;
  Family f = Views();
  const size_t item_length = static_cast<size_t>(tag.item_length);
  const size_t key_length = static_cast<size_t>(tag.key_length);
  const int32_t t = (f.p + f.s) / 2;
  const int32_t k = t - f.p;
  if (k <= 0) return kOk;
  const int32_t j = tag.path[level - 1].index;
  if (side == Neighbour::kRight) {
    uint8_t* separator = ItemKey(PageItem(f.parent, tag, j));
    if (leaf) {
      std::memcpy(PageItem(f.page, tag, f.p), PageItem(f.neighbour, tag, 0),
                  static_cast<size_t>(k) * item_length);
      ItemPointerSet(PageItem(f.page, tag, t), 0);
      std::memcpy(separator, ItemKey(PageItem(f.page, tag, t - 1)), key_length);
    } else {
      // The old separator comes down over the page's rightmost child; the
      // neighbour's k-th key goes up and its pointer ends the page.
      std::memcpy(ItemKey(PageItem(f.page, tag, f.p)), separator, key_length);
      std::memcpy(PageItem(f.page, tag, f.p + 1), PageItem(f.neighbour, tag, 0),
                  static_cast<size_t>(k - 1) * item_length);
      const uint8_t* rising = PageItem(f.neighbour, tag, k - 1);
      ItemPointerSet(PageItem(f.page, tag, t), ItemPointer(rising));
      std::memcpy(separator, ItemKey(rising), key_length);
    }
    std::memmove(PageItem(f.neighbour, tag, 0), PageItem(f.neighbour, tag, k),
                 static_cast<size_t>(f.s - k) * item_length + kMdxItemPointerSize);
  } else {
    uint8_t* separator = ItemKey(PageItem(f.parent, tag, j - 1));
    std::memmove(PageItem(f.page, tag, k), PageItem(f.page, tag, 0),
                 static_cast<size_t>(f.p) * item_length + kMdxItemPointerSize);
    if (leaf) {
      std::memcpy(PageItem(f.page, tag, 0), PageItem(f.neighbour, tag, f.s - k),
                  static_cast<size_t>(k) * item_length);
      std::memcpy(separator, ItemKey(PageItem(f.neighbour, tag, f.s - k - 1)),
                  key_length);
      ItemPointerSet(PageItem(f.neighbour, tag, f.s - k), 0);
    } else {
      std::memcpy(PageItem(f.page, tag, 0),
                  PageItem(f.neighbour, tag, f.s - k + 1),
                  static_cast<size_t>(k - 1) * item_length);
      uint8_t* descending = PageItem(f.page, tag, k - 1);
      ItemPointerSet(descending,
                     ItemPointer(PageItem(f.neighbour, tag, f.s)));
      std::memcpy(ItemKey(descending), separator, key_length);
      // The neighbour's item s - k: its key goes up, its pointer stays as
      // the neighbour's rightmost child.
      std::memcpy(separator, ItemKey(PageItem(f.neighbour, tag, f.s - k)),
                  key_length);
    }
    tag.path[level].index = static_cast<int16_t>(tag.path[level].index + k);
  }
  PageKeyCountSet(f.neighbour, static_cast<uint32_t>(f.s - k));
  PageKeyCountSet(f.page, static_cast<uint32_t>(t));
  return PutInOrder(f.page_page, f.parent_page, f.neighbour_page);
}

StatusCode MdxPageMerge(int16_t level, Neighbour side, bool leaf) {
  IndexTag& tag = *MdxState().tag;
  Family f = Views();
  const size_t item_length = static_cast<size_t>(tag.item_length);
  const size_t key_length = static_cast<size_t>(tag.key_length);
  PathEntry& here = tag.path[level];
  PathEntry& above = tag.path[level - 1];
  uint8_t* left = f.page;
  uint8_t* right = f.neighbour;
  uint32_t left_page = f.page_page;
  uint32_t right_page = f.neighbour_page;
  int32_t l = f.p;
  int32_t r = f.s;
  if (side == Neighbour::kLeft) {
    left = f.neighbour;
    right = f.page;
    left_page = f.neighbour_page;
    right_page = f.page_page;
    l = f.s;
    r = f.p;
    here.page = left_page;
    here.index = static_cast<int16_t>(here.index + l + (leaf ? 0 : 1));
    --above.index;
  }
  const int32_t j = above.index;
  int32_t count = l + r;
  int32_t first = l;
  if (!leaf) {
    std::memcpy(ItemKey(PageItem(left, tag, l)),
                ItemKey(PageItem(f.parent, tag, j)), key_length);
    first = l + 1;
    count = l + r + 1;
  }
  std::memcpy(PageItem(left, tag, first), PageItem(right, tag, 0),
              static_cast<size_t>(r) * item_length + kMdxItemPointerSize);
  PageKeyCountSet(left, static_cast<uint32_t>(count));
  // The parent loses the separator and the pointer to the right page.
  std::memmove(ItemKey(PageItem(f.parent, tag, j)),
               ItemKey(PageItem(f.parent, tag, j + 1)),
               static_cast<size_t>(f.parent_count - j - 1) * item_length);
  PageKeyCountSet(f.parent, static_cast<uint32_t>(f.parent_count - 1));

  uint8_t last[kMdxKeyBufferSize] = {};
  if (count > 0) {
    std::memcpy(last, ItemKey(PageItem(left, tag, count - 1)), key_length);
  }
  StatusCode status = MdxPagePut(left_page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = MdxPagePut(f.parent_page);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = MdxPageRelease(right_page);
  if (IsFailure(status)) return status;
  if (leaf && count > 0) return MdxSeparatorUpdate(level, last);
  return kOk;
}

}  // namespace xdb
