// The on-disk layout of multiple-index files (.mdx): the file header, the tag
// table, the tag header of each tag and the B-tree pages. All numbers are
// little-endian; the file is a sequence of 512-byte blocks and every place in
// it is named by a block number (file offset = block * 512).
#ifndef XDB_INDEX_INDEX_FORMAT_H_
#define XDB_INDEX_INDEX_FORMAT_H_

#include <cstdint>

namespace xdb {

// ---- Blocks and pages --------------------------------------------------------
//
// Block 0 is the file header, blocks 1 to 3 the tag table; pages (1 to 32
// consecutive blocks, fixed per file) start at block 4. A page number is
// valid when it is at least 4 and below the next available block.
constexpr uint32_t kMdxBlockSize = 512;
constexpr int16_t kMdxBlockShift = 9;
constexpr uint32_t kMdxFirstPageBlock = 4;
constexpr int32_t kMdxBlocksPerPageMin = 1;
constexpr int32_t kMdxBlocksPerPageMax = 32;
// Every page ends below this file offset.
constexpr uint64_t kMdxFileOffsetLimit = 0x80000000u;

// ---- File header (block 0) ---------------------------------------------------
//
//   offset  width  field                                     checked on open
//   0       u8     version, 2                                2, else kInvalidVersion
//   1       u8     creation year - 1900                      -
//   2       u8     creation month                            1-12, else kLastChangeDateError
//   3       u8     creation day                              1-31, else kLastChangeDateError
//   4       16     base name: upper case, zero-padded, <= 8  -
//   20      u16    blocks per page                           1-32, else kInvalidBlockSize
//   22      u16    page size: blocks per page * 512          else kInvalidPageOffsetAdder
//   24      u8     production flag                           kept, not used
//   25      u8     maximum tag table entries, 48             else kInvalidMaxTagElements
//   26      u8     tag table entry length, 32                else kBadTagElementLength
//   27      u8     open for writing: 1 from the first change after an open
//                  until a close that wrote every changed page (a byte the
//                  format reserves and other writers leave 0)
//   28      u16    tags in use                               0-47, else kInvalidTagCount
//   30      u16    reserved (other writers may leave bytes here; ignored)
//   32      u32    next available block (length in blocks)   >= 4, else kHeaderLengthError
//   36      u32    first free page, 0 for none
//   40      u32    number of free pages
//   44      3      date of last change: year - 1900, month, day
//   47      465    reserved, 0
//
// Open reads the first 48 bytes. Offsets 28 to 43 are the counters, written
// back as one 16-byte record (at close together with the open mark before
// them, as 17 bytes).
constexpr uint32_t kMdxHeaderVersion = 0;
constexpr uint32_t kMdxHeaderYear = 1;
constexpr uint32_t kMdxHeaderMonth = 2;
constexpr uint32_t kMdxHeaderDay = 3;
constexpr uint32_t kMdxHeaderBaseName = 4;
constexpr uint32_t kMdxHeaderBaseNameSize = 16;
constexpr uint32_t kMdxHeaderBlocksPerPage = 20;
constexpr uint32_t kMdxHeaderPageSize = 22;
constexpr uint32_t kMdxHeaderProduction = 24;
constexpr uint32_t kMdxHeaderMaxEntries = 25;
constexpr uint32_t kMdxHeaderEntryLength = 26;
constexpr uint32_t kMdxHeaderOpenMark = 27;
constexpr uint32_t kMdxHeaderTagsInUse = 28;
constexpr uint32_t kMdxHeaderNextBlock = 32;
constexpr uint32_t kMdxHeaderFirstFree = 36;
constexpr uint32_t kMdxHeaderFreeCount = 40;
constexpr uint32_t kMdxHeaderChangeYear = 44;
constexpr uint32_t kMdxHeaderReadSize = 48;

// The counter record at offset 28: u16 tags in use, u16 0, u32 next
// available block, u32 first free page, u32 free page count.
constexpr uint32_t kMdxCounters = 28;
constexpr uint32_t kMdxCountersSize = 16;
constexpr uint32_t kMdxCountersTags = 0;
constexpr uint32_t kMdxCountersNextBlock = 4;
constexpr uint32_t kMdxCountersFirstFree = 8;
constexpr uint32_t kMdxCountersFreeCount = 12;
// The free list alone: first free page and free page count.
constexpr uint32_t kMdxFreeListSize = 8;

// The open mark's values: a file found marked at open may hold pages of a
// change that never ended, or lack them, and its tags cannot be trusted.
constexpr uint8_t kMdxOpenMarkClear = 0;
constexpr uint8_t kMdxOpenMarkSet = 1;

constexpr uint8_t kMdxIndexVersion = 2;
constexpr uint8_t kMdxMaxTagEntries = 48;
constexpr uint8_t kMdxTagEntryLength = 32;
constexpr int32_t kMdxMaxTags = 47;
constexpr uint32_t kMdxBaseNameMax = 8;

// ---- Tag table (blocks 1 to 3) -----------------------------------------------
//
// 48 entries of 32 bytes at offset 512; entry 0 is the head and describes
// no tag, tags occupy entries 1 to tags in use. This engine keeps them sorted
// by name; other writers leave them in creation order, so a reader finds a
// tag by scanning every entry in use.
//
//   offset  width  field
//   0       u32    tag header page (block number)
//   4       11     tag name: 1 to 10 characters, upper case, zero-terminated
//   15      u8     key format copy: 0x10 or 0
//   16      u8     0
//   17      u8     next entry in name order; 0 for the last
//   18      u8     previous entry; 0 for entry 0
//   19      u8     2
//   20      u8     key type character (as tag header byte 9)
//   21      11     0
//
// A reader uses bytes 0 to 14 and 20 only.
constexpr uint32_t kMdxTagTable = 512;
constexpr uint32_t kMdxTagTableSize = kMdxMaxTagEntries * kMdxTagEntryLength;
constexpr uint32_t kMdxEntryHeaderPage = 0;
constexpr uint32_t kMdxEntryName = 4;
constexpr uint32_t kMdxEntryNameSize = 11;
constexpr uint32_t kMdxEntryKeyFormat = 15;
constexpr uint32_t kMdxEntryZero = 16;
constexpr uint32_t kMdxEntryNext = 17;
constexpr uint32_t kMdxEntryPrevious = 18;
constexpr uint32_t kMdxEntryMark = 19;
constexpr uint32_t kMdxEntryKeyType = 20;
constexpr uint8_t kMdxEntryMarkValue = 2;
// Names are compared over this many bytes when the table is sorted.
constexpr uint32_t kMdxEntryNameCompared = 10;
constexpr uint32_t kMdxTagNameMax = 10;

// ---- Tag header (one page at the entry's block) --------------------------------
//
//   offset  width  field
//   0       u32    root page
//   4       u32    0
//   8       u8     key format: 0x40 unique, 0x08 descending, 0x10 written by
//                  tag creation (ignored); bits of 0xA7 must be clear
//   9       u8     key type: 'C', 'D', 'N' or 'F', 'L', binary 1 to 6
//   10      u16    0
//   12      u16    key length, 1 to 100
//   14      u16    maximum keys per page
//   16      u16    secondary type code
//   18      u16    item length (a reader uses the low byte, signed)
//   20      4      0
//   24      221    key expression, zero-terminated, at most 220 characters
//
// A reader reads the first 248 bytes; the rest of the page is zero.
constexpr uint32_t kMdxTagRoot = 0;
constexpr uint32_t kMdxTagKeyFormat = 8;
constexpr uint32_t kMdxTagKeyType = 9;
constexpr uint32_t kMdxTagKeyLength = 12;
constexpr uint32_t kMdxTagMaxKeys = 14;
constexpr uint32_t kMdxTagTypeCode = 16;
constexpr uint32_t kMdxTagItemLength = 18;
constexpr uint32_t kMdxTagExpression = 24;
constexpr uint32_t kMdxTagExpressionSize = 221;
constexpr uint32_t kMdxTagHeaderReadSize = 248;
constexpr uint32_t kMdxTagHeaderSize = 512;

constexpr uint8_t kMdxKeyFormatUnique = 0x40;
constexpr uint8_t kMdxKeyFormatDescending = 0x08;
constexpr uint8_t kMdxKeyFormatCreated = 0x10;
constexpr uint8_t kMdxKeyFormatUnknownMask = 0xA7;

constexpr int32_t kMdxKeyLengthMin = 1;
constexpr int32_t kMdxKeyLengthMax = 100;
constexpr int32_t kMdxExpressionMax = 220;
constexpr int32_t kMdxMaxKeysMin = 2;

// ---- Index page (one B-tree node) ----------------------------------------------
//
//   offset      width  field
//   0           u32    key count n, 0 to the tag's maximum keys per page
//   4           u32    0 in a page in use; the next free page in a free one
//                      (other writers may leave bytes here; ignored)
//   8 + i * L   L      key item i, i < n (L is the tag's item length)
//   8 + n * L   4      pointer field of slot n: the rightmost child in an
//                      interior page, 0 in a leaf
//
// A key item: u32 at 0 (record number in a leaf, child page in an interior
// page), the key at 4, padding to L. A page is a leaf when the pointer field
// of slot n is 0. Child i (i < n) leads to keys at or before key i; the
// rightmost child to keys after key n - 1.
constexpr uint32_t kMdxPageKeyCount = 0;
constexpr uint32_t kMdxPageNextFree = 4;
constexpr uint32_t kMdxPageFirstItem = 8;
constexpr uint32_t kMdxPageHeaderSize = 8;
// The room a page keeps besides its items: header and last pointer field.
constexpr uint32_t kMdxPageReserve = 12;
constexpr uint32_t kMdxItemPointer = 0;
constexpr uint32_t kMdxItemKey = 4;
constexpr uint32_t kMdxItemPointerSize = 4;

// ---- Lock of a shared file -----------------------------------------------------
constexpr uint32_t kMdxIndexLockOffset = 0xEFFFFFFE;
constexpr uint32_t kMdxIndexLockLength = 1;

}  // namespace xdb

#endif  // XDB_INDEX_INDEX_FORMAT_H_
