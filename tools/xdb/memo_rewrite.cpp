// Memo rewrites of an update: the old text of a memo field given a new value
// is replaced or its blocks given back, so that rewriting one memo again and
// again keeps the memo file's size bounded. A memo that another record (or
// another field) also names is left alone: it is still theirs.
//
// The file's last memo is cut off and written again at its own block; in
// the headed layout another memo is written anew and its old blocks join the
// free chain once the record names the new ones; in the terminated layout,
// which has no free chain, another memo is replaced in place when the new
// text fits its blocks.
#include <cstring>

#include "memo/memo.h"
#include "runtime/sys.h"
#include "tools/xdb/table_access.h"

namespace xdb::tool {
namespace {

// The terminated layout's block size and the two bytes that end a memo.
constexpr uint32_t kTerminatedBlock = 512;
constexpr uint32_t kTerminatorLength = 2;
// The headed layout's block header before each memo's text.
constexpr uint32_t kHeadedBlockHeader = 8;

}  // namespace

uint32_t Table::FieldBlock(size_t f) {
  const Field& field = fields_[f];
  const std::string stored = Trim(Stored(f));
  if (stored.empty()) return 0;
  if (field.type() == 'G') {
    int64_t block = 0;
    if (!ParseInteger(stored, &block) || block < 0 || block > INT32_MAX) return 0;
    return static_cast<uint32_t>(block);
  }
  int32_t number = 0;
  StatusCode status = DbfFieldGet(handle_, static_cast<uint16_t>(f), &number);
  SysStatusSet(kOk);
  if (status != kOk || number < 0) return 0;
  return static_cast<uint32_t>(number);
}

void Table::NoteOldMemo(size_t f) {
  if (current_record_ == 0) return;
  for (const OldMemo& old : old_memos_) {
    if (old.field == f) return;
  }
  const uint32_t block = FieldBlock(f);
  if (block != 0) old_memos_.push_back({f, block});
}

bool Table::KeepUnsharedOldMemos(uint32_t record) {
  if (old_memos_.empty()) return true;
  std::vector<bool> shared(old_memos_.size(), false);
  auto mark = [&](size_t f, uint32_t block) {
    for (size_t i = 0; i < old_memos_.size(); ++i) {
      if (old_memos_[i].block == block && old_memos_[i].field != f) {
        shared[i] = true;
      }
    }
  };
  // The other fields of this record as they stand now.
  for (size_t f = 0; f < fields_.size(); ++f) {
    if (fields_[f].IsMemo()) mark(f, FieldBlock(f));
  }
  // Every other record, deleted ones too (a recall brings them back); the
  // record buffer, which holds the new values, is kept aside meanwhile.
  const std::vector<uint8_t> buffer(record_, record_ + record_length_);
  const uint32_t count = RecordCount();
  bool ok = true;
  for (uint32_t r = 1; r <= count && ok; ++r) {
    if (r == record) continue;
    StatusCode status = DbfRecordRead(handle_, static_cast<int32_t>(r));
    if (status == kRecordDeleted) status = SysStatusSet(kOk);
    if (Report(context_, path_ + ": record " + std::to_string(r), status)) {
      ok = false;
      break;
    }
    for (size_t f = 0; f < fields_.size(); ++f) {
      if (fields_[f].IsMemo()) mark(fields_.size(), FieldBlock(f));
    }
  }
  std::memcpy(record_, buffer.data(), buffer.size());
  std::vector<OldMemo> kept;
  for (size_t i = 0; i < old_memos_.size(); ++i) {
    if (!shared[i]) kept.push_back(old_memos_[i]);
  }
  old_memos_ = kept;
  return ok;
}

bool Table::WriteOverOld(const PendingMemo& memo, uint32_t old_block,
                         uint32_t* block, bool* in_place) {
  const uint32_t length = static_cast<uint32_t>(memo.bytes.size());
  *in_place = false;
  char* old_text = nullptr;
  uint32_t old_length = 0;
  StatusCode status = DbtReadWithLength(memo_handle_, static_cast<int32_t>(old_block),
                                        &old_text, &old_length, 0);
  if (Report(context_, memo_path_ + ": block " + std::to_string(old_block), status)) {
    return false;
  }
  const std::string old_bytes(old_text, old_length);
  SysFree(old_text);
  status = DbtSelect(memo_handle_);
  if (Report(context_, memo_path_, status)) return false;
  const MemoFile& file = *DbtState().current;
  const bool headed = memo_type() == kMemoHeaded;
  // Where the old memo ends, as a write of it advanced the file.
  uint64_t end = 0;
  uint64_t file_end = 0;
  if (headed) {
    const uint64_t size = static_cast<uint32_t>(file.block_size);
    end = old_block + (uint64_t{old_length} + kHeadedBlockHeader + size - 1) / size;
    file_end = static_cast<uint32_t>(file.block_count);
  } else {
    end = old_block +
          (uint64_t{old_length} + kTerminatorLength + kTerminatedBlock) / kTerminatedBlock;
    file_end = static_cast<uint32_t>(file.next_free_block);
  }
  if (end == file_end) {
    // The file's last memo is cut off and written anew at its own block,
    // whatever its new length.
    status = DbtFree(memo_handle_, old_block);
    if (Report(context_, memo_path_ + ": block " + std::to_string(old_block), status)) {
      return false;
    }
    status = DbtWrite(memo_handle_, block, memo.bytes.data(), length, kDbtWriteNew);
    if (IsFailure(status)) {
      // The old text goes back where it was, as the record still names it.
      Report(context_, memo_path_, status);
      uint32_t again = 0;
      Report(context_, memo_path_,
             DbtWrite(memo_handle_, &again, old_bytes.data(),
                      static_cast<uint32_t>(old_bytes.size()), kDbtWriteNew));
      return false;
    }
    *in_place = *block == old_block;
    // Given back already: nothing is left to give back after the record.
    for (OldMemo& old : old_memos_) {
      if (old.field == memo.field) old.block = 0;
    }
    return true;
  }
  if (headed) {
    // A new memo (from the free chain when it has room); the old blocks join
    // the chain once the record names the new ones, so that a failure or a
    // kill on the way leaves the old text whole.
    return !Report(context_, memo_path_,
                   DbtWrite(memo_handle_, block, memo.bytes.data(), length,
                            kDbtWriteNew));
  }
  // The terminated layout has no free chain: in place when the new text fits
  // the old memo's blocks, else a new memo.
  *block = old_block;
  status = DbtWrite(memo_handle_, block, memo.bytes.data(), length, kDbtWriteReplace);
  if (Report(context_, memo_path_, status)) return false;
  *in_place = *block == old_block;
  return true;
}

void Table::GiveBackOldMemos() {
  // A memo field only blanked has not opened the memo file yet.
  if (old_memos_.empty() || !MemoOpen()) {
    old_memos_.clear();
    return;
  }
  // The last written first, as GiveBack does.
  for (size_t i = old_memos_.size(); i-- > 0;) {
    const OldMemo& old = old_memos_[i];
    // Given back before the write, or replaced in place.
    if (old.block == 0 || FieldBlock(old.field) == old.block) continue;
    StatusCode status = DbtFree(memo_handle_, old.block);
    if (IsFailure(status)) {
      // The record is written; the old blocks only cost room.
      SysStatusSet(kOk);
      context_.err.Write("xdb: warning: " + memo_path_ + ": block " +
                         std::to_string(old.block) + ": the old memo's blocks could not be " +
                         "given back (" + StatusText(status) + " " +
                         std::to_string(status) + ")\n");
    }
  }
  old_memos_.clear();
}

}  // namespace xdb::tool
