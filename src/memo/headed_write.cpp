// Writing memos of the headed layout (type 2): room from the free-block
// chain or at the end of the file, replacing in place or as a new memo with
// the old one's blocks freed. Part of the engine module TRPUT.
#include <cstdint>
#include <cstring>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "memo/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr const char* kModule = kWriteModule;

struct FreeRun {
  uint64_t block;  // 0: none
  uint64_t next;
  uint64_t blocks;
};

// What a walk of the free chain found: the run taken for the memo, the run
// before it, the last run that stays in the chain, and the block where the
// file's memos end (a new memo that takes no run goes there).
struct ChainWalk {
  FreeRun taken;
  FreeRun before_taken;
  FreeRun last;
  uint64_t end;
};

// True when what the chain leads to is no run but the end of the memos, with
// bytes past it that belong to none: the start of a memo whose write never
// finished (its block header, as a run's next block, names a block far past
// the file) or bytes never written (zeros; no run names block 0).
bool PastTheMemos(const FreeRun& run, uint64_t file_blocks) {
  constexpr uint64_t kMarkerAsNext =
      static_cast<uint64_t>(kBlockHeaderSize) << 16 | kBlockMarkerValue;
  if (run.next == 0 && run.blocks == 0) return true;
  return run.next == kMarkerAsNext && kMarkerAsNext > file_blocks + 1;
}

StatusCode ReadRun(const MemoFile& memo, uint64_t block, FreeRun* run) {
  uint8_t bytes[kRunHeaderSize];
  StatusCode status =
      MemoReadAt(memo, block * static_cast<uint64_t>(memo.block_size), bytes,
                 sizeof(bytes));
  if (IsFailure(status)) return status;
  run->block = block;
  run->next = LoadU32(bytes + kRunNext);
  run->blocks = LoadU32(bytes + kRunBlocks);
  return kOk;
}

StatusCode WriteRun(const MemoFile& memo, uint64_t block, uint64_t next,
                    uint64_t blocks) {
  uint8_t bytes[kRunHeaderSize];
  StoreU32(bytes + kRunNext, static_cast<uint32_t>(next));
  StoreU32(bytes + kRunBlocks, static_cast<uint32_t>(blocks));
  return MemoWriteAt(memo, block * static_cast<uint64_t>(memo.block_size),
                     bytes, sizeof(bytes));
}

// The headers one write changes, with their bytes from before the write.
class UndoLog {
 public:
  void Log(uint64_t offset, const uint8_t* bytes, uint32_t size = 8) {
    Entry& entry = entries_[count_++];
    entry.offset = offset;
    entry.size = size;
    std::memcpy(entry.bytes, bytes, size);
  }
  void Log(const MemoFile& memo, const FreeRun& run) {
    uint8_t bytes[kRunHeaderSize];
    StoreU32(bytes + kRunNext, static_cast<uint32_t>(run.next));
    StoreU32(bytes + kRunBlocks, static_cast<uint32_t>(run.blocks));
    Log(run.block * static_cast<uint32_t>(memo.block_size), bytes);
  }
  // Rewrites run's header, logged with its bytes as the walk read them.
  StatusCode WriteRun(const MemoFile& memo, const FreeRun& run, uint64_t next,
                      uint64_t blocks) {
    Log(memo, run);
    return xdb::WriteRun(memo, run.block, next, blocks);
  }
  StatusCode WriteNextFree(MemoFile* memo, uint64_t next_free) {
    uint8_t bytes[4];
    StoreU32(bytes, static_cast<uint32_t>(memo->next_free_block));
    Log(kHeaderNextFree, bytes, sizeof(bytes));
    return MemoWriteNextFree(memo, static_cast<uint32_t>(next_free));
  }
  // Puts every logged header back, the last one first.
  void Restore(const MemoFile& memo) {
    while (count_ > 0) {
      const Entry& entry = entries_[--count_];
      MemoWriteAt(memo, entry.offset, entry.bytes, entry.size);
    }
  }

 private:
  struct Entry {
    uint64_t offset;
    uint32_t size;
    uint8_t bytes[8];
  };
  // At most: the run before the one taken, the run taken, the old memo,
  // the chain's last run and the header's next free block.
  Entry entries_[6];
  int count_ = 0;
};

