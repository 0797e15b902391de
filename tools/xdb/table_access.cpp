// The tool's view of an open table: opening it with its memo file as the
// driver does, field values read as cells and written from text.
#include "tools/xdb/table_access.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "date/date.h"
#include "memo/memo.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb::tool {
namespace {

constexpr int32_t kOpenFlags = kLockDialectDriver;
constexpr int32_t kMemoTerminated = 1;
constexpr int32_t kMemoHeaded = 2;
// Room beyond the field width for the widest caller form (a date text).
constexpr size_t kScratchExtra = 16;

// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(const std::string& text) {
  size_t i = 0;
  auto digits = [&]() {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i >= text.size()) return false;
  if (text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// The shortest text that reads back as the same double; empty for values
// JSON cannot hold (infinities, NaN).
std::string NumberText(double value) {
  if (!std::isfinite(value)) return std::string();
  char buffer[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  std::string text = buffer;
  // "%g" writes "1e+20", which JSON reads; it never writes a bare point.
  return text;
}

Cell NumberCell(double value) {
  Cell cell;
  cell.text = NumberText(value);
  cell.kind = cell.text.empty() ? CellKind::kNull : CellKind::kNumber;
  return cell;
}

Cell TextCell(std::string text) {
  Cell cell;
  cell.kind = CellKind::kText;
  cell.text = std::move(text);
  return cell;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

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

Table::~Table() {
  if (memo_handle_ >= 0) DbtClose(memo_handle_);
  if (handle_ >= 0) DbfClose(handle_);
}

bool Table::Open(const std::string& name) {
  path_ = TablePath(name);
  std::u16string engine_name = EngineName(path_);
  if (engine_name.empty()) {
    Fail(context_, path_, "not a file name");
    return false;
  }
  int32_t handle = -1;
  StatusCode status =
      DbfOpen(&handle, engine_name.c_str(), kOpenFlags, nullptr);
  if (Report(context_, path_, status)) return false;
  handle_ = handle;
  SysStatusSet(kOk);

  RecordInfo info = {};
  uint32_t widest = 0;
  status = DbfRecordInfo(handle_, &info);
  if (Report(context_, path_, status)) return false;
  fields_.resize(static_cast<size_t>(info.field_count));
  std::vector<FieldInfo> infos(fields_.size());
  if (!infos.empty()) {
    status = DbfFieldInfoAll(handle_, &widest, infos.data());
    if (Report(context_, path_, status)) return false;
  }
  uint32_t offset = 1;
  for (size_t f = 0; f < fields_.size(); ++f) {
    fields_[f].info = infos[f];
    fields_[f].info.name[sizeof infos[f].name - 1] = '\0';
    fields_[f].offset = offset;
    fields_[f].width = static_cast<uint32_t>(infos[f].width);
    offset += fields_[f].width;
  }
  record_ = info.record;
  record_length_ = static_cast<uint32_t>(info.record_length);
  scratch_.assign(widest + kScratchExtra, 0);
  memo_path_ = SiblingPath(path_, ".dbt");
  return true;
}

bool Table::Close() {
  bool ok = true;
  if (memo_handle_ >= 0) {
    StatusCode status = DbtClose(memo_handle_);
    memo_handle_ = -1;
    if (Report(context_, memo_path_, status)) ok = false;
  }
  if (handle_ >= 0) {
    StatusCode status = DbfClose(handle_);
    if (Report(context_, path_, status)) return false;
    handle_ = -1;
  }
  return ok;
}

const uint8_t* Table::Header() const {
  DbfSelect(handle_);
  return DbfCurrent()->header;
}

uint32_t Table::RecordCount() const {
  uint32_t count = 0;
  DbfRecordCount(handle_, &count);
  return count;
}

bool Table::HasMemoFields() const {
  for (const Field& field : fields_) {
    if (field.IsMemo()) return true;
  }
  return false;
}

int Table::FieldIndex(const std::string& name) const {
  std::string wanted = Upper(name);
  for (size_t f = 0; f < fields_.size(); ++f) {
    if (Upper(fields_[f].info.name) == wanted) return static_cast<int>(f);
  }
  return -1;
}

bool Table::Read(uint32_t record, bool* deleted) {
  StatusCode status = DbfRecordRead(handle_, static_cast<int32_t>(record));
  if (status == kRecordDeleted) {
    *deleted = true;
    SysStatusSet(kOk);
    return true;
  }
  *deleted = false;
  return !Report(context_, path_ + ": record " + std::to_string(record),
                 status);
}

std::string Table::Stored(size_t f) const {
  const Field& field = fields_[f];
  return std::string(reinterpret_cast<const char*>(record_ + field.offset),
                     field.width);
}

int Table::memo_type() const {
  uint8_t version = Header()[kHeaderVersion];
  return (version & kVersionMemoBit) != 0 ? kMemoHeaded : kMemoTerminated;
}

bool Table::MemoOpen() {
  if (memo_handle_ >= 0) return true;
  if (memo_failed_) return false;
  std::u16string name = EngineName(memo_path_);
  int32_t handle = -1;
  StatusCode status = DbtOpen(&handle, name.c_str(), memo_type());
  if (Report(context_, memo_path_, status)) {
    memo_failed_ = true;
    return false;
  }
  memo_handle_ = handle;
  return true;
}

bool Table::MemoBytes(size_t f, std::string* bytes) {
  bytes->clear();
  const Field& field = fields_[f];
  std::string subject = path_ + ": " + field.info.name;
  int64_t block = 0;
  if (field.type() == 'G') {
    // No caller form: the stored block number as text.
    std::string stored = Trim(Stored(f));
    if (stored.empty()) return true;
    if (!ParseInteger(stored, &block)) {
      Fail(context_, subject, "not a block number: " + stored);
      return false;
    }
  } else {
    int32_t number = 0;
    StatusCode status = DbfFieldGet(handle_, static_cast<uint16_t>(f), &number);
    if (status == kFieldEmpty) status = SysStatusSet(kOk);
    if (Report(context_, subject, status)) return false;
    block = number;
  }
  if (block == 0) return true;
  if (!MemoOpen()) return false;
  char* text = nullptr;
  uint32_t length = 0;
  StatusCode status = DbtReadWithLength(
      memo_handle_, static_cast<int32_t>(block), &text, &length, 0);
  if (Report(context_, memo_path_ + ": block " + std::to_string(block),
             status)) {
    return false;
  }
  if (text != nullptr) bytes->assign(text, length);
  SysFree(text);
  return true;
}

bool Table::Value(size_t f, Cell* cell) {
  const Field& field = fields_[f];
  std::string subject = path_ + ": " + field.info.name;
  *cell = Cell();
  if (field.IsMemo()) {
    std::string bytes;
    if (!MemoBytes(f, &bytes)) return false;
    *cell = TextCell(std::move(bytes));
    cell->memo = true;
    return true;
  }
  uint8_t* out = scratch_.data();
  std::memset(out, 0, scratch_.size());
  // A logical that holds none of its letters leaves this in place.
  constexpr uint8_t kUntouched = 0xFF;
  out[0] = kUntouched;
  StatusCode status = DbfFieldGet(handle_, static_cast<uint16_t>(f), out);
  bool blank = status == kFieldEmpty;
  if (status > 0) status = SysStatusSet(kOk);
  switch (field.type()) {
    case 'C':
      if (Report(context_, subject, status)) return false;
      *cell = TextCell(TrimRight(
          std::string(reinterpret_cast<const char*>(out), field.width)));
      return true;
    case 'D':
      if (blank) return true;
      if (status < 0 || std::strlen(reinterpret_cast<char*>(out)) != 8) {
        // Not a date: shown as stored, so that the table can be repaired.
        SysStatusSet(kOk);
        *cell = TextCell(Trim(Stored(f)));
        return true;
      }
      cell->kind = CellKind::kDate;
      cell->text = std::string(reinterpret_cast<const char*>(out), 4) + "-" +
                   std::string(reinterpret_cast<const char*>(out) + 4, 2) +
                   "-" + std::string(reinterpret_cast<const char*>(out) + 6, 2);
      return true;
    case 'N':
    case 'F': {
      if (Report(context_, subject, status)) return false;
      if (blank) return true;
      // The stored text is exact (12.50 keeps its decimals); other texts
      // show the number the engine reads from them.
      std::string stored = Trim(Stored(f));
      if (IsJsonNumber(stored)) {
        cell->kind = CellKind::kNumber;
        cell->text = stored;
        return true;
      }
      double value = 0;
      std::memcpy(&value, out, sizeof value);
      *cell = NumberCell(value);
      return true;
    }
    case 'L':
      if (Report(context_, subject, status)) return false;
      if (blank || (out[0] != 0 && out[0] != 1)) return true;
      cell->kind = CellKind::kBool;
      cell->flag = out[0] == 1;
      return true;
    default:
      break;
  }
  if (Report(context_, subject, status)) return false;
  if (blank) return true;
  switch (static_cast<uint8_t>(field.info.type)) {
    case kTypeBinaryDouble: {
      double value = 0;
      std::memcpy(&value, out, sizeof value);
      *cell = NumberCell(value);
      return true;
    }
    case kTypeBinaryFloat: {
      float value = 0;
      std::memcpy(&value, out, sizeof value);
      *cell = NumberCell(value);
      return true;
    }
    case kTypeBinaryU32:
      *cell = NumberCell(LoadU32(out));
      return true;
    case kTypeBinaryI32:
      *cell = NumberCell(static_cast<int32_t>(LoadU32(out)));
      return true;
    case kTypeBinaryU16:
      *cell = NumberCell(LoadU16(out));
      return true;
    case kTypeBinaryI16:
      *cell = NumberCell(static_cast<int16_t>(LoadU16(out)));
      return true;
    default: {
      // No caller form: the stored bytes in hexadecimal.
      std::string stored = Stored(f);
      *cell = TextCell(
          Hex(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
      return true;
    }
  }
}

void Table::BlankRecord() {
  if (record_ != nullptr) std::memset(record_, kFlagLive, record_length_);
}

bool Table::PutBlank(size_t f) {
  const Field& field = fields_[f];
  std::memset(record_ + field.offset, ' ', field.width);
  return true;
}

bool Table::PutMemo(size_t f, const std::string& text,
                    const std::string& subject) {
  std::string bytes = text;
  if (text.compare(0, 2, "@@") == 0) {
    bytes = text.substr(1);
  } else if (!text.empty() && text[0] == '@') {
    if (!ReadWholeFile(text.substr(1), &bytes)) {
      Fail(context_, text.substr(1), "cannot read the file");
      return false;
    }
  }
  if (bytes.empty()) return PutBlank(f);
  if (fields_[f].type() == 'G') {
    Fail(context_, subject, "fields of type G cannot be written");
    return false;
  }
  if (!MemoOpen()) return false;
  uint32_t block = 0;
  StatusCode status =
      DbtWrite(memo_handle_, &block, bytes.data(),
               static_cast<uint32_t>(bytes.size()), kDbtWriteNew);
  if (Report(context_, memo_path_, status)) return false;
  status = DbfFieldPut(handle_, static_cast<uint16_t>(f), &block);
  Report(context_, subject, status);
  SysStatusSet(kOk);
  return status >= 0;
}

bool Table::Put(size_t f, const std::string& text, const std::string& subject) {
  const Field& field = fields_[f];
  if (field.IsMemo()) return PutMemo(f, text, subject);
  StatusCode status = kOk;
  switch (field.type()) {
    case 'C':
      status = DbfFieldPut(handle_, static_cast<uint16_t>(f), text.c_str());
      break;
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
  StatusCode status = DbfRecordPut(handle_, nullptr, record, kRecordPutAppend);
  return !Report(context_, path_, status);
}

bool Table::Update(uint32_t record) {
  StatusCode status = DbfRecordPut(handle_, nullptr, &record, kRecordPutUpdate);
  return !Report(context_, path_ + ": record " + std::to_string(record),
                 status);
}

}  // namespace xdb::tool
