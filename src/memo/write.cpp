// Writing memo texts: the checks every write makes, the terminated layouts
// (new, replace, soft-wrapped) and the headed layout with its free-block
// chain: the engine module TRPUT.
#include <cstdint>
#include <cstring>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "memo/wrap.h"
#include "memo/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Carries a memo write from the public entry points to the file. WriteMemo checks the arguments,
// selects the handle and takes the header lock where the file asks for it; WriteLocked checks the
// options and passes the request to the headed or the terminated writer. The terminated writer
// wraps the text if asked, chooses between the old place and a new one, and writes text,
// terminator and next free block in that order. The access helpers share one file position, so
// sequential writes depend on the seek before them.
constexpr const char* kModule = kWriteModule;

// Zero padding is written in pieces of at most this many bytes.
constexpr uint32_t kZeroPiece = 1536;

}  // namespace

// ---- File access with this file's flush setting ----------------------------

StatusCode MemoSeek(const MemoFile& memo, uint64_t offset) {
  // The offset arrives in 64 bits, so a product of block and block size is checked here before it
  // is narrowed for the seek.
  if (offset > kMaxFileOffset) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  StatusCode status = SysFileSeek(memo.file, static_cast<uint32_t>(offset));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

// Writes at the current file position, so the caller seeks first or continues where the last write
// ended. A count of 0 succeeds without touching the file, which is what an empty wrapped text
// needs.
StatusCode MemoWriteBytes(const MemoFile& memo, const void* data,
                          uint32_t count) {
  if (count == 0) return kOk;
  StatusCode status = SysFileWrite(memo.file, data, count,
                                   static_cast<int16_t>(memo.flush_each_write));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

StatusCode MemoWriteAt(const MemoFile& memo, uint64_t offset, const void* data,
                       uint32_t count) {
  StatusCode status = MemoSeek(memo, offset);
  if (IsFailure(status)) return status;
  return MemoWriteBytes(memo, data, count);
}

StatusCode MemoReadAt(const MemoFile& memo, uint64_t offset, void* data,
                      uint32_t count) {
  StatusCode status = MemoSeek(memo, offset);
  if (IsFailure(status)) return status;
  status = SysFileRead(memo.file, data, count);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

// Works from the current position; 4000 zeros go out as 1536, 1536 and 928. A failure leaves the
// earlier pieces in the file.
StatusCode MemoWriteZeros(const MemoFile& memo, uint64_t count) {
  static const uint8_t kZeros[kZeroPiece] = {};
  while (count > 0) {
    const uint32_t piece =
        count < kZeroPiece ? static_cast<uint32_t>(count) : kZeroPiece;
    StatusCode status = MemoWriteBytes(memo, kZeros, piece);
    if (IsFailure(status)) return status;
    count -= piece;
  }
  return kOk;
}

StatusCode MemoWriteNextFree(MemoFile* memo, uint32_t next_free) {
  uint8_t bytes[4];
  StoreU32(bytes, next_free);
  StatusCode status = MemoWriteAt(*memo, kHeaderNextFree, bytes, sizeof(bytes));
  if (IsFailure(status)) return status;
  // The copy in memory changes only after the file write succeeded, so a failed write leaves the
  // old number here.
  memo->next_free_block = static_cast<int32_t>(next_free);
  return kOk;
}

StatusCode MemoCheckReplacedBlock(const MemoFile& memo, uint32_t block) {
  // Block 0 holds the header and can't be a memo. The comparison is unsigned, so a number such as
  // 0x80000000 counts as too large, not as negative.
  if (block < 1 || block > static_cast<uint32_t>(memo.block_count)) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  return kOk;
}

// ---- Terminated layouts ----------------------------------------------------

StatusCode MeasureTerminated(const MemoFile& memo, uint32_t block,
                             uint64_t* length) {
  uint8_t piece[kTerminatedBlockSize];
  StatusCode status =
      MemoSeek(memo, static_cast<uint64_t>(block) * kTerminatedBlockSize);
  if (IsFailure(status)) return status;
  uint64_t counted = 0;
  for (;;) {
    status = SysFileRead(memo.file, piece, sizeof(piece));
    uint32_t delivered = SysLastReadCount();
    if (delivered > sizeof(piece)) delivered = sizeof(piece);
    if (IsFailure(status)) {
      // A read that meets the end of the file can fail and still have delivered bytes, and the
      // terminator may be among them. This one failure is therefore cleared and the delivered
      // bytes are searched first.
      if (status != kFileReadFailure) return SysFail(kModule, __LINE__, status);
      SysStatusSet(kOk);
    }
    const void* mark = std::memchr(piece, kTerminatorByte, delivered);
    if (mark != nullptr) {
      *length = counted + (static_cast<const uint8_t*>(mark) - piece);
      return kOk;
    }
    counted += delivered;
    int32_t at_end = 0;
    StatusCode end_status = SysFileAtEnd(memo.file, &at_end);
    if (IsFailure(end_status)) return SysFail(kModule, __LINE__, end_status);
    // Without a mark, the end of the file means a memo that was never terminated, while a short
    // piece before the end is a real read failure. Only a full piece lets the loop go on.
    if (at_end) return SysFail(kModule, __LINE__, kFileCorrupted);
    if (delivered < sizeof(piece)) {
      return SysFail(kModule, __LINE__, kFileReadFailure);
    }
  }
}

namespace {

// Stores the finished bytes and the terminator, in place or as a new memo. In a replace,
// *req.block names the old memo on entry; it receives the final block only after the header has
// been written.
StatusCode WriteTerminatedImage(MemoFile* memo, const MemoWriteRequest& req,
                                const uint8_t* image, uint64_t written) {
  const uint64_t bs = kTerminatedBlockSize;
  const uint64_t stored = written + kTerminatorSize;
  bool replace = req.replace;
  if (replace) {
    StatusCode status = MemoCheckReplacedBlock(*memo, *req.block);
    if (IsFailure(status)) return status;
    // The text, as it will be stored, must fit the old memo's blocks; else
    // it becomes a new memo.
    if (stored > bs) {
      uint64_t old_length = 0;
      status = MeasureTerminated(*memo, *req.block, &old_length);
      if (IsFailure(status)) return status;
      // The old length leaves out its terminator, so the room is never overestimated. An old memo
      // of 1000 bytes has 2 blocks: 1022 new bytes are stored as 1024 and fit, 1023 are stored as
      // 1025 and need 3.
      if (MemoCeilDiv(old_length, bs) < MemoCeilDiv(stored, bs))
        replace = false;
    }
  }
  const uint64_t next_free =
      static_cast<uint64_t>(static_cast<uint32_t>(memo->next_free_block));
  if (!replace) {
    // The header's next free block must lie within the file (or just past
    // its last block); anything else is a damaged header.
    const uint64_t file_blocks = MemoCeilDiv(req.file_size, bs);
    if (next_free < 1 || next_free > file_blocks + 1) {
      return SysFail(kModule, __LINE__, kFileCorrupted);
    }
  }
  const uint64_t block = replace ? *req.block : next_free;
  const uint64_t offset = block * bs;
  // The end of the terminator is tested, not just the start of the memo, and this happens before
  // the first byte is written. The narrowing casts below rely on it.
  if (offset + stored > kMaxFileOffset) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  uint64_t new_next_free = next_free;
  // A memo that ends exactly at a block boundary takes one block more: 509 bytes, stored as 511,
  // advance the number by 1, but 510 bytes, stored as 512, advance it by 2.
  if (!replace) new_next_free = next_free + (stored + bs) / bs;

  StatusCode status = MemoSeek(*memo, offset);
  if (IsFailure(status)) return status;
  status = MemoWriteBytes(*memo, image, static_cast<uint32_t>(written));
  if (IsFailure(status)) return status;
  static const uint8_t kTerminator[kTerminatorSize] = {kTerminatorByte,
                                                       kTerminatorByte};
  status = MemoWriteBytes(*memo, kTerminator, kTerminatorSize);
  if (IsFailure(status)) return status;
  // Comes after text and terminator, so a failure in either leaves the header's number as it was.
  // A replace in place writes the same number again.
  status = MemoWriteNextFree(memo, static_cast<uint32_t>(new_next_free));
  if (IsFailure(status)) {
    // A write cut short may have left part of the new number: put the old
    // one back, so that the header still names where memos end.
    uint8_t bytes[4];
    StoreU32(bytes, static_cast<uint32_t>(next_free));
    MemoWriteAt(*memo, kHeaderNextFree, bytes, sizeof(bytes));
    // The restoring write may have set a status of its own, so the first failure is set again.
    return SysStatusSet(status);
  }
  *req.block = static_cast<uint32_t>(block);
  // Raising the count to the memo's first block lets a later replace of this memo pass
  // MemoCheckReplacedBlock.
  if (memo->block_count < static_cast<int32_t>(block)) {
    memo->block_count = static_cast<int32_t>(block);
  }
  return kOk;
}

StatusCode WriteTerminated(MemoFile* memo, const MemoWriteRequest& req) {
  if (req.line_length == 0) {
    return WriteTerminatedImage(memo, req, req.text, req.length);
  }
  // The wrapped text is laid out first, so that its real length decides
  // where it may go.
  const uint64_t wrapped =
      MemoWrap(req.text, req.length, req.line_length, nullptr);
  // Soft breaks can make the text longer than its checked length, so the limit is tested again
  // before the size is narrowed for the allocation.
  if (wrapped > kMaxFileOffset) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  void* image = nullptr;
  StatusCode status =
      SysAlloc(&image, static_cast<uint32_t>(wrapped > 0 ? wrapped : 1));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  MemoWrap(req.text, req.length, req.line_length, static_cast<uint8_t*>(image));
  status =
      WriteTerminatedImage(memo, req, static_cast<uint8_t*>(image), wrapped);
  SysFree(image);
  return status;
}

// Runs the checks that need the selected file, all before anything is written, and then picks the
// writer for the layout.
StatusCode WriteLocked(MemoFile* memo, const MemoWriteRequest& base,
                       uint16_t options) {
  if ((memo->flags & kMemoShared) && memo->header_lock == 0) {
    return SysFail(kModule, __LINE__, kMustLockFirst);
  }
  const uint16_t mode = options & kDbtWriteModeMask;
  if (mode != kDbtWriteNew && mode != kDbtWriteReplace) {
    return SysFail(kModule, __LINE__, kInvalidCommand);
  }
  MemoWriteRequest req = base;
  req.replace = mode == kDbtWriteReplace;
  // For a new memo the caller's number is ignored and overwritten here, so a check that fails
  // further down leaves the block count in *block.
  if (!req.replace) *req.block = static_cast<uint32_t>(memo->block_count);
  const int32_t line = options & kDbtSoftLineMask;
  // Tested before the memo type, so a bad length is refused even for layouts that don't wrap. 0
  // means no wrapping.
  if (line != 0 && (line < kDbtSoftLineMin || line > kDbtSoftLineMax)) {
    return SysFail(kModule, __LINE__, kMemoSoftLineLengthInvalid);
  }
  StatusCode status = SysFileSize(memo->file, &req.file_size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  if (memo->memo_type == kMemoTypeHeaded) {
    return MemoWriteHeaded(memo, req);
  }
  if (!MemoTypeIsTerminated(memo->memo_type)) {
    return SysFail(kModule, __LINE__, kInvalidCommand);
  }
  req.line_length =
      memo->memo_type == kMemoTypeNoWrap ? 0 : static_cast<uint32_t>(line);
  return WriteTerminated(memo, req);
}

StatusCode WriteMemo(int32_t handle, uint32_t* block, const char* text,
                     uint64_t length, uint16_t options) {
  if (text == nullptr || block == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  if (length == 0) return SysFail(kModule, __LINE__, kBadData);
  if (length > kMaxFileOffset) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  StatusCode status = DbtSelect(handle);
  if (IsFailure(status)) return status;
  MemoFile* memo = DbtState().current;
  if (memo->flags & kMemoReadOnly) return SysFail(kModule, __LINE__, kReadOnly);

  bool locked_here = false;
  // A lock that is already held is left alone: only one taken here is released below.
  if ((memo->flags & kMemoAutoLock) && memo->header_lock == 0) {
    status = DbtHeaderLock();
    if (IsFailure(status)) {
      // The range stays locked when only the refresh after it failed.
      DbtHeaderUnlock();
      return SysFail(kModule, __LINE__, status);
    }
    locked_here = true;
  }
  MemoWriteRequest req{};
  req.text = reinterpret_cast<const uint8_t*>(text);
  req.length = static_cast<uint32_t>(length);
  req.block = block;
  status = WriteLocked(memo, req, options);
  if (locked_here) {
    StatusCode unlock = DbtHeaderUnlock();
    // A failed unlock is reported only when the write itself succeeded, so it can't hide the
    // earlier error.
    if (!IsFailure(status) && IsFailure(unlock)) status = unlock;
  }
  if (IsFailure(status)) SysTrace(kModule, __LINE__, status);
  // Set last, because the unlock may have changed the recorded status.
  return SysStatusSet(status);
}

}  // namespace

StatusCode DbtWriteText(int32_t handle, uint32_t* block, const char* text,
                        uint16_t options) {
  // WriteMemo makes the same test, but strlen needs a valid text before that.
  if (text == nullptr || block == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  return WriteMemo(handle, block, text, std::strlen(text), options);
}

// The text needs no terminator of its own. Without wrapping, zero bytes inside the length are
// stored like others; with wrapping the text ends at the first one.
StatusCode DbtWrite(int32_t handle, uint32_t* block, const char* text,
                    uint32_t length, uint16_t options) {
  return WriteMemo(handle, block, text, length, options);
}

}  // namespace xdb
