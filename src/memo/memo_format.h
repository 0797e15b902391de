// The on-disk layout of memo files (.dbt) in both layouts: the terminated
// layout of memo types 1, 3, 5, 6 and 7 and the headed layout of type 2 with
// its free-block chain. All numbers are little-endian; block n begins at byte
// n * block size, and block 0 is the file header.
#ifndef XDB_MEMO_MEMO_FORMAT_H_
#define XDB_MEMO_MEMO_FORMAT_H_

#include <cstdint>

namespace xdb {

// ---- Memo types ------------------------------------------------------------
//
// The caller names the layout; the file itself is never inspected for it.
//
//   type     layout                        block size          smallest file
//   0        as 1 at open, refused at create
//   1,3,5,7  terminated (text, 0x1A 0x1A)  512                 512 bytes
//   2        headed (8-byte block header)  from the header     24 bytes
//   6        as 1, never soft-wrapped      512                 512 bytes
//   4, other refused
constexpr int32_t kMemoTypeDefault = 0;
constexpr int32_t kMemoTypeHeaded = 2;
constexpr int32_t kMemoTypeNoWrap = 6;
constexpr int32_t kMemoTypeMax = 7;

inline bool MemoTypeIsTerminated(int32_t type) {
  return type == 1 || type == 3 || type == 5 || type == 6 || type == 7;
}

// ---- File header (block 0) -------------------------------------------------
//
//   offset  width  field
//   0       u32    next free block: terminated layout, where the next memo is
//                  appended; headed layout, the first run of the free chain
//                  (equal to the file's block count when the chain is empty)
//   4       u32    0 at creation, never read
//   8       8      headed layout: base name of the file, upper case,
//                  zero-padded
//   16      u16    0
//   18      u8     2 (headed layout)
//   19      u8     1 (headed layout)
//   20      i16    headed layout: block size in bytes
//   22      u16    0
//   24 ...         zero bytes to the end of block 0
//
// The terminated layout uses only offset 0; open reads the first 24 bytes
// for both.
constexpr uint32_t kHeaderNextFree = 0;
constexpr uint32_t kHeaderName = 8;
constexpr uint32_t kHeaderNameSize = 8;
constexpr uint32_t kHeaderVersion = 18;
constexpr uint32_t kHeaderFlag = 19;
constexpr uint32_t kHeaderBlockSize = 20;
constexpr uint32_t kHeaderSize = 24;

constexpr uint8_t kHeaderVersionValue = 2;
constexpr uint8_t kHeaderFlagValue = 1;

// Every block of the terminated layout, and the unit of headed block sizes.
constexpr int32_t kTerminatedBlockSize = 512;
constexpr int32_t kMaxBlockSize = 16384;
// DbtCreate's block count: the block size in units of 512 bytes.
constexpr int32_t kCreateBlocksMin = 1;
constexpr int32_t kCreateBlocksMax = 32;

// Smallest file that open accepts.
constexpr uint32_t kMinTerminatedFileSize = 512;
constexpr uint32_t kMinHeadedFileSize = 24;

// A new file ends with this byte directly after block 0; the first memo
// written overwrites it.
constexpr uint8_t kEndOfFileMark = 0x1A;

// ---- Terminated memo -------------------------------------------------------
//
// Begins at a block boundary and runs to the terminator 0x1A 0x1A; a reader
// stops at the first 0x1A. Soft line breaks are 0x8D 0x0A.
constexpr uint8_t kTerminatorByte = 0x1A;
constexpr uint32_t kTerminatorSize = 2;
constexpr uint8_t kSoftBreakByte = 0x8D;
constexpr uint8_t kSoftBreak[2] = {0x8D, 0x0A};
constexpr uint32_t kSoftBreakSize = 2;
// Longest terminated text that a read returns: 128 blocks.
constexpr int32_t kMaxTerminatedReadBlocks = 128;

// ---- Headed memo (type 2) --------------------------------------------------
//
// Begins at a block boundary with its block header; the text follows
// without terminator and the memo occupies ceil(total length / block size)
// blocks, the rest of its last block zero bytes.
//
//   offset  width  field
//   0       u16    0xFFFF
//   2       u16    8, the block header's own length
//   4       u32    total length: text length + 8
constexpr uint32_t kBlockMarker = 0;
constexpr uint32_t kBlockHeaderLength = 2;
constexpr uint32_t kBlockTotalLength = 4;
constexpr uint32_t kBlockHeaderSize = 8;
constexpr uint16_t kBlockMarkerValue = 0xFFFF;

// A free run of the headed layout begins with its run header:
//
//   offset  width  field
//   0       u32    next free block: the next run of the chain; the last run
//                  holds the file's block count
//   4       u32    number of blocks in this run
constexpr uint32_t kRunNext = 0;
constexpr uint32_t kRunBlocks = 4;
constexpr uint32_t kRunHeaderSize = 8;

// ---- Header lock -----------------------------------------------------------
//
// The byte range locked around writes to a shared file.
constexpr uint32_t kHeadedLockOffset = 0xEFFFFFFE;
constexpr uint32_t kHeadedLockLength = 2;
constexpr uint32_t kTerminatedLockOffset = 0;
constexpr uint32_t kTerminatedLockLength = 24;

// File offsets stay below 2^31.
constexpr uint64_t kMaxFileOffset = 0x7FFFFFFF;

}  // namespace xdb

#endif  // XDB_MEMO_MEMO_FORMAT_H_