// Walks the chain from the header's next free block, reading only, and
// takes the first run of at least `blocks` blocks (runs are not split). A
// link into the header, a run reaching past the file or a chain longer than
// the file has blocks is damage: kFileCorrupted.
StatusCode WalkChain(const MemoFile& memo, uint64_t blocks,
                     uint64_t file_blocks, ChainWalk* walk) {
  *walk = ChainWalk{};
  uint64_t cur = static_cast<uint32_t>(memo.next_free_block);
  const uint64_t block_count = static_cast<uint32_t>(memo.block_count);
  if (cur < 1 || (cur > file_blocks && cur != block_count)) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  walk->end = block_count;
  uint64_t visited = 0;
  while (cur < file_blocks) {
    if (cur < 1) return SysFail(kModule, __LINE__, kFileCorrupted);
    FreeRun run;
    StatusCode status = ReadRun(memo, cur, &run);
    if (IsFailure(status)) return status;
    if (PastTheMemos(run, file_blocks)) {
      // A write cut short (a program that died, a failing disk) left bytes
      // past the end of the memos; the next memo writes over them.
      walk->end = cur;
      break;
    }
    visited += run.blocks > 0 ? run.blocks : 1;
    if (visited > file_blocks)
      return SysFail(kModule, __LINE__, kFileCorrupted);
    if (walk->taken.block == 0 && run.blocks >= blocks) {
      if (run.block + run.blocks > file_blocks) {
        return SysFail(kModule, __LINE__, kFileCorrupted);
      }
      walk->taken = run;
      walk->before_taken = walk->last;
    } else {
      walk->last = run;
    }
    cur = run.next;
  }
  return kOk;
}

// Memos whose blocks take at most this many bytes are written with one
// call: block header, text and padding laid out together.
constexpr uint64_t kOneWriteMax = 1024;

// Writes the block header, the text and the zero padding of a memo of
// `blocks` blocks at block.
StatusCode WriteMemoBlocks(const MemoFile& memo, uint64_t block,
                           const MemoWriteRequest& req, uint64_t blocks) {
  const uint64_t need = static_cast<uint64_t>(req.length) + kBlockHeaderSize;
  uint8_t header[kBlockHeaderSize];
  StoreU16(header + kBlockMarker, kBlockMarkerValue);
  StoreU16(header + kBlockHeaderLength, kBlockHeaderSize);
  StoreU32(header + kBlockTotalLength, static_cast<uint32_t>(need));
  const uint64_t bs = static_cast<uint32_t>(memo.block_size);
  if (blocks * bs <= kOneWriteMax) {
    uint8_t image[kOneWriteMax] = {};
    std::memcpy(image, header, sizeof(header));
    std::memcpy(image + sizeof(header), req.text, req.length);
    return MemoWriteAt(memo, block * bs, image,
                       static_cast<uint32_t>(blocks * bs));
  }
  StatusCode status = MemoWriteAt(memo, block * bs, header, sizeof(header));
  if (IsFailure(status)) return status;
  status = MemoWriteBytes(memo, req.text, req.length);
  if (IsFailure(status)) return status;
  return MemoWriteZeros(memo, blocks * bs - need);
}

// Replaces the memo at block in place: text and padding to the end of the
// new text's last block after its block header, then the header's length.
// The rest of the old room is left as it was.
StatusCode WriteInPlace(MemoFile* memo, const MemoWriteRequest& req,
                        uint64_t block, uint64_t blocks) {
  const uint64_t bs = static_cast<uint32_t>(memo->block_size);
  const uint64_t need = static_cast<uint64_t>(req.length) + kBlockHeaderSize;
  StatusCode status = MemoSeek(*memo, block * bs + kBlockHeaderSize);
  if (IsFailure(status)) return status;
  status = MemoWriteBytes(*memo, req.text, req.length);
  if (IsFailure(status)) return status;
  status = MemoWriteZeros(*memo, blocks * bs - need);
  if (IsFailure(status)) return status;
  uint8_t length[4];
  StoreU32(length, static_cast<uint32_t>(need));
  status = MemoWriteAt(*memo, block * bs + kBlockTotalLength, length,
                       sizeof(length));
  if (IsFailure(status)) return status;
  if (static_cast<uint64_t>(memo->block_count) < block + blocks) {
    memo->block_count = static_cast<int32_t>(block + blocks);
  }
  return kOk;
}

}  // namespace

