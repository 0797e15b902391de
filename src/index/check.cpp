// The structural check of an index file: walks the free list and every
// tag's tree once, marking each page with what reached it, and reports
// every place where the file breaks the rules its writers keep.
#include "index/check.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "index/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MCHECK";

// What reached a page first.
enum PageMark : uint8_t { kUnseen = 0, kFree, kTagHeader, kTree };

// Trees deeper than this are reported, never followed.
constexpr int32_t kDepthCeiling = 40;

// A tag header's values once ReadLayout has tested them. WalkTree addresses items and compares
// keys by these without testing them again, so nothing may be filled in ahead of the tests.
struct Layout {
  uint8_t key_type;
  int16_t key_length;
  // The step from one item to the next; for character keys it may be more than pointer and key
  // together.
  int32_t item_length;
  int32_t max_keys;
  bool descending;
  bool unique;
  int32_t max_depth;
};

// One level of WalkTree's own stack. frames[depth - 1] is the page being worked on, and those
// below it are its ancestors.
struct Frame {
  uint32_t page;
  // Keys in the page. An inner page has count + 1 children; the last pointer stands in the item
  // slot after the last key.
  int32_t count;
  int32_t next;  // the child to enter next
  bool leaf;
  bool damaged;  // a child's subtree was cut short
  uint8_t* buffer;
};

// Holds the state of one check. Run claims pages in marks_ from the free list, the tag headers and
// the trees in turn, so a page used twice shows up whichever of them share it. An object is for a
// single Run, which allocates both blocks and expects no earlier marks.
class Checker {
 public:
  Checker(IndexFile* file, MdxCheckObserver* observer)
      : file_(*file), observer_(*observer) {}
  ~Checker() {
    SysFree(marks_);
    SysFree(buffers_);
  }

  // Fails only for what stops the check, such as a read or an allocation. Broken structure goes to
  // the observer and still ends in kOk.
  StatusCode Run();
  // After Run: whether the page of this ordinal was reached.
  bool Reached(uint32_t ordinal) const { return marks_[ordinal] != kUnseen; }
  uint32_t Pages() const { return pages_; }

