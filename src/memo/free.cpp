// Giving a memo's blocks back: the undo of a memo written for a record that
// could not be written. Part of the engine module TRPUT.
#include <cstdint>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "memo/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr const char* kModule = kWriteModule;

// The terminated layout: only the memo that ends where the next one would
// begin can be taken back.
StatusCode FreeTerminated(MemoFile* memo, uint32_t block) {
  uint64_t length = 0;
  StatusCode status = MeasureTerminated(*memo, block, &length);
  if (IsFailure(status)) return status;
  const uint64_t bs = kTerminatedBlockSize;
  // As a write advances the next free block.
  const uint64_t end = block + (length + kTerminatorSize + bs) / bs;
  if (end != static_cast<uint32_t>(memo->next_free_block)) return kOk;
  status = MemoWriteNextFree(memo, block);
  if (IsFailure(status)) return status;
  uint32_t size = 0;
  status = SysFileSize(memo->file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  if (size > uint64_t{block} * bs) {
    status = SysFileTruncate(memo->file, block * kTerminatedBlockSize);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  memo->block_count = static_cast<int32_t>(block);
  return kOk;
}

// The last run of the headed layout's free chain (block 0: the chain is
// empty), read only. A chain longer than the file or linking into the
// header is damage: kFileCorrupted.
StatusCode LastRun(const MemoFile& memo, uint64_t file_blocks, uint64_t* last,
                   uint64_t* last_blocks) {
  *last = 0;
  *last_blocks = 0;
  uint64_t cur = static_cast<uint32_t>(memo.next_free_block);
  uint64_t visited = 0;
  while (cur < file_blocks) {
    if (cur < 1) return SysFail(kModule, __LINE__, kFileCorrupted);
    uint8_t run[kRunHeaderSize];
    StatusCode status =
        MemoReadAt(memo, cur * static_cast<uint32_t>(memo.block_size), run,
                   sizeof(run));
    if (IsFailure(status)) return status;
    const uint64_t blocks = LoadU32(run + kRunBlocks);
    visited += blocks > 0 ? blocks : 1;
    if (visited > file_blocks) return SysFail(kModule, __LINE__, kFileCorrupted);
    *last = cur;
    *last_blocks = blocks;
    cur = LoadU32(run + kRunNext);
  }
  return kOk;
}

// Points the chain's end (the last run, or the header when there is none)
// at link.
StatusCode LinkChainEnd(MemoFile* memo, uint64_t last, uint64_t last_blocks,
                        uint64_t link) {
  if (last == 0) return MemoWriteNextFree(memo, static_cast<uint32_t>(link));
  uint8_t run[kRunHeaderSize];
  StoreU32(run + kRunNext, static_cast<uint32_t>(link));
  StoreU32(run + kRunBlocks, static_cast<uint32_t>(last_blocks));
  return MemoWriteAt(*memo, last * static_cast<uint32_t>(memo->block_size),
                     run, sizeof(run));
}

StatusCode FreeHeaded(MemoFile* memo, uint32_t block) {
  const uint64_t bs = static_cast<uint32_t>(memo->block_size);
  uint8_t header[kBlockHeaderSize];
  StatusCode status = MemoReadAt(*memo, block * bs, header, sizeof(header));
  if (IsFailure(status)) return status;
  if (LoadU16(header + kBlockMarker) != kBlockMarkerValue ||
      LoadU16(header + kBlockHeaderLength) != kBlockHeaderSize) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  const uint64_t blocks =
      MemoCeilDiv(LoadU32(header + kBlockTotalLength), bs);
  const uint64_t block_count = static_cast<uint32_t>(memo->block_count);
  if (blocks < 1 || block + blocks > block_count) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  uint32_t size = 0;
  status = SysFileSize(memo->file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  uint64_t last = 0;
  uint64_t last_blocks = 0;
  status = LastRun(*memo, size / bs, &last, &last_blocks);
  if (IsFailure(status)) return status;
  if (block + blocks == block_count) {
    // The last memo of the file: cut off again, the chain's end as before.
    status = SysFileTruncate(memo->file, static_cast<uint32_t>(block * bs));
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    memo->block_count = static_cast<int32_t>(block);
    return LinkChainEnd(memo, last, last_blocks, block);
  }
  // Elsewhere: the last run of the chain, as a replaced memo is freed.
  uint8_t run[kRunHeaderSize];
  StoreU32(run + kRunNext, static_cast<uint32_t>(block_count));
  StoreU32(run + kRunBlocks, static_cast<uint32_t>(blocks));
  status = MemoWriteAt(*memo, block * bs, run, sizeof(run));
  if (IsFailure(status)) return status;
  return LinkChainEnd(memo, last, last_blocks, block);
}

}  // namespace

StatusCode DbtFree(int32_t handle, uint32_t block) {
  StatusCode status = DbtSelect(handle);
  if (IsFailure(status)) return status;
  MemoFile* memo = DbtState().current;
  if (memo->flags & kMemoReadOnly) return SysFail(kModule, __LINE__, kReadOnly);
  if ((memo->flags & kMemoShared) && memo->header_lock == 0) {
    return SysFail(kModule, __LINE__, kMustLockFirst);
  }
  status = MemoCheckReplacedBlock(*memo, block);
  if (IsFailure(status)) return status;
  status = memo->memo_type == kMemoTypeHeaded ? FreeHeaded(memo, block)
                                              : FreeTerminated(memo, block);
  if (IsFailure(status)) SysTrace(kModule, __LINE__, status);
  return SysStatusSet(status);
}

}  // namespace xdb