StatusCode MemoWriteHeaded(MemoFile* memo, const MemoWriteRequest& req) {
  const uint64_t bs = static_cast<uint32_t>(memo->block_size);
  // Block 1 must not overlap the file header.
  if (bs < kHeaderSize) return SysFail(kModule, __LINE__, kInvalidBlockSize);
  const uint64_t need = static_cast<uint64_t>(req.length) + kBlockHeaderSize;
  // The block count of one memo is not limited to 16 bits.
  const uint64_t blocks = MemoCeilDiv(need, bs);
  const uint64_t file_blocks = req.file_size / bs;
  // A refreshed count may be 0 for a file shorter than one block; block 0
  // is the header, so memos begin at 1 at the least (as at open).
  if (memo->block_count < 1) memo->block_count = 1;
  const uint64_t block_count = static_cast<uint32_t>(memo->block_count);

  // The memo being replaced: in place when its room holds the new text,
  // else freed once the new memo is written.
  uint64_t old_block = 0;
  uint64_t old_blocks = 0;
  uint8_t old_header[kBlockHeaderSize] = {};
  if (req.replace) {
    StatusCode status = MemoCheckReplacedBlock(*memo, *req.block);
    if (IsFailure(status)) return status;
    old_block = *req.block;
    status = MemoReadAt(*memo, old_block * bs, old_header, sizeof(old_header));
    if (IsFailure(status)) return status;
    old_blocks = MemoCeilDiv(LoadU32(old_header + kBlockTotalLength), bs);
    const uint64_t limit = MemoCeilDiv(req.file_size, bs) > block_count
                               ? MemoCeilDiv(req.file_size, bs)
                               : block_count;
    if (old_block + old_blocks > limit) {
      return SysFail(kModule, __LINE__, kFileCorrupted);
    }
    if (old_blocks * bs >= need) {
      return WriteInPlace(memo, req, old_block, blocks);
    }
  }

  ChainWalk walk;
  StatusCode status = WalkChain(*memo, blocks, file_blocks, &walk);
  if (IsFailure(status)) return status;
  uint32_t file_size = req.file_size;
  if (walk.end < file_blocks) {
    // The bytes past the end of the memos go before anything is written,
    // so that what the new memo leaves of them is never read as a run.
    file_size = static_cast<uint32_t>(walk.end * bs);
    status = SysFileTruncate(memo->file, file_size);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  const bool append = walk.taken.block == 0;
  const uint64_t memo_block = append ? walk.end : walk.taken.block;
  if ((memo_block + blocks) * bs > kMaxFileOffset) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  // Run headers about to be rewritten, and the memo being replaced, lie
  // outside the new memo's blocks unless the chain overlaps live blocks.
  const auto inside = [&](uint64_t block, uint64_t count) {
    return block != 0 && block < memo_block + blocks &&
           memo_block < block + count;
  };
  if (inside(walk.before_taken.block, 1) || inside(walk.last.block, 1) ||
      inside(old_block, old_blocks > 0 ? old_blocks : 1)) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }

  // Every header that the write changes is logged first, so that a failure
  // can put each one back: the chain and the memo being replaced then stay
  // as they were, and an appended memo is cut off again.
  UndoLog undo;
  const uint64_t next_free_before =
      static_cast<uint32_t>(memo->next_free_block);
  // The header's next free block is written last, once everything else is
  // (and first when the memo takes the chain's first run).
  uint64_t next_free = next_free_before;
  // Unlink the run taken before the memo overwrites its run header, so that
  // a write cut short, and not undone, leaves no chain that leads into the
  // new memo's blocks: they are lost to the chain, not taken for a run.
  if (!append) {
    if (walk.before_taken.block != 0) {
      status = undo.WriteRun(*memo, walk.before_taken, walk.taken.next,
                             walk.before_taken.blocks);
      if (walk.last.block == walk.before_taken.block) {
        walk.last.next = walk.taken.next;
      }
    } else {
      next_free = walk.taken.next;
      status = undo.WriteNextFree(memo, next_free);
    }
    if (!IsFailure(status)) undo.Log(*memo, walk.taken);
  }
  if (!IsFailure(status)) {
    status = WriteMemoBlocks(*memo, memo_block, req, blocks);
  }
  uint64_t new_block_count = walk.end;
  if (append) {
    new_block_count = walk.end + blocks;
  } else if (memo_block + blocks > walk.end) {
    new_block_count = memo_block + blocks;
  }
  uint64_t link = new_block_count;
  if (!IsFailure(status) && old_blocks > 0) {
    undo.Log(old_block * bs, old_header);
    status = WriteRun(*memo, old_block, new_block_count, old_blocks);
    link = old_block;
  }
  if (!IsFailure(status)) {
    if (walk.last.block == 0) {
      next_free = link;
    } else if (walk.last.next != link) {
      status = undo.WriteRun(*memo, walk.last, link, walk.last.blocks);
    }
  }
  if (!IsFailure(status) &&
      next_free != static_cast<uint32_t>(memo->next_free_block)) {
    status = undo.WriteNextFree(memo, next_free);
  }

  if (IsFailure(status)) {
    undo.Restore(*memo);
    memo->next_free_block = static_cast<int32_t>(next_free_before);
    if (append) SysFileTruncate(memo->file, file_size);
    return SysStatusSet(status);
  }
  memo->block_count = static_cast<int32_t>(new_block_count);
  *req.block = static_cast<uint32_t>(memo_block);
  return kOk;
}

}  // namespace xdb
