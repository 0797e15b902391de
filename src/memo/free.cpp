// Giving a memo's blocks back: the undo of a memo written for a record that
// could not be written, and the end of the memos moved back over blocks no
// record names. Part of the engine module TRPUT.
#include <cstdint>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "memo/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr const char* kModule = kWriteModule;

// Ends the memos of the terminated layout at block: the header's next free
// block first, then the file is cut, so that a stop between the two leaves
// only bytes past the next free block, which the next write covers.
StatusCode CutTerminated(MemoFile* memo, uint32_t block) {
  StatusCode status = MemoWriteNextFree(memo, block);
  if (IsFailure(status)) return status;
  uint32_t size = 0;
  status = SysFileSize(memo->file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  if (size > uint64_t{block} * kTerminatedBlockSize) {
    status = SysFileTruncate(memo->file, block * kTerminatedBlockSize);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  memo->block_count = static_cast<int32_t>(block);
  return kOk;
}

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
  return CutTerminated(memo, block);
}

// Ends the memos of the headed layout at block (size: the file's size). The
// blocks from there to the file's end become one free run at the chain's
// end first, then the file is cut there: the chain is sound at every step,
// and a stop before the cut leaves those blocks free room.
StatusCode CutHeaded(MemoFile* memo, const MemoChainEnd& end, uint64_t block,
                     uint32_t size) {
  const uint64_t bs = static_cast<uint32_t>(memo->block_size);
  const uint64_t block_count = static_cast<uint32_t>(memo->block_count);
  StatusCode status = kOk;
  if (block < block_count) {
    uint8_t run[kRunHeaderSize];
    StoreU32(run + kRunNext, static_cast<uint32_t>(block_count));
    StoreU32(run + kRunBlocks, static_cast<uint32_t>(block_count - block));
    status = MemoWriteAt(*memo, block * bs, run, sizeof(run));
    if (IsFailure(status)) return status;
    status = MemoLinkChainEnd(memo, end, block);
    if (IsFailure(status)) return status;
  }
  if (size > block * bs) {
    status = SysFileTruncate(memo->file, static_cast<uint32_t>(block * bs));
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  memo->block_count = static_cast<int32_t>(block);
  return kOk;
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
  MemoChainEnd end;
  status = MemoWalkFreeChain(*memo, size / bs, 0, 0, &end);
  if (IsFailure(status)) return status;
  // The last memo of the file: cut off again, the chain's end as before.
  if (block + blocks == block_count) return CutHeaded(memo, end, block, size);
  // Elsewhere: the last run of the chain, as a replaced memo is freed.
  uint8_t run[kRunHeaderSize];
  StoreU32(run + kRunNext, static_cast<uint32_t>(block_count));
  StoreU32(run + kRunBlocks, static_cast<uint32_t>(blocks));
  status = MemoWriteAt(*memo, block * bs, run, sizeof(run));
  if (IsFailure(status)) return status;
  return MemoLinkChainEnd(memo, end, block);
}

}  // namespace

StatusCode MemoWalkFreeChain(const MemoFile& memo, uint64_t file_blocks,
                             uint64_t from, uint64_t to, MemoChainEnd* end) {
  *end = MemoChainEnd{};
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
    if (cur < to && from < cur + (blocks > 0 ? blocks : 1)) end->overlaps = true;
    end->last = cur;
    end->last_blocks = blocks;
    cur = LoadU32(run + kRunNext);
  }
  return kOk;
}

StatusCode MemoLinkChainEnd(MemoFile* memo, const MemoChainEnd& end,
                            uint64_t link) {
  if (end.last == 0) {
    return MemoWriteNextFree(memo, static_cast<uint32_t>(link));
  }
  uint8_t run[kRunHeaderSize];
  StoreU32(run + kRunNext, static_cast<uint32_t>(link));
  StoreU32(run + kRunBlocks, static_cast<uint32_t>(end.last_blocks));
  return MemoWriteAt(*memo, end.last * static_cast<uint32_t>(memo->block_size),
                     run, sizeof(run));
}

StatusCode MemoSelectForChange(int32_t handle, MemoFile** memo) {
  StatusCode status = DbtSelect(handle);
  if (IsFailure(status)) return status;
  *memo = DbtState().current;
  if ((*memo)->flags & kMemoReadOnly) {
    return SysFail(kModule, __LINE__, kReadOnly);
  }
  if (((*memo)->flags & kMemoShared) && (*memo)->header_lock == 0) {
    return SysFail(kModule, __LINE__, kMustLockFirst);
  }
  return kOk;
}

StatusCode DbtFree(int32_t handle, uint32_t block) {
  MemoFile* memo = nullptr;
  StatusCode status = MemoSelectForChange(handle, &memo);
  if (IsFailure(status)) return status;
  status = MemoCheckReplacedBlock(*memo, block);
  if (IsFailure(status)) return status;
  status = memo->memo_type == kMemoTypeHeaded ? FreeHeaded(memo, block)
                                              : FreeTerminated(memo, block);
  if (IsFailure(status)) SysTrace(kModule, __LINE__, status);
  return SysStatusSet(status);
}

StatusCode DbtCut(int32_t handle, uint32_t block) {
  MemoFile* memo = nullptr;
  StatusCode status = MemoSelectForChange(handle, &memo);
  if (IsFailure(status)) return status;
  if (block < 1) return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  if (memo->memo_type == kMemoTypeHeaded) {
    const uint64_t bs = static_cast<uint32_t>(memo->block_size);
    uint32_t size = 0;
    status = SysFileSize(memo->file, &size);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    MemoChainEnd end;
    status = MemoWalkFreeChain(*memo, size / bs, block, UINT32_MAX, &end);
    if (IsFailure(status)) return status;
    // A free run past block would be cut off from the chain's end.
    if (block > static_cast<uint32_t>(memo->block_count) || end.overlaps) {
      return SysFail(kModule, __LINE__, kInvalidCommand);
    }
    status = CutHeaded(memo, end, block, size);
  } else {
    if (block > static_cast<uint32_t>(memo->next_free_block)) {
      return SysFail(kModule, __LINE__, kInvalidCommand);
    }
    status = CutTerminated(memo, block);
  }
  if (IsFailure(status)) SysTrace(kModule, __LINE__, status);
  return SysStatusSet(status);
}

}  // namespace xdb
