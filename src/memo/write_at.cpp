// Writing a memo at a block its caller names, over room that no record
// names: a moved memo's copy past the end of the memos, and the text again
// where the old memo lay. Part of the engine module TRPUT.
#include <cstdint>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "memo/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr const char* kModule = kWriteModule;

// The memo may begin past the end of the memos by at most its own blocks.
StatusCode CheckPlace(uint64_t block, uint64_t blocks, uint64_t end,
                      uint64_t block_size) {
  if (block < 1) return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  if (block > end + blocks) return SysFail(kModule, __LINE__, kInvalidCommand);
  if ((block + blocks) * block_size > kMaxFileOffset) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  return kOk;
}

StatusCode WriteAtTerminated(MemoFile* memo, uint64_t block,
                             const uint8_t* text, uint32_t length) {
  const uint64_t bs = kTerminatedBlockSize;
  // As a write advances the next free block.
  const uint64_t blocks = (uint64_t{length} + kTerminatorSize + bs) / bs;
  const uint64_t end = static_cast<uint32_t>(memo->next_free_block);
  uint32_t size = 0;
  StatusCode status = SysFileSize(memo->file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  if (end < 1 || end > MemoCeilDiv(size, bs) + 1) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  status = CheckPlace(block, blocks, end, bs);
  if (IsFailure(status)) return status;
  status = MemoWriteAt(*memo, block * bs, text, length);
  static const uint8_t kTerminator[kTerminatorSize] = {kTerminatorByte,
                                                       kTerminatorByte};
  if (!IsFailure(status)) {
    status = MemoWriteBytes(*memo, kTerminator, kTerminatorSize);
  }
  if (!IsFailure(status) && block + blocks > end) {
    status = MemoWriteNextFree(memo, static_cast<uint32_t>(block + blocks));
    if (IsFailure(status)) {
      // A write cut short may have left part of the new number.
      uint8_t bytes[4];
      StoreU32(bytes, static_cast<uint32_t>(end));
      MemoWriteAt(*memo, kHeaderNextFree, bytes, sizeof(bytes));
      memo->next_free_block = static_cast<int32_t>(end);
    }
  }
  if (IsFailure(status)) return SysStatusSet(status);
  if (static_cast<uint64_t>(memo->block_count) < block) {
    memo->block_count = static_cast<int32_t>(block);
  }
  return kOk;
}

StatusCode WriteAtHeaded(MemoFile* memo, uint64_t block, const uint8_t* text,
                         uint32_t length) {
  const uint64_t bs = static_cast<uint32_t>(memo->block_size);
  if (bs < kHeaderSize) return SysFail(kModule, __LINE__, kInvalidBlockSize);
  const uint64_t need = uint64_t{length} + kBlockHeaderSize;
  const uint64_t blocks = MemoCeilDiv(need, bs);
  if (memo->block_count < 1) memo->block_count = 1;
  const uint64_t end = static_cast<uint32_t>(memo->block_count);
  StatusCode status = CheckPlace(block, blocks, end, bs);
  if (IsFailure(status)) return status;
  uint32_t size = 0;
  status = SysFileSize(memo->file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  MemoChainEnd chain;
  status = MemoWalkFreeChain(*memo, size / bs, block, block + blocks, &chain);
  if (IsFailure(status)) return status;
  if (chain.overlaps) return SysFail(kModule, __LINE__, kInvalidCommand);

  uint8_t header[kBlockHeaderSize];
  StoreU16(header + kBlockMarker, kBlockMarkerValue);
  StoreU16(header + kBlockHeaderLength, kBlockHeaderSize);
  StoreU32(header + kBlockTotalLength, static_cast<uint32_t>(need));
  status = MemoWriteAt(*memo, block * bs, header, sizeof(header));
  if (!IsFailure(status)) status = MemoWriteBytes(*memo, text, length);
  if (!IsFailure(status)) status = MemoWriteZeros(*memo, blocks * bs - need);
  const bool past_end = block + blocks > end;
  // The chain's end names the new end once the memo is whole.
  bool linked = false;
  if (!IsFailure(status) && past_end) {
    linked = true;
    status = MemoLinkChainEnd(memo, chain, block + blocks);
  }
  if (IsFailure(status)) {
    // The chain's end as it was (a write cut short may have left part of
    // the new one), and the file as long as it was.
    if (linked) MemoLinkChainEnd(memo, chain, end);
    if (past_end) SysFileTruncate(memo->file, size);
    return SysStatusSet(status);
  }
  if (past_end) memo->block_count = static_cast<int32_t>(block + blocks);
  return kOk;
}

}  // namespace

StatusCode DbtWriteAt(int32_t handle, uint32_t block, const char* text,
                      uint32_t length) {
  if (text == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  if (length == 0) return SysFail(kModule, __LINE__, kBadData);
  MemoFile* memo = nullptr;
  StatusCode status = MemoSelectForChange(handle, &memo);
  if (IsFailure(status)) return status;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  if (memo->memo_type == kMemoTypeHeaded) {
    status = WriteAtHeaded(memo, block, bytes, length);
  } else if (MemoTypeIsTerminated(memo->memo_type)) {
    status = WriteAtTerminated(memo, block, bytes, length);
  } else {
    status = SysFail(kModule, __LINE__, kInvalidCommand);
  }
  if (IsFailure(status)) SysTrace(kModule, __LINE__, status);
  return SysStatusSet(status);
}

}  // namespace xdb
