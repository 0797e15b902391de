// Field values written from the text of a command line or a CSV file, and
// records appended or rewritten from the record buffer.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "memo/memo.h"
#include "runtime/sys.h"
#include "tools/xdb/table_access.h"

namespace xdb::tool {
namespace {

// A date of the command line as the engine's stored form: YYYY-MM-DD or
// YYYYMMDD; false for anything else.
bool DateTextStored(const std::string& text, std::string* stored) {
  auto all_digits = [](const std::string& s) {
    for (char c : s) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  if (text.size() == 8 && all_digits(text)) {
    *stored = text;
    return true;
  }
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    std::string joined =
        text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    if (!all_digits(joined)) return false;
    *stored = joined;
    return true;
  }
  return false;
}

// A logical of the command line: 'T', 'F', or '?' for blank; 0 when none.
char LogicalByte(const std::string& text) {
  std::string word;
  for (char c : text) {
    word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (word == "t" || word == "true" || word == "y" || word == "yes" ||
      word == "1") {
    return 'T';
  }
  if (word == "f" || word == "false" || word == "n" || word == "no" ||
      word == "0") {
    return 'F';
  }
  if (word == "?") return '?';
  return 0;
}

// A number of the command line: what strtod reads, all of it, but neither
// hexadecimal nor infinities.
bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  for (char c : text) {
    bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' ||
                   c == 'e' || c == 'E';
    if (!allowed) return false;
  }
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(*value);
}

}  // namespace

void Table::BlankRecord() {
  if (record_ != nullptr) std::memset(record_, kFlagLive, record_length_);
  pending_memos_.clear();
  old_memos_.clear();
  rewrites_.clear();
}

bool Table::PutBlank(size_t f) {
  const Field& field = fields_[f];
  std::memset(record_ + field.offset, ' ', field.width);
  return true;
}

bool Table::PutMemo(size_t f, const std::string& text,
                    const std::string& subject, Source source) {
  std::string bytes = text;
  bool from_file = false;
  if (source == Source::kCommandLine) {
    if (text.compare(0, 2, "@@") == 0) {
      bytes = text.substr(1);
    } else if (!text.empty() && text[0] == '@') {
      if (!ReadWholeFile(text.substr(1), &bytes)) {
        Fail(context_, text.substr(1), "cannot read the file");
        return false;
      }
      from_file = true;
    }
  }
  // A memo text is converted as field texts are; a file's bytes and binary
  // memos are stored as they are.
  if (!from_file && fields_[f].type() == 'M') {
    std::string text_bytes = bytes;
    std::string problem;
    if (!coding_.ToStored(text_bytes, &bytes, &problem)) {
      Fail(context_, subject, problem);
      return false;
    }
  }
  NoteOldMemo(f);
  // A later value of the same field takes the place of an earlier one.
  for (size_t i = 0; i < pending_memos_.size(); ++i) {
    if (pending_memos_[i].field == f) {
      pending_memos_.erase(pending_memos_.begin() +
                           static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (bytes.empty()) return PutBlank(f);
  if (fields_[f].type() == 'G') {
    Fail(context_, subject, "fields of type G cannot be written");
    return false;
  }
  if (!MemoOpen()) return false;
  // A terminated memo ends at its first 0x1A: one inside the text would
  // cut it short on every read.
  if (memo_type() == kMemoTerminated &&
      bytes.find(static_cast<char>(kMemoTerminatorByte)) != std::string::npos) {
    Fail(context_, subject,
         "the value holds the byte 0x1A, which ends a memo of this memo "
         "file's layout (dBase III); it cannot be stored");
    return false;
  }
  pending_memos_.push_back({f, std::move(bytes), subject});
  return true;
}

bool Table::WriteMemos(std::vector<uint32_t>* blocks) {
  blocks->clear();
  for (const PendingMemo& memo : pending_memos_) {
    uint32_t block = 0;
    uint32_t old_block = 0;
    for (const OldMemo& old : old_memos_) {
      if (old.field == memo.field) old_block = old.block;
    }
    if (old_block != 0) {
      if (!WriteOverOld(memo, old_block, &block)) {
        GiveBack(*blocks);
        return false;
      }
    } else {
      StatusCode status =
          DbtWrite(memo_handle_, &block, memo.bytes.data(),
                   static_cast<uint32_t>(memo.bytes.size()), kDbtWriteNew);
      if (Report(context_, memo_path_, status)) {
        GiveBack(*blocks);
        return false;
      }
    }
    blocks->push_back(block);
    StatusCode status = DbfFieldPut(handle_, static_cast<uint16_t>(memo.field), &block);
    if (Report(context_, memo.subject, status)) {
      GiveBack(*blocks);
      return false;
    }
    SysStatusSet(kOk);
  }
  pending_memos_.clear();
  return true;
}

void Table::GiveBack(const std::vector<uint32_t>& blocks) {
  // The last written first, so that each is the file's last memo again.
  for (size_t i = blocks.size(); i-- > 0;) {
    if (GiveBackCopy(blocks[i])) continue;
    StatusCode status = DbtFree(memo_handle_, blocks[i]);
    Report(context_, memo_path_ + ": block " + std::to_string(blocks[i]),
           status);
  }
  pending_memos_.clear();
}

bool Table::Put(size_t f, const std::string& text, const std::string& subject,
                Source source) {
  const Field& field = fields_[f];
  if (field.IsMemo()) return PutMemo(f, text, subject, source);
  StatusCode status = kOk;
  switch (field.type()) {
    case 'C': {
      std::string stored;
      std::string problem;
      if (!coding_.ToStored(text, &stored, &problem)) {
        Fail(context_, subject, problem);
        return false;
      }
      // Cut here at a character boundary, so that no character is cut in
      // half, and told with the engine's warning for a cut text.
      if (stored.size() > field.width) {
        stored = coding_.CutToWidth(stored, field.width);
        Report(context_, subject, kFieldTruncated);
      }
      status = DbfFieldPut(handle_, static_cast<uint16_t>(f), stored.c_str());
      break;
    }
    case 'N':
    case 'F': {
      std::string number = Trim(text);
      if (number.empty()) return PutBlank(f);
      double value = 0;
      if (!ParseNumber(number, &value)) {
        Fail(context_, subject, "not a number: " + text);
        return false;
      }
      status = DbfFieldPut(handle_, static_cast<uint16_t>(f), &value);
      if (status == kBadData) {
        SysStatusSet(kOk);
        Fail(context_, subject,
             "xBase error: Bad data: " + number + " does not fit the field (" +
                 std::string(1, field.type()) + ", width " +
                 std::to_string(field.width) + ", " +
                 std::to_string(field.info.decimals) + " decimals). (" +
                 std::to_string(kBadData) + ")");
        return false;
      }
      break;
    }
    case 'D': {
      std::string date = Trim(text);
      std::string stored;
      if (date.empty()) return PutBlank(f);
      if (!DateTextStored(date, &stored)) {
        Fail(context_, subject,
             "not a date: " + text + " (YYYY-MM-DD or YYYYMMDD)");
        return false;
      }
      status = DbfFieldPut(handle_, static_cast<uint16_t>(f), stored.c_str());
      break;
    }
    case 'L': {
      std::string word = Trim(text);
      if (word.empty()) return PutBlank(f);
      char byte = LogicalByte(word);
      if (byte == 0) {
        Fail(context_, subject,
             "not a logical value: " + text + " (true or false)");
        return false;
      }
      status = DbfFieldPut(handle_, static_cast<uint16_t>(f), &byte);
      break;
    }
    default:
      Fail(context_, subject, "fields of this type cannot be written");
      return false;
  }
  bool failed = Report(context_, subject, status);
  // A warning told here must not come back from the record write.
  SysStatusSet(kOk);
  return !failed;
}

bool Table::Append(uint32_t* record) {
  *record = 0;
  std::vector<uint32_t> blocks;
  if (!WriteMemos(&blocks)) return false;
  StatusCode status = DbfRecordPut(handle_, nullptr, record, kRecordPutAppend);
  if (Report(context_, path_, status)) {
    GiveBack(blocks);
    return false;
  }
  return true;
}

bool Table::Update(uint32_t record) {
  std::vector<uint32_t> blocks;
  rewrites_.clear();
  if (!KeepUnsharedOldMemos(record) || !WriteMemos(&blocks)) return false;
  StatusCode status = DbfRecordPut(handle_, nullptr, &record, kRecordPutUpdate);
  if (Report(context_, path_ + ": record " + std::to_string(record), status)) {
    GiveBack(blocks);
    return false;
  }
  // Nothing the record named is given back or written over before the
  // record that no longer names it is in the file (the process may be
  // killed next). After a failed write-back the file may name either text:
  // both stay.
  if (!old_memos_.empty() &&
      Report(context_, path_ + ": record " + std::to_string(record), FlushStatus())) {
    old_memos_.clear();
    rewrites_.clear();
    return false;
  }
  SettleRewrites(record);
  GiveBackOldMemos();
  rewrites_.clear();
  return true;
}

}  // namespace xdb::tool