 private:
  // A problem (Report) or a note (Notice) of the tag (empty for the file
  // as a whole), formatted as printf does.
  void Report(const char* tag, uint32_t page, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void Notice(const char* tag, uint32_t page, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void Tell(bool problem, const char* tag, uint32_t page, const char* format,
            va_list args);
  // Turns a page's block number into its index in marks_. With bpp_ 2, the block 6 after the first
  // page's gives ordinal 3. The division drops a remainder, so only a number at the start of a
  // page is meaningful.
  uint32_t Ordinal(uint32_t page) const {
    return (page - kMdxFirstPageBlock) / bpp_;
  }
  // Marks page as reached by what; false (reported) when it is outside the
  // file or was reached before.
  bool Claim(const char* tag, uint32_t page, PageMark what, const char* role);
  StatusCode CheckLength();
  StatusCode CheckFreeList();
  StatusCode CheckTag(const uint8_t* entry);
  bool ReadLayout(const char* name, const uint8_t* header, MdxCheckTag* tag,
                  Layout* layout, uint32_t* root);
  StatusCode WalkTree(const char* name, const Layout& layout, uint32_t root,
                      bool wanted);
  // Counts claimed pages of every kind and tells the observer at 64, 128 and so on.
  void Tick() {
    if ((++pages_done_ & 63) == 0) observer_.Progress(pages_done_, pages_);
  }

  IndexFile& file_;
  MdxCheckObserver& observer_;
  uint32_t bpp_ = 1;
  uint32_t page_size_ = 0;
  uint32_t pages_ = 0;
  uint32_t pages_done_ = 0;
  // One PageMark per page ordinal, owned.
  uint8_t* marks_ = nullptr;
  // kDepthCeiling page buffers in one owned block, one for each tree level.
  uint8_t* buffers_ = nullptr;
  // False while CheckTag handles a tag the observer does not want; Tell then drops that tag's
  // messages.
  bool wanted_ = true;
};

void Checker::Tell(bool problem, const char* tag, uint32_t page, const char* format,
                   va_list args) {
  // Only the messages are dropped. An unwanted tag is still walked, or its pages would count as
  // lost and pages it shares with others would go unnoticed. Messages about the file as a whole
  // have an empty tag and pass.
  if (tag[0] != 0 && !wanted_) return;
  char text[200];
  std::vsnprintf(text, sizeof(text), format, args);
  if (problem) {
    observer_.Problem(tag, page, text);
  } else {
    observer_.Note(tag, page, text);
  }
}

void Checker::Report(const char* tag, uint32_t page, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Tell(true, tag, page, format, args);
  va_end(args);
}

void Checker::Notice(const char* tag, uint32_t page, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Tell(false, tag, page, format, args);
  va_end(args);
}

// The tests run in this order because marks_ may be indexed only once the page is known to lie in
// the file. As no page can be claimed twice, damaged links that form a loop cannot keep a walk
// going.
bool Checker::Claim(const char* tag, uint32_t page, PageMark what,
                    const char* role) {
  if (!MdxPageNumberValid(file_, page)) {
    Report(tag, page, "%s %u is not a page of the file", role, page);
    return false;
  }
  if (Ordinal(page) >= pages_) {
    Report(tag, page, "%s %u lies past the end of the file", role, page);
    return false;
  }
  uint8_t& mark = marks_[Ordinal(page)];
  if (mark != kUnseen) {
    // Indexed by PageMark, so the order must follow the enum.
    static const char* const kWhat[] = {"", "on the free list", "a tag header",
                                        "in a tree"};
    Report(tag, page, "%s %u is reached twice (it is also %s)", role, page,
           kWhat[mark]);
    return false;
  }
  mark = what;
  Tick();
  return true;
}

StatusCode Checker::CheckLength() {
  uint32_t size = 0;
  StatusCode status = SysFileSize(file_.file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Multiplied in 64 bits, since the product of two 32-bit values could wrap.
  const unsigned long long expected =
      static_cast<unsigned long long>(file_.next_block) * kMdxBlockSize;
  if (size < expected) {
    // Pages the header counts are missing.
    Report("", 0, "the file is %u bytes long; its header says %llu", size, expected);
  } else if (size > expected + 1) {
    // Every page the header counts is checked all the same (the file's pages
    // are the fewer of the two counts); the rest is no page, and the next
    // page taken starts after it.
    Notice("", 0,
           "the file is %u bytes long, longer than the %llu its header counts; the bytes "
           "after those are no page (other writers leave such room at the end)",
           size, expected);
  }
  return kOk;
}

StatusCode Checker::CheckFreeList() {
  uint32_t counted = 0;
  for (uint32_t page = file_.first_free_page; page != 0;) {
    // A refused page ends the walk, as its link cannot be followed. In a chain A, B, A the third
    // step is refused and counted stays 2.
    if (!Claim("", page, kFree, "free page")) break;
    ++counted;
    uint8_t head[kMdxPageHeaderSize];
    StatusCode status = MdxPageRead(page, head, sizeof(head));
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    page = LoadU32(head + kMdxPageNextFree);
  }
  if (counted != file_.free_page_count) {
    Report("", 0, "the free list holds %u pages; the header counts %u",
           counted, file_.free_page_count);
  }
  return kOk;
}

// Stops at the first broken rule, reports it and gives false; tag->readable then stays unset and
// CheckTag does not walk the tree.
bool Checker::ReadLayout(const char* name, const uint8_t* header,
                         MdxCheckTag* tag, Layout* layout, uint32_t* root) {
  const int32_t key_length = LoadU16(header + kMdxTagKeyLength);
  const int32_t max_keys = LoadU16(header + kMdxTagMaxKeys);
  // Read as a signed byte: 0x80 becomes -128 and fails the item length test below.
  const int32_t item_length = static_cast<int8_t>(header[kMdxTagItemLength]);
  const uint8_t format = header[kMdxTagKeyFormat];
  const uint8_t type = header[kMdxTagKeyType];
  *root = LoadU32(header + kMdxTagRoot);
  const char* expression = reinterpret_cast<const char*>(header + kMdxTagExpression);
  size_t expression_length = 0;
  // Bounded by the bytes read, as a damaged header may have no terminator.
  while (expression_length < kMdxTagHeaderReadSize - kMdxTagExpression &&
         expression[expression_length] != 0) {
    ++expression_length;
  }
  if (key_length < kMdxKeyLengthMin || key_length > kMdxKeyLengthMax) {
    Report(name, tag->header_page, "the key length %d is not 1 to 100", key_length);
    return false;
  }
  if (expression_length > static_cast<size_t>(kMdxExpressionMax)) {
    Report(name, tag->header_page, "the key expression is longer than 220 characters");
    return false;
  }
  // Keeps the items within the page buffer. The product cannot overflow: at most 65535 * 127 =
  // 8322945.
  if (item_length < key_length + static_cast<int32_t>(kMdxItemKey) ||
      max_keys < kMdxMaxKeysMin ||
      max_keys * item_length > static_cast<int32_t>(page_size_ - kMdxPageReserve)) {
    Report(name, tag->header_page,
           "%d keys of %d bytes per page do not fit a page of %u bytes",
           max_keys, item_length, page_size_);
    return false;
  }
  if (format & kMdxKeyFormatUnknownMask) {
    Report(name, tag->header_page, "unknown key format bits 0x%02X", format);
    return false;
  }
  // N and F share one key type; D, L and the values 1 to 6 stay as they are.
  uint8_t key_type = type;
  if (type == 'C') {
    key_type = kKeyCharacter;
  } else if (type == 'N' || type == 'F') {
    key_type = kKeyNumeric;
  } else if (!(type == 'D' || type == 'L' || (type >= 1 && type <= 6))) {
    Report(name, tag->header_page, "unknown key type 0x%02X", type);
    return false;
  }
  if (type != 'C' && item_length != key_length + static_cast<int32_t>(kMdxItemKey)) {
    Report(name, tag->header_page, "item length %d does not suit key length %d",
           item_length, key_length);
    return false;
  }
  layout->key_type = key_type;
  layout->key_length = static_cast<int16_t>(key_length);
  layout->item_length = item_length;
  layout->max_keys = max_keys;
  layout->unique = (format & kMdxKeyFormatUnique) != 0;
  layout->descending = (format & kMdxKeyFormatDescending) != 0;
  layout->max_depth = MdxMaxDepth(max_keys);
  tag->readable = true;
  tag->key_type = key_type;
  tag->key_length = layout->key_length;
  tag->unique = layout->unique;
  tag->descending = layout->descending;
  std::memcpy(tag->expression, expression, expression_length);
  tag->expression[expression_length] = 0;
  return true;
}

// Header problems are reported before TagBegin, tree problems and entries between TagBegin and
// TagEnd. A tag whose header cannot be claimed or read as a layout is still announced, without a
// walk.
StatusCode Checker::CheckTag(const uint8_t* entry) {
  MdxCheckTag tag = {};
  std::memcpy(tag.name, entry + kMdxEntryName, kMdxEntryNameSize);
  tag.name[kMdxEntryNameSize] = 0;
  // An empty name would make Tell take the tag's messages for ones about the whole file.
  if (tag.name[0] == 0) std::snprintf(tag.name, sizeof(tag.name), "?");
  tag.header_page = LoadU32(entry + kMdxEntryHeaderPage);
  // Set before Claim, whose report already depends on it.
  wanted_ = observer_.Wanted(tag.name);
  const char* name = tag.name;
  Layout layout = {};
  uint32_t root = 0;
  bool walk = false;
  if (Claim(name, tag.header_page, kTagHeader, "the tag header page")) {
    uint8_t header[kMdxTagHeaderReadSize];
    StatusCode status = MdxPageRead(tag.header_page, header, sizeof(header));
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    walk = ReadLayout(name, header, &tag, &layout, &root);
    // An open tag's root may be newer than its tag header (buffered files
    // write it with the tag's pages).
    for (int32_t slot = 1; slot < kMdxTagSlots; ++slot) {
      const IndexTag* open = file_.tags[slot];
      if (open != nullptr && open->header_page == tag.header_page) {
        root = open->root_page;
      }
    }
  }
  if (wanted_) observer_.TagBegin(tag);
  if (walk) {
    StatusCode status = WalkTree(name, layout, root, wanted_);
    if (IsFailure(status)) return status;
  }
  if (wanted_) observer_.TagEnd(tag);
  wanted_ = true;
  return kOk;
}

// Walks depth first without recursion, so that leaf keys come in index order and previous carries
// over from leaf to leaf. For a root with one key: child 0 is entered, then key 0 is compared with
// the last key seen, child 1 is entered, and next = 2 > 1 leaves the page.
StatusCode Checker::WalkTree(const char* name, const Layout& layout,
                             uint32_t root, bool wanted) {
  Frame frames[kDepthCeiling];
  uint8_t previous[kMdxKeyBufferSize] = {};
  bool have_previous = false;
  int32_t leaf_depth = -1;
  int32_t depth = 0;
  const int32_t ceiling =
      layout.max_depth < kDepthCeiling ? layout.max_depth : kDepthCeiling;
  const size_t key_length = static_cast<size_t>(layout.key_length);

  // i may equal the page's count, for the slot that holds just the last child pointer.
  auto item = [&](const Frame& f, int32_t i) {
    return f.buffer + kMdxPageFirstItem + static_cast<size_t>(i) * layout.item_length;
  };
  // Turned round for descending tags, so above 0 means out of order in either direction.
  auto compare = [&](const uint8_t* a, const uint8_t* b) {
    int32_t c = MdxKeyCompare(a, b, layout.key_type, layout.key_length);
    return layout.descending ? -c : c;
  };
  // Enters page as the next level; false when it cannot be walked.
  auto enter = [&](uint32_t page, const char* role) -> StatusCode {
    // Claimed before the depth test, so a page that lies too deep is still marked and not counted
    // as lost.
    if (!Claim(name, page, kTree, role)) return kFileCorrupted;
    if (depth >= ceiling) {
      Report(name, page, "the tree is deeper than %d levels", ceiling);
      return kFileCorrupted;
    }
    Frame& f = frames[depth];
    f.page = page;
    f.next = 0;
    f.damaged = false;
    // Each level has its own buffer; a parent's items are needed again after its children were
    // read.
    f.buffer = buffers_ + static_cast<size_t>(depth) * page_size_;
    StatusCode status = MdxPageRead(page, f.buffer, page_size_);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    const uint32_t count = PageKeyCount(f.buffer);
    // Must come before the leaf test, which reads the item slot at count.
    if (count > static_cast<uint32_t>(layout.max_keys)) {
      Report(name, page, "page %u holds %u keys; at most %d fit", page, count,
             layout.max_keys);
      return kFileCorrupted;
    }
    f.count = static_cast<int32_t>(count);
    // No pointer after the last key means there are no children.
    f.leaf = ItemPointer(item(f, f.count)) == 0;
    // Raised last, so a refused page leaves the stack as it was.
    ++depth;
    return kOk;
  };

  StatusCode status = enter(root, "the root page");
  // Already reported; the remaining tags are still checked.
  if (status == kFileCorrupted) return kOk;
  if (IsFailure(status)) return status;
  while (depth > 0) {
    Frame& f = frames[depth - 1];
    if (f.leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      // The first leaf reached sets the depth for the others. A leaf at another depth is reported,
      // but its keys are checked all the same.
      if (depth != leaf_depth) {
        Report(name, f.page, "leaf page %u lies %d levels deep, other leaves %d",
               f.page, depth, leaf_depth);
      }
      for (int32_t i = 0; i < f.count; ++i) {
        const uint8_t* entry = item(f, i);
        if (have_previous) {
          const int32_t c = compare(previous, ItemKey(entry));
          if (c > 0) {
            Report(name, f.page, "page %u item %d: the key sorts before the one ahead of it",
                   f.page, i);
          } else if (c == 0 && layout.unique) {
            Report(name, f.page, "page %u item %d: equal keys in a unique tag", f.page, i);
          }
        }
        // Taken over even when out of order, so one misplaced key does not bring a report for each
        // that follows: of 5, 9, 3, 4 only the 3 is reported.
        std::memcpy(previous, ItemKey(entry), key_length);
        have_previous = true;
        if (wanted) observer_.Entry(ItemKey(entry), ItemPointer(entry));
      }
      --depth;
      continue;
    }
    // Leaving child next - 1: its separator must be the last key below it.
    if (f.next > 0 && f.next - 1 < f.count && !f.damaged && have_previous &&
        std::memcmp(ItemKey(item(f, f.next - 1)), previous, key_length) != 0 &&
        compare(ItemKey(item(f, f.next - 1)), previous) != 0) {
      // Keys whose bytes differ but which compare as equal are accepted. Once a child was cut
      // short, this page's separators are no longer tested, because the last key below them may
      // not have been seen.
      Report(name, f.page, "page %u item %d: the key differs from the last key below it",
             f.page, f.next - 1);
    }
    // Children 0 to count have all been entered.
    if (f.next > f.count) {
      --depth;
      // The ancestors' separators depend on the same missing keys, so the damage is passed up.
      if (depth > 0 && f.damaged) frames[depth - 1].damaged = true;
      continue;
    }
    const uint32_t child = ItemPointer(item(f, f.next));
    // Advanced before entering, so a refused child is not tried again.
    ++f.next;
    status = enter(child, "the child page");
    if (status == kFileCorrupted) {
      // The child was not pushed, so this is still its parent.
      frames[depth - 1].damaged = true;
    } else if (IsFailure(status)) {
      return status;
    }
  }
  return kOk;
}

StatusCode Checker::Run() {
  bpp_ = static_cast<uint32_t>(file_.blocks_per_page);
  // Goes through uint16_t so that a size held as -32768 counts as 32768.
  page_size_ = static_cast<uint32_t>(static_cast<uint16_t>(file_.page_size));
  if (bpp_ < 1 || page_size_ != bpp_ * kMdxBlockSize) {
    return SysFail(kModule, __LINE__, kInvalidBlockSize);
  }
  StatusCode status = MdxFilePages(kModule, &pages_);
  if (IsFailure(status)) return status;
  // The marks must start as zero bytes, which is kUnseen; nothing here clears them. The extra one
  // keeps the request above zero for a file without pages.
  status = SysAllocOf(&marks_, pages_ + 1);
  if (!IsFailure(status)) {
    status = SysAllocOf(&buffers_, static_cast<uint32_t>(kDepthCeiling) * page_size_);
  }
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  status = CheckLength();
  if (!IsFailure(status)) status = CheckFreeList();
  if (IsFailure(status)) return status;
  uint8_t table[kMdxTagTableSize];
  status = MdxTagTableRead(kModule, table);
  if (IsFailure(status)) return status;
  // Entries count from 1. The second bound holds when the file's own count is damaged.
  for (int32_t i = 1; i <= file_.tags_in_use && i < kMdxMaxTagEntries; ++i) {
    status = CheckTag(table + i * kMdxTagEntryLength);
    if (IsFailure(status)) return status;
  }
  uint32_t lost = 0;
  uint32_t first_lost = 0;
  // Pages below a subtree that was cut short are counted here too, unless something else reached
  // them.
  for (uint32_t o = 0; o < pages_; ++o) {
    if (marks_[o] != kUnseen) continue;
    if (lost++ == 0) first_lost = kMdxFirstPageBlock + o * bpp_;
  }
  if (lost > 0) {
    Notice("", first_lost, "%u pages belong to no tag and are not free (the first is %u)",
           lost, first_lost);
  }
  observer_.Progress(pages_, pages_);
  return SysStatusSet(kOk);
}

}  // namespace

// The most levels a tree can need when its pages are at least half full. For 100 keys fan is 51:
// reach grows to 51^5 = 345025251, which is past 2147483647 / 51, and depth is 6. max_keys must be
// at least 2; with 1 the fan is 1 and reach would never grow.
int32_t MdxMaxDepth(int32_t max_keys) {
  const int64_t fan = (max_keys >> 1) + 1;
  int32_t depth = 1;
  int64_t reach = 1;
  while (reach < 2147483647 / fan) {
    reach *= fan;
    ++depth;
  }
  return depth;
}

// Sets one bit per reached page of the file already selected: ordinal 10 is bit 2 of byte 1. Bits
// are only added, so the caller clears the map first and makes it large enough for all pages.
// Structural problems are dropped and do not change the status; on failure the map is untouched.
StatusCode MdxPagesReached(uint8_t* reached) {
  class Quiet : public MdxCheckObserver {
   public:
    void Problem(const char*, uint32_t, const char*) override {}
  } quiet;
  Checker checker(MdxState().file, &quiet);
  StatusCode status = checker.Run();
  if (IsFailure(status)) return status;
  for (uint32_t o = 0; o < checker.Pages(); ++o) {
    if (checker.Reached(o)) reached[o / 8] = static_cast<uint8_t>(reached[o / 8] | (1u << (o % 8)));
  }
  return kOk;
}

// kOk says that the check ran to its end, not that the index is sound; that is known only from the
// observer's Problem calls.
StatusCode MdxCheck(int32_t index_handle, MdxCheckObserver* observer) {
  if (observer == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  StatusCode status = MdxSelectFile(index_handle);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  Checker checker(MdxState().file, observer);
  return checker.Run();
}

}  // namespace xdb
