// The structural check of an index file: every tag's tree, the free page
// list and the file's length, read as they stand (cached pages included)
// without changing anything. The tests and `xdb check` share it.
#ifndef XDB_INDEX_CHECK_H_
#define XDB_INDEX_CHECK_H_

#include <cstdint>

#include "index/index.h"
#include "runtime/status.h"

namespace xdb {

// A tag as the check found it in the tag table and its tag header.
struct MdxCheckTag {
  char name[kMdxTagNameSize + 1];
  uint32_t header_page;
  bool readable;    // the tag header passed the checks of a tag open
  uint8_t key_type;  // as an open tag holds it
  int16_t key_length;
  bool unique;
  bool descending;
  char expression[kMdxExpressionSize + 1];
};

// What the check reports, as it goes.
class MdxCheckObserver {
 public:
  virtual ~MdxCheckObserver() = default;
  // Whether the tag's own problems and entries are wanted; its pages are
  // accounted for either way.
  virtual bool Wanted(const char* tag) { return true; }
  // One problem: the tag it concerns (empty for the file as a whole), the
  // page it was found on (0 for none) and a line of text.
  virtual void Problem(const char* tag, uint32_t page, const char* text) = 0;
  // Something worth telling that breaks no rule: pages that belong to no
  // tag and are not free (space lost, as other writers leave and as an
  // interrupted change may leave it), and a file longer than its header
  // counts (room after the last page, as other writers leave it).
  virtual void Note(const char* tag, uint32_t page, const char* text) {}
  virtual void TagBegin(const MdxCheckTag& tag) {}
  // Every entry of the tag's leaves, in tag order.
  virtual void Entry(const uint8_t* key, uint32_t record) {}
  virtual void TagEnd(const MdxCheckTag& tag) {}
  // Pages examined so far, out of the pages the file has.
  virtual void Progress(uint32_t pages, uint32_t total) {}
};

// Checks the open index file: page numbers in range and on page bounds,
// key counts within the page maximum, keys in tag order across each tag
// (no equal keys in a unique tag), every interior key equal to the last key
// below it, leaves all at one depth, no page reached twice, the free list
// sound, counted right and apart from the tags, and the file at least as
// long as its header says (longer is a note). Fails only when the file
// cannot be read or memory runs out; problems go to the observer.
StatusCode MdxCheck(int32_t index_handle, MdxCheckObserver* observer);

// Sets, for every page of the current file that the free list or a tag of
// the tag table reaches (tag header pages and trees), the bit of its
// ordinal ((page - 4) / blocks per page) in reached, which has room for
// every page of the file. Damage is skipped, not reported.
StatusCode MdxPagesReached(uint8_t* reached);

// The deepest tree a tag whose pages hold max_keys keys can have, as a tag
// open sizes its path.
int32_t MdxMaxDepth(int32_t max_keys);

}  // namespace xdb

#endif  // XDB_INDEX_CHECK_H_
