// Memo rewrites of an update: the old text of a memo field given a new value
// is replaced or its blocks given back, so that rewriting one memo again and
// again keeps the memo file's size bounded, and so that a stop or failure at
// any point leaves the record naming the old text or the new one, whole. A
// memo that another record (or another field) also names is left alone: it
// is still theirs.
//
// No memo that the record in the file names is written over or cut off:
//  1. the new text is written as a copy: past the end of the memos when the
//     old memo is the file's last (at old block + the larger of the old and
//     the new blocks, so that the new text fits where the old memo lay),
//     else as any new memo;
//  2. the record naming the copy is written through to the file;
//  3. when the new text fits where the old memo lay, it is written there
//     again, the record naming it written through, and the copy given back
//     (for the file's last memo: the memos end after the new text again);
//  4. else the old blocks are given back (the headed layout's free chain;
//     the terminated layout has none for a memo inside the file).
#include <algorithm>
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

// Where the memos of a memo file end, and the blocks of a text as a write
// of it advances that end.
struct MemoRoom {
  bool headed;
  uint64_t block_size;
  uint64_t end;
  uint64_t Blocks(uint64_t length) const {
    if (headed) return (length + kHeadedBlockHeader + block_size - 1) / block_size;
    return (length + kTerminatorLength + kTerminatedBlock) / kTerminatedBlock;
  }
};

MemoRoom RoomOf(const MemoFile& file, bool headed) {
  MemoRoom room{headed, kTerminatedBlock, 0};
  if (headed) {
    room.block_size = static_cast<uint32_t>(file.block_size);
    room.end = static_cast<uint32_t>(file.block_count);
  } else {
    room.end = static_cast<uint32_t>(file.next_free_block);
  }
  return room;
}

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
                         uint32_t* block) {
  const uint32_t length = static_cast<uint32_t>(memo.bytes.size());
  char* old_text = nullptr;
  uint32_t old_length = 0;
  StatusCode status = DbtReadWithLength(memo_handle_, static_cast<int32_t>(old_block),
                                        &old_text, &old_length, 0);
  if (Report(context_, memo_path_ + ": block " + std::to_string(old_block), status)) {
    return false;
  }
  SysFree(old_text);
  status = DbtSelect(memo_handle_);
  if (Report(context_, memo_path_, status)) return false;
  const MemoRoom room = RoomOf(*DbtState().current, memo_type() == kMemoHeaded);
  const uint64_t old_blocks = room.Blocks(old_length);
  Rewrite rewrite{memo.field, old_block, 0, static_cast<uint32_t>(room.Blocks(length)),
                  false, old_block + old_blocks == room.end, room.end, memo.bytes};
  if (rewrite.last) {
    // Past the end, far enough that the new text fits before the copy.
    const uint64_t copy = old_block + std::max<uint64_t>(old_blocks, rewrite.blocks);
    rewrite.copy = static_cast<uint32_t>(copy);
    status = DbtWriteAt(memo_handle_, rewrite.copy, memo.bytes.data(), length);
    rewrite.again = true;
  } else {
    status = DbtWrite(memo_handle_, &rewrite.copy, memo.bytes.data(), length,
                      kDbtWriteNew);
    rewrite.again = rewrite.blocks <= old_blocks;
  }
  if (Report(context_, memo_path_, status)) return false;
  *block = rewrite.copy;
  rewrites_.push_back(std::move(rewrite));
  return true;
}

void Table::SettleRewrites(uint32_t record) {
  std::vector<const Rewrite*> again;
  for (const Rewrite& rewrite : rewrites_) {
    if (!rewrite.again) continue;
    StatusCode status =
        DbtWriteAt(memo_handle_, rewrite.old_block, rewrite.bytes.data(),
                   static_cast<uint32_t>(rewrite.bytes.size()));
    if (!IsFailure(status)) {
      uint32_t block = rewrite.old_block;
      status = DbfFieldPut(handle_, static_cast<uint16_t>(rewrite.field), &block);
    }
    if (IsFailure(status)) {
      // The record names the copy, whole; what is left where the old memo
      // lay is no memo any more, and is not given back.
      SysStatusSet(kOk);
      Warn(memo_path_ + ": block " + std::to_string(rewrite.old_block) +
               ": the new text stays at block " + std::to_string(rewrite.copy),
           status);
      Forget(rewrite.old_block);
      continue;
    }
    again.push_back(&rewrite);
  }
  if (again.empty()) return;
  StatusCode status = DbfRecordPut(handle_, nullptr, &record, kRecordPutUpdate);
  if (!IsFailure(status)) status = FlushStatus();
  if (IsFailure(status)) {
    // The file may name either copy of each text: neither is given back,
    // nor any old memo.
    SysStatusSet(kOk);
    Warn(path_ + ": record " + std::to_string(record) +
             ": the memos written twice could not be given back",
         status);
    old_memos_.clear();
    return;
  }
  // The last written first, so that each may be the file's last memo again.
  for (size_t i = again.size(); i-- > 0;) {
    const Rewrite& rewrite = *again[i];
    status = DbtSelect(memo_handle_);
    if (IsFailure(status)) break;
    const MemoRoom room = RoomOf(*DbtState().current, memo_type() == kMemoHeaded);
    if (rewrite.last && rewrite.copy + uint64_t{rewrite.blocks} == room.end) {
      // The old memo's room, the blocks up to the copy and the copy: the
      // memos end after the new text again.
      status = DbtCut(memo_handle_, rewrite.old_block + rewrite.blocks);
    } else {
      status = DbtFree(memo_handle_, rewrite.copy);
    }
    if (IsFailure(status)) {
      SysStatusSet(kOk);
      Warn(memo_path_ + ": block " + std::to_string(rewrite.copy) +
               ": the copy's blocks could not be given back",
           status);
    }
  }
}

bool Table::GiveBackCopy(uint32_t copy) {
  for (const Rewrite& rewrite : rewrites_) {
    if (rewrite.copy != copy || !rewrite.last) continue;
    StatusCode status = DbtSelect(memo_handle_);
    if (IsFailure(status)) return false;
    const MemoRoom room = RoomOf(*DbtState().current, memo_type() == kMemoHeaded);
    if (copy + uint64_t{rewrite.blocks} != room.end) return false;
    // The blocks between the old end and the copy go with it.
    Report(context_, memo_path_ + ": block " + std::to_string(copy),
           DbtCut(memo_handle_, static_cast<uint32_t>(rewrite.old_end)));
    return true;
  }
  return false;
}

void Table::Forget(uint32_t old_block) {
  std::vector<OldMemo> kept;
  for (const OldMemo& old : old_memos_) {
    if (old.block != old_block) kept.push_back(old);
  }
  old_memos_ = kept;
}

void Table::Warn(const std::string& subject, StatusCode status) {
  context_.err.Write("xdb: warning: " + subject + " (" + StatusText(status) + " " +
                     std::to_string(status) + ")\n");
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
    // Written again where it lay.
    if (FieldBlock(old.field) == old.block) continue;
    StatusCode status = DbtFree(memo_handle_, old.block);
    if (IsFailure(status)) {
      // The record is written; the old blocks only cost room.
      SysStatusSet(kOk);
      Warn(memo_path_ + ": block " + std::to_string(old.block) +
               ": the old memo's blocks could not be given back",
           status);
    }
  }
  old_memos_.clear();
}

}  // namespace xdb::tool
