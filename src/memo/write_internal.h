// What the two memo writers share: the request of one write and file access
// with the file's flush setting. Internal to the memo family.
#ifndef XDB_MEMO_WRITE_INTERNAL_H_
#define XDB_MEMO_WRITE_INTERNAL_H_

#include <cstdint>

#include "memo/memo.h"
#include "runtime/status.h"

namespace xdb {

// The trace module of memo writing (write.cpp and headed_write.cpp).
constexpr char kWriteModule[] = "C_ALL\\TRPUT";

struct MemoWriteRequest {
  const uint8_t* text;
  uint32_t length;
  bool replace;
  uint32_t line_length;  // 0: no soft wrapping
  uint32_t* block;       // in: the memo to replace; out: where the text is
  uint32_t file_size;    // at the start of the write
};

inline uint64_t MemoCeilDiv(uint64_t value, uint64_t unit) {
  return (value + unit - 1) / unit;
}

// Each traces its own failure. Offsets beyond 2^31 - 1 fail with
// kFilePositionError.
StatusCode MemoSeek(const MemoFile& memo, uint64_t offset);
StatusCode MemoWriteBytes(const MemoFile& memo, const void* data,
                          uint32_t count);
StatusCode MemoWriteAt(const MemoFile& memo, uint64_t offset, const void* data,
                       uint32_t count);
StatusCode MemoReadAt(const MemoFile& memo, uint64_t offset, void* data,
                      uint32_t count);
StatusCode MemoWriteZeros(const MemoFile& memo, uint64_t count);
// Writes the header's next free block and keeps the control block's copy.
StatusCode MemoWriteNextFree(MemoFile* memo, uint32_t next_free);
// Makes the memo file of handle current for a change: kInvalidHandle for no
// handle, kReadOnly, or kMustLockFirst for a shared file whose header is not locked.
StatusCode MemoSelectForChange(int32_t handle, MemoFile** memo);
// The memo to replace must begin at a block inside the file:
// kFilePointerRepositionFailed if not.
StatusCode MemoCheckReplacedBlock(const MemoFile& memo, uint32_t block);

// Counts the bytes of the terminated memo at block before its first 0x1A.
StatusCode MeasureTerminated(const MemoFile& memo, uint32_t block,
                             uint64_t* length);

// The headed layout (type 2).
StatusCode MemoWriteHeaded(MemoFile* memo, const MemoWriteRequest& req);

// What a walk of the headed layout's free chain found: its last run (block
// 0: the chain is empty) and whether a run overlaps blocks [from, to).
struct MemoChainEnd {
  uint64_t last;
  uint64_t last_blocks;
  bool overlaps;
};
// Walks the chain from the header's next free block, reading only. A chain
// longer than the file or one linking into the header is damage:
// kFileCorrupted.
StatusCode MemoWalkFreeChain(const MemoFile& memo, uint64_t file_blocks,
                             uint64_t from, uint64_t to, MemoChainEnd* end);
// Points the chain's end (its last run, or the header when it has none) at
// link, the block where the file's memos end.
StatusCode MemoLinkChainEnd(MemoFile* memo, const MemoChainEnd& end,
                            uint64_t link);

}  // namespace xdb

#endif  // XDB_MEMO_WRITE_INTERNAL_H_
