// The index family's control blocks (open files and tags, the page cache's
// entries), its engine-wide state and the internal operations that search,
// insertion, deletion and tag creation share: selecting the current
// file and tag, the page cache and its three page views, the file's lock and
// counters, the tree search and stepping, and the page accessors.
#ifndef XDB_INDEX_INDEX_INTERNAL_H_
#define XDB_INDEX_INDEX_INTERNAL_H_

#include <cstdint>

#include "index/index.h"
#include "index/index_format.h"
#include "platform/platform.h"
#include "runtime/bytes.h"
#include "runtime/status.h"

namespace xdb {

// ---- Control blocks ------------------------------------------------------------
//
// What every open file has the same is not kept in them: the first page
// block (kMdxFirstPageBlock), the block shift (kMdxBlockShift), the first
// item's offset in a page (kMdxPageFirstItem), the kind (kMdxKindMultiple),
// the tag table's size and entry length (checked on open to be
// kMdxMaxTagEntries and kMdxTagEntryLength), and an item's pointer and
// key offsets (kMdxItemPointer, kMdxItemKey).

// IndexFile flags.
constexpr uint32_t kMdxReadOnly = 0x01;
constexpr uint32_t kMdxWriteThrough = 0x02;
constexpr uint32_t kMdxShared = 0x04;
constexpr uint32_t kMdxAutoLock = 0x08;
// The counters (and the current tag's root) must be re-read before use.
constexpr uint32_t kMdxReload = 0x20;

// The lock state while the file's lock is held.
constexpr uint8_t kMdxLockHeld = 4;

// Tag slots of an IndexFile (kMdxTagSlots, in index.h): slot 0 never holds
// a tag; kMdxNoOwner names no slot.
constexpr uint16_t kMdxNoOwner = 48;

// PageBuffer states.
constexpr uint8_t kPageInUse = 0x20;
constexpr uint8_t kPageChanged = 0x02;

// Buffers wanted per file; a file works with no fewer than kMdxBuffersMin.
constexpr int16_t kMdxBuffersBuffered = 10;
constexpr int16_t kMdxBuffersWriteThrough = 3;
constexpr int16_t kMdxBuffersMin = 3;

// One entry of a file's page cache.
struct PageBuffer {
  uint32_t page;     // block number of the page held, 0 when none
  uint8_t* buffer;   // page size bytes
  uint16_t owner;    // tag slot that fetched it; kMdxNoOwner for none
  uint8_t state;     // kPageInUse, kPageChanged
};

// One level of a tag's position: the page and the item index in it.
struct PathEntry {
  uint32_t page;
  int16_t index;
};

struct IndexTag;

// The control block of an open index file, owned by its handle slot.
struct IndexFile {
  uint32_t flags;             // kMdxReadOnly ... kMdxReload
  FileHandle file;
  int16_t flush_after_write;  // 1 with kMdxOpenWriteFlush
  uint8_t lock_state;         // kMdxLockHeld or 0
  uint32_t first_free_page;   // the header counters
  uint32_t free_page_count;
  uint32_t next_block;        // next available block
  IndexTag* tags[kMdxTagSlots];
  PageBuffer* cache;          // most recently used first; in-use ones first
  int16_t buffers_allocated;
  int16_t buffers_in_use;
  int16_t buffers_wanted;
  int16_t tags_in_use;
  int16_t page_size;          // bytes
  int16_t blocks_per_page;
  uint8_t header_changed;     // the counters differ from the file's header
  uint8_t production;         // kept, not used
  // The free list was walked and found sound since the file was opened (a
  // shared file's is walked again by each change).
  uint8_t free_list_checked;
  // The pages the file really had at open (its length, at most the next
  // available block) and the next available block then: what bounds a walk.
  uint32_t opened_blocks;
  uint32_t opened_next_block;
  // The file's length, kept while no one else can change it (length_known
  // 0 for a shared file, and after a write or truncation that failed).
  uint32_t length;
  uint8_t length_known;
  // The header's open mark as this open left it (set by the first change,
  // cleared by a close that wrote everything), and as the open found it.
  uint8_t open_mark;
  uint8_t found_unclean;
};

// An open tag, held in one of its file's tag slots.
struct IndexTag {
  uint32_t header_page;
  uint32_t root_page;
  PathEntry* path;          // max_depth entries, root first
  int16_t* item_offsets;    // max_keys + 1 entries: 8 + i * item length
  uint32_t found_record;    // the entry last returned (continue flag and
  uint8_t* found_key;       // shared write-through mode); key length + 1
  char* expression;         // kMdxExpressionSize bytes, upper case, no spaces
  int16_t level;            // path entry of the current position; -1 none
  uint16_t continue_flag;   // the last seek's bit 64
  int16_t key_length;
  int16_t max_depth;
  uint16_t options;         // kMdxUnique, kMdxDescending
  // max_keys / 2: the fewest keys a page below the root keeps (one with
  // fewer is rebalanced), and the keys a split gives the right page.
  int16_t min_keys;
  // max_keys - min_keys: where a full page splits. Of its max_keys + 1
  // items, item split_at goes up; the left page keeps those before it (in a
  // leaf, that one too).
  int16_t split_at;
  int16_t max_keys;
  char name[kMdxTagNameSize];
  uint8_t changed;          // a page was marked changed since the last flush
  int16_t item_length;      // the header's low byte, signed
  uint8_t key_type;         // kKeyCharacter ... kKeyBinaryI16
  uint16_t slot;            // the file's tag slot holding the tag
  // Steps in one direction since the last first, last, seek or change of
  // direction: a walk of a sound tree meets each entry once, so more steps
  // than the file's pages can hold entries mean pages shared in a loop.
  uint32_t leaf_steps;
  int8_t step_direction;    // 1 next, -1 previous, 0 none yet
  uint8_t found_set;        // found key and record hold an entry
};

// ---- Engine-wide state -----------------------------------------------------------

// A window on a cached page: MdxPageGet leaves the page just fetched in view
// 0; MdxPageView(k) copies cache entry k into view k.
struct PageView {
  uint32_t page;
  const int16_t* item_offsets;  // the current tag's offset table
  uint8_t* buffer;
  uint8_t* state;               // the cache entry's state byte
};

constexpr int32_t kMdxViews = 3;

struct IndexState {
  IndexFile* file;      // the current index file
  int32_t file_handle;  // its handle
  IndexTag* tag;        // the current tag, null when none
  int32_t tag_slot;     // its slot, 0 when none
  PageView views[kMdxViews];
};
// The one IndexState (zero-filled before any code runs).
extern IndexState g_mdx_state;
inline IndexState& MdxState() { return g_mdx_state; }

// Internal results of the tree search and stepping; they never reach a
// caller of MdxKeySeek or MdxKeySkip.
constexpr StatusCode kMdxPastLast = 100;     // position stays on the last
constexpr StatusCode kMdxBeforeFirst = 101;  // position put on the first

// ---- Selection ---------------------------------------------------------------------

// Makes the index file of handle current and clears the current tag;
// kInvalidHandle when handle is no open index file.
StatusCode MdxSelectFile(int32_t handle);
// Selects the file from the low 16 bits, then the tag slot (1 to 47, holding
// an open tag) from the high 16 bits, else kInvalidTagHandle.
StatusCode MdxSelectTag(int32_t tag_handle);
// Builds the IndexTag of a tag table entry (32 bytes) into the current
// file's free tag slot.
StatusCode MdxTagLoad(int32_t slot, const uint8_t* entry);

// ---- File access -------------------------------------------------------------------

// The file offset of block, kFilePointerRepositionFailed when length bytes from
// there would pass the signed 32-bit file limit.
StatusCode MdxBlockOffset(uint32_t block, uint32_t length, uint32_t* offset);
// Reads / writes length bytes at a file offset of the current file (writes
// with its flush-after-write flag). A short read gives kFileReadFailure.
StatusCode MdxFileReadAt(uint32_t offset, void* buffer, uint32_t length);
StatusCode MdxFileWriteAt(uint32_t offset, const void* buffer,
                          uint32_t length);
// Writes the current file's 16-byte counter record at offset 28.
StatusCode MdxCountersWrite();
// Sets the current file's open mark on disk before its first change (every
// change of a shared file); kReadOnly for a read-only file.
StatusCode MdxOpenMarkWrite(const char* module);

// ---- The page cache ----------------------------------------------------------------

// Brings the page into the cache for the current tag (most recent entry) and
// shows it in view 0. kFilePointerRepositionFailed for a page outside 4 to next
// available block - 1 or past the file limit, kFileReadFailure short read.
StatusCode MdxPageGet(uint32_t page);
// MdxPageGet for a page that lies wholly past the file's end (a page the
// file has just grown by): it reads as zeros, so it is not read.
StatusCode MdxPageGetPastEnd(uint32_t page);
// Copies cache entry k into view k.
void MdxPageView(int16_t k);
// Marks the cached page changed (buffered) or writes it (write-through).
StatusCode MdxPagePut(uint32_t page);
// Writes the current tag's changed pages and its root page number.
StatusCode MdxTagFlush();
// Shared write-through files only: forgets the current tag's position and
// pages.
StatusCode MdxTagForgetPages();
// Allocates the current file's page buffers (at least 3, else
// kMemoryAllocationError).
StatusCode MdxCacheAlloc();
// Drops every cache entry owned by tag slot (moved behind those in use).
void MdxCacheDropOwner(uint16_t slot);
// Frees every open tag of the file without writing anything.
void MdxTagFreeAll(IndexFile* index);

// ---- Lock and counters ---------------------------------------------------------------

StatusCode MdxLock();
StatusCode MdxUnlock();
// Re-reads the counters and, with a current tag, its root page.
StatusCode MdxHeaderReload();

// ---- Search and stepping (on the current tag) ------------------------------------------
//
// Each takes the caller's key buffer (key length + 1 bytes) and record
// number, and copies the entry where the position ends into them.

StatusCode MdxTreeSearch(uint8_t* key, uint32_t* record, int32_t mode);
StatusCode MdxKeyFirstEntry(uint8_t* key, uint32_t* record);
StatusCode MdxKeyLastEntry(uint8_t* key, uint32_t* record);
StatusCode MdxKeyNextEntry(uint8_t* key, uint32_t* record);
StatusCode MdxKeyPrevEntry(uint8_t* key, uint32_t* record);
StatusCode MdxKeyCurrent(uint8_t* key, uint32_t* record);
// Moves the position one entry on; kMdxPastLast leaves it on the last.
StatusCode MdxStackAdvance();
// Follows the child of the current item one level down.
StatusCode MdxStackDescend();
// Starts the count of leaves entered by steps in one direction anew (first,
// last and every seek do).
void MdxStepsReset();
// Counts a public step (direction 1 next, -1 previous); kFileCorrupted when one
// walk takes more steps than the file's pages can hold entries (pages shared
// between subtrees, or entries that lead back to earlier ones).
StatusCode MdxStepCount(int8_t direction);
// Copies the entry at the position (the leaf in view 0) out.
void MdxEntryCopyOut(uint8_t* key, uint32_t* record);

// ---- Page accessors (over the current tag's layout) --------------------------------------

inline uint32_t PageKeyCount(const uint8_t* page) {
  return LoadU32(page + kMdxPageKeyCount);
}
inline void PageKeyCountSet(uint8_t* page, uint32_t count) {
  StoreU32(page + kMdxPageKeyCount, count);
}
// The item at slot i of a page of tag (i up to max keys).
inline uint8_t* PageItem(uint8_t* page, const IndexTag& tag, int32_t i) {
  return page + tag.item_offsets[i];
}
inline const uint8_t* PageItem(const uint8_t* page, const IndexTag& tag,
                               int32_t i) {
  return page + tag.item_offsets[i];
}
inline uint32_t ItemPointer(const uint8_t* item) {
  return LoadU32(item + kMdxItemPointer);
}
inline void ItemPointerSet(uint8_t* item, uint32_t value) {
  StoreU32(item + kMdxItemPointer, value);
}
inline uint8_t* ItemKey(uint8_t* item) { return item + kMdxItemKey; }
inline const uint8_t* ItemKey(const uint8_t* item) {
  return item + kMdxItemKey;
}
// A page is a leaf when the pointer field after its last item is 0. count
// must be checked against the tag's maximum first (MdxPageKeys).
inline bool PageIsLeaf(const uint8_t* page, const IndexTag& tag,
                       uint32_t count) {
  return ItemPointer(PageItem(page, tag, static_cast<int32_t>(count))) == 0;
}
// The page's key count, kFileCorrupted when it is above the tag's maximum keys.
StatusCode MdxPageKeys(const uint8_t* page, int32_t* count);

// Pads a character key with spaces from its first zero byte to the key
// length (the form insertion, deletion and exact search compare).
void MdxKeyPad(uint8_t* key, const IndexTag& tag);

// Prints value as fixed-point text with six decimals (rounded half away
// from zero on its shortest decimal text), the same on every target and
// under every locale; returns the length. Any double fits kMdxFixedSixSize
// bytes.
constexpr uint32_t kMdxFixedSixSize = 330;
uint32_t MdxFixedSixPrint(double value, char* out, uint32_t size);

}  // namespace xdb

#endif  // XDB_INDEX_INDEX_INTERNAL_H_
