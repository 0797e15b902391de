// Reading memo texts of both layouts into engine-allocated buffers: the
// engine module TRGET.
#include <cstdint>
#include <cstring>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\TRGET";

// The bytes a headed memo's first read takes: its block header and the start
// of its text.
constexpr uint32_t kFirstBlockRead = 512;

// Texts this long or longer are read with SysFileReadAll.
constexpr uint32_t kReadAllThreshold = 65521;

// Reads a terminated memo from the file position on, one block per pass,
// into DbtState().text_being_filled; *length is the offset of its first
// 0x1A, which becomes the terminating zero.
StatusCode ReadTerminated(MemoFile* memo, uint32_t* length) {
  char*& text = DbtState().text_being_filled;
  const uint32_t step = kTerminatedBlockSize;
  for (uint32_t pass = 1; pass <= kMaxTerminatedReadBlocks; ++pass) {
    // One byte beyond the blocks keeps room for the terminating zero.
    void* grown = text;
    StatusCode status = text == nullptr ? SysAlloc(&grown, step + 1)
                                        : SysRealloc(&grown, step * pass + 1);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    text = static_cast<char*>(grown);

    char* piece = text + step * (pass - 1);
    status = SysFileRead(memo->file, piece, step);
    if (IsFailure(status)) {
      // A short read is searched for what it delivered.
      if (status != kFileReadFailure) return SysFail(kModule, __LINE__, status);
      SysStatusSet(kOk);
    }
    const uint32_t delivered =
        SysLastReadCount() < step ? SysLastReadCount() : step;
    void* mark = std::memchr(piece, kTerminatorByte, delivered);
    if (mark != nullptr) {
      *static_cast<char*>(mark) = 0;
      *length = static_cast<uint32_t>(static_cast<char*>(mark) - text);
      return kOk;
    }
    int32_t at_end = 0;
    StatusCode end_status = SysFileAtEnd(memo->file, &at_end);
    if (IsFailure(end_status)) return SysFail(kModule, __LINE__, end_status);
    if (at_end) return SysFail(kModule, __LINE__, kFileCorrupted);
    // Only a read that stopped at the end of the file is short by design;
    // one cut short elsewhere must not pass as a shorter text.
    if (delivered < step) return SysFail(kModule, __LINE__, kFileReadFailure);
  }
  // No terminator in the longest text a read returns: its bytes, as they are.
  *length = step * kMaxTerminatedReadBlocks;
  text[*length] = 0;
  return kOk;
}

// Reads a headed memo whose block header begins at the file position, which
// is offset. The header is read with the rest of its first block, which
// holds the whole text of a short memo.
StatusCode ReadHeaded(MemoFile* memo, uint32_t offset, uint32_t* length) {
  uint8_t first[kFirstBlockRead];
  uint32_t block_size = static_cast<uint32_t>(memo->block_size);
  uint32_t want = block_size >= kBlockHeaderSize && block_size < kFirstBlockRead
                      ? block_size
                      : kFirstBlockRead;
  StatusCode status = SysFileRead(memo->file, first, want);
  uint32_t delivered = SysLastReadCount();
  if (status == kFileReadFailure && delivered >= kBlockHeaderSize &&
      delivered < want) {
    // The file ends within the first block: the header is whole.
    status = SysStatusSet(kOk);
  }
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const uint8_t* header = first;
  const uint32_t total = LoadU32(header + kBlockTotalLength);
  const uint32_t text_length =
      total > kBlockHeaderSize ? total - kBlockHeaderSize : 0;

  // The length comes from the file: one reaching beyond the file's end is
  // the short read it would give, found before anything is allocated.
  const uint64_t end =
      static_cast<uint64_t>(offset) + kBlockHeaderSize + text_length;
  const uint64_t known = static_cast<uint64_t>(memo->block_count) *
                         static_cast<uint64_t>(memo->block_size);
  if (end > known) {
    uint32_t size = 0;
    status = SysFileSize(memo->file, &size);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    if (end > size) return SysFail(kModule, __LINE__, kFileReadFailure);
  }

  char*& text = DbtState().text_being_filled;
  void* block = nullptr;
  status = SysAlloc(&block, text_length + 1);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  text = static_cast<char*>(block);
  if (text_length <= delivered - kBlockHeaderSize) {
    std::memcpy(text, first + kBlockHeaderSize, text_length);
  } else if (text_length > 0) {
    status = SysFileSeek(memo->file, offset + kBlockHeaderSize);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    status = text_length >= kReadAllThreshold
                 ? SysFileReadAll(memo->file, text, text_length)
                 : SysFileRead(memo->file, text, text_length);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  text[text_length] = 0;
  *length = text_length;
  return kOk;
}

// Option 0x100: every 0x8D goes together with the byte after it; a 0x8D at
// the very end goes alone, so the terminating zero stays.
StatusCode ApplyOption(char* text, uint32_t* length, int32_t option) {
  if (option == 0) return kOk;
  if (option != kDbtReadRemoveSoftBreaks) {
    return SysFail(kModule, __LINE__, kInvalidCommand);
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < *length;) {
    if (static_cast<uint8_t>(text[i]) == kSoftBreakByte) {
      i += (*length - i >= 2) ? 2 : 1;
      continue;
    }
    text[kept++] = text[i++];
  }
  text[kept] = 0;
  *length = kept;
  return kOk;
}

StatusCode ReadMemo(int32_t handle, int32_t block, char** text,
                    uint32_t* length, int32_t option) {
  StatusCode status = DbtSelect(handle);
  if (IsFailure(status)) return status;
  MemoFile* memo = DbtState().current;
  // A shared file may have grown through another writer: its block count is
  // refreshed before the block is checked against it.
  if (memo->flags & kMemoShared) {
    status = DbtHeaderRefresh();
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  if (block < 1 || block > memo->block_count) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  const uint64_t offset =
      static_cast<uint64_t>(block) * static_cast<uint64_t>(memo->block_size);
  if (offset > kMaxFileOffset) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  status = SysFileSeek(memo->file, static_cast<uint32_t>(offset));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  DbtState().text_being_filled = nullptr;
  uint32_t text_length = 0;
  status = memo->memo_type == kMemoTypeHeaded
               ? ReadHeaded(memo, static_cast<uint32_t>(offset), &text_length)
               : ReadTerminated(memo, &text_length);
  char* filled = DbtState().text_being_filled;
  if (!IsFailure(status)) status = ApplyOption(filled, &text_length, option);
  DbtState().text_being_filled = nullptr;
  if (IsFailure(status)) {
    SysFree(filled);
    return SysStatusSet(status);
  }
  *text = filled;
  if (length != nullptr) *length = text_length;
  return SysStatusSet(kOk);
}

}  // namespace

StatusCode DbtRead(int32_t handle, int32_t block, char** text, int32_t option) {
  if (text == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  *text = nullptr;
  StatusCode status = ReadMemo(handle, block, text, nullptr, option);
  if (IsFailure(status)) SysTrace(kModule, __LINE__, status);
  return status;
}

StatusCode DbtReadWithLength(int32_t handle, int32_t block, char** text,
                             uint32_t* length, int32_t option) {
  if (text == nullptr || length == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  *text = nullptr;
  *length = 0;
  StatusCode status = ReadMemo(handle, block, text, length, option);
  if (IsFailure(status)) SysTrace(kModule, __LINE__, status);
  return status;
}

}  // namespace xdb
