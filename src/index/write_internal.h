// The internal operations of the index family's write side: key insertion
// with page splits, key deletion with borrowing and merging, the free page
// list, tag creation and removal and the tag table they share.
#ifndef XDB_INDEX_WRITE_INTERNAL_H_
#define XDB_INDEX_WRITE_INTERNAL_H_

#include <cstdint>

#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/status.h"

namespace xdb {

constexpr char kMdxAddModule[] = "C_ALL\\MKADD";
constexpr char kMdxDeleteModule[] = "C_ALL\\MKDEL";
constexpr char kMdxTagNewModule[] = "C_ALL\\MTNEW";
constexpr char kMdxTagEraseModule[] = "C_ALL\\MTERASE";

// ---- Changes on the current file -----------------------------------------------------

// The checks every change makes before it touches the current file: kReadOnly
// for a read-only file; for a shared file whose lock is not held, the lock
// is taken with automatic locking (*locked is set) and kMustLockFirst is given
// without it.
StatusCode MdxChangeBegin(const char* module, bool* locked);
// Releases a lock that MdxChangeBegin took; returns status unchanged.
StatusCode MdxChangeEnd(bool locked, StatusCode status);

// The search mode that finds the place of a record's entry: a unique tag
// holds one entry per key whatever its record, else the record decides.
inline int32_t MdxEntrySearchMode(const IndexTag& tag) {
  return (tag.options & kMdxUnique) ? kMdxSeekEqualOrBefore : kMdxSeekExact;
}

// ---- Insertion (C_ALL\MKADD) ---------------------------------------------------------

// The deepest path any tag can have (pages of 2 keys give 32 levels).
constexpr int32_t kMdxPathMax = 32;

// The key on its way up the tree.
struct InsertCarry {
  uint8_t key[kMdxKeyBufferSize];  // key length bytes, padded
  uint32_t record;                 // leaf level only, else 0
  uint32_t left;                   // the pages the key separates (0 at the
  uint32_t right;                  // leaf level)
  bool position_right;             // the position went to the right page
  bool split;                      // the level above must take the key
  // Write-through files: the left halves of split pages, written only
  // after the level above names their new right halves.
  uint32_t pending[kMdxPathMax];
  int16_t pending_count;
};

// The body of MdxKeyAdd on the current tag.
StatusCode MdxKeyInsert(const uint8_t* key, uint32_t record);
// Puts the carry into the page of the path at level (in view 0).
StatusCode MdxPageInsertItem(int16_t level, InsertCarry* carry);
// Splits the full page of the path at level while inserting the carry.
StatusCode MdxPageSplit(int16_t level, InsertCarry* carry);

// ---- Deletion (C_ALL\MKDEL) ----------------------------------------------------------

// Which neighbour a page below half full works with.
enum class Neighbour : uint8_t { kRight = 0, kLeft = 1 };

// Makes child the root in place of the current root, an interior page left
// with no key, and frees the old root.
StatusCode MdxRootReplace(uint32_t child);
// Removes the entry at the position (a leaf) and rebalances.
StatusCode MdxLeafRemove();
// Moves entries from the neighbour into the page below half full at
// level; the parent is one level up.
StatusCode MdxPageBorrow(int16_t level, Neighbour side, bool leaf);
// Merges the right page of the pair into the left one and frees it.
StatusCode MdxPageMerge(int16_t level, Neighbour side, bool leaf);
// Copies key into the first separator above level on the path that is
// not a rightmost child.
StatusCode MdxSeparatorUpdate(int16_t level, const uint8_t* key);

// ---- The free page list (free_list.cpp) ---------------------------------------------

// The number of pages the current file holds: as its header counts them,
// but never more than its length gives room for (a damaged counter must not
// make a walk or a page map huge).
StatusCode MdxFilePages(const char* module, uint32_t* pages);
// True when page names the start of a page that lies wholly in the file.
bool MdxPageNumberValid(const IndexFile& file, uint32_t page);
// Takes a page for the current tag: the first free page, or a new page at
// the end of the file. Its cache entry (view 0) belongs to the current tag
// and is marked changed; its key count and link are 0.
StatusCode MdxPageAllocate(uint32_t* page);
// Puts a cached page of the current tag on the front of the free list.
StatusCode MdxPageRelease(uint32_t page);
// Walks the free list once (per open, or per change of a shared file) and
// refuses one that leaves the file, repeats a page or outruns its count.
StatusCode MdxFreeListVerify(const char* module);
// Takes the first free page or grows the file, without the page cache (tag
// creation): the page's link is read from the file.
StatusCode MdxFileAllocate(const char* module, uint32_t* page);

// Reads a page as it stands: from the cache when a buffer holds it, else
// from the file.
StatusCode MdxPageRead(uint32_t page, uint8_t* buffer, uint32_t length);

// Writes back the changed pages of every open tag of the current file and
// drops every cached page, so that raw reads and writes see the file as it
// is and no buffer overwrites them later.
StatusCode MdxCacheWriteBackAll(const char* module);

// ---- Tag table (tag_table.cpp) -------------------------------------------------------

// Orders two tag table entries by the 10 bytes of their name fields.
int MdxTagNameCompare(const uint8_t* a, const uint8_t* b);
// Reads / writes the whole tag table of the current file.
StatusCode MdxTagTableRead(const char* module, uint8_t* table);
StatusCode MdxTagTableWrite(const char* module, const uint8_t* table);
// Sorts entries 0 to last by name (the head, whose name is zero, stays
// first) and rewrites their link bytes.
void MdxTagTableOrder(uint8_t* table, int32_t last);
// The entry (1 to count) whose name equals name regardless of case; 0 when
// none.
int32_t MdxTagTableFind(const uint8_t* table, int32_t count, const char* name);
// True when an open tag of the current file has this name regardless of
// case.
bool MdxTagNameOpen(const char* name);
// The length of a tag name, kInvalidTagName for a null-free name of 0 or more
// than 10 characters.
StatusCode MdxTagNameCheck(const char* module, const char* name);

// ---- Tag creation and removal ----------------------------------------------------------

// Builds the 512-byte tag header of a new tag for pages of page_size bytes:
// *key_type loses its flag bits. kBadKeyExpression for an expression of 221
// characters or more without its spaces, kInvalidKeyType for a key type outside
// the accepted ones, kInvalidKeyLength for a character key length outside 1 to
// 100.
StatusCode MdxTagHeaderBuild(int32_t* key_type, const char* expression,
                             int32_t key_length, int32_t kind,
                             int32_t page_size, uint8_t* header);

// Writes a tag header page (header, 512 bytes, then zeros to the page's
// end) and an empty root page.
StatusCode MdxTagPagesWrite(const uint8_t* header, uint32_t header_page,
                            uint32_t root_page, uint32_t page_size);

// MdxTagErase on the current file, its lock already settled.
StatusCode MdxTagEraseLocked(const char* name);
// Frees the pages of the tree below root once each (a visited set guards
// against shared and looping pages), children before their parent.
struct MdxVisitedPages {
  uint8_t* bits;   // one per page ordinal, (page - 4) / blocks per page
  uint32_t count;  // pages the set covers
};
StatusCode MdxPageTreeFree(uint32_t root, int32_t item_length,
                           MdxVisitedPages* visited);
// Pushes a page on the free list and writes the list's head and count.
StatusCode MdxPageFree(uint32_t page);

}  // namespace xdb

#endif  // XDB_INDEX_WRITE_INTERNAL_H_
