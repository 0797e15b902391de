// Field values read as cells for the writers: numbers as JSON writes them,
// dates as YYYY-MM-DD, memos as their bytes; stored texts that are no value
// of their type as they are stored.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "date/date.h"
#include "memo/memo.h"
#include "runtime/bytes.h"
#include "runtime/number_text.h"
#include "runtime/sys.h"
#include "tools/xdb/table_access.h"

namespace xdb::tool {
namespace {

// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view text) {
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

// A number as number fields hold it, without the blanks around it: a sign,
// digits with at most one point, and (as floating fields may hold) an
// exponent.
bool IsStoredNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t exponent = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++exponent;
    }
    if (exponent == 0) return false;
  }
  return i == text.size();
}

// The common form of a stored number, which is both a stored number and a
// JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?
bool IsPlainNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t first = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t whole = i - first;
  if (whole == 0 || (whole > 1 && text[first] == '0')) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  const size_t point = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > point && i == text.size();
}

// Text without the blanks (spaces and tabs) around it, as Trim gives it.
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

bool AllSpaces(std::string_view text) {
  for (char c : text) {
    if (c != ' ') return false;
  }
  return true;
}

std::string Printable(const std::string& stored) {
  std::string text;
  for (char c : stored) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      static const char kDigits[] = "0123456789ABCDEF";
      text += "\\x";
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0x0F];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

void Table::NotAValue(size_t f, const char* what) {
  const Field& field = fields_[f];
  std::string subject = path_ + ": record " + std::to_string(current_record_) +
                        ": " + field.info.name;
  std::string value = "\"" + Printable(Stored(f)) + "\" is not " + what;
  if (strict_) {
    Fail(context_, subject, value);
    return;
  }
  if (told_.size() != fields_.size()) told_.assign(fields_.size(), false);
  if (told_[f]) return;
  told_[f] = true;
  context_.err.Write("xdb: warning: " + subject + ": " + value +
                     "; such values of this field are shown as null\n");
}

std::string NumberText(double value) {
  char buffer[kNumberShortestSize];
  // "1e+20" for large values, which JSON reads; never a bare point.
  size_t length = SysNumberShortest(value, buffer, sizeof buffer);
  return std::string(buffer, length);
}

bool Table::MemoBlock(size_t f, int64_t* block_out) {
  *block_out = 0;
  const Field& field = fields_[f];
  // What a message names, made only when there is one to give.
  auto subject = [this, &field] { return path_ + ": " + field.info.name; };
  int64_t block = 0;
  if (field.type() == 'G') {
    // No caller form: the stored block number as text.
    std::string stored = Trim(Stored(f));
    if (stored.empty()) return true;
    if (!ParseInteger(stored, &block) || block < 0 || block > INT32_MAX) {
      Fail(context_, subject(), "not a block number: " + stored);
      return false;
    }
  } else {
    // A blank field names no memo: the engine reads it as block 0.
    const std::string_view stored(
        reinterpret_cast<const char*>(record_ + field.offset), field.width);
    if (!stored.empty() && AllSpaces(stored)) return true;
    int32_t number = 0;
    StatusCode status = DbfFieldGet(handle_, static_cast<uint16_t>(f), &number);
    if (status == kFieldEmpty) status = SysStatusSet(kOk);
    if (status != kOk && Report(context_, subject(), status)) return false;
    block = number;
  }
  *block_out = block;
  return true;
}

bool Table::MemoBytes(size_t f, std::string* bytes) {
  bytes->clear();
  int64_t block = 0;
  if (!MemoBlock(f, &block)) return false;
  if (block == 0) return true;
  if (!MemoOpen()) return false;
  char* text = nullptr;
  uint32_t length = 0;
  StatusCode status = DbtReadWithLength(
      memo_handle_, static_cast<int32_t>(block), &text, &length, 0);
  if (status != kOk &&
      Report(context_, memo_path_ + ": block " + std::to_string(block),
             status)) {
    return false;
  }
  if (text != nullptr) bytes->assign(text, length);
  SysFree(text);
  return true;
}

bool Table::Value(size_t f, Cell* cell) {
  const Field& field = fields_[f];
  // What a message names, made only when there is one to give.
  auto subject = [this, &field] { return path_ + ": " + field.info.name; };
  *cell = Cell();
  if (field.IsMemo()) {
    std::string bytes;
    if (!MemoBytes(f, &bytes)) return false;
    if (field.type() == 'M') bytes = coding_.ToTerminal(bytes);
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
      if (status != kOk && Report(context_, subject(), status)) return false;
      *cell = TextCell(coding_.ToTerminal(TrimRight(
          std::string(reinterpret_cast<const char*>(out), field.width))));
      return true;
    case 'D':
      if (blank) return true;
      if (status < 0 || std::strlen(reinterpret_cast<char*>(out)) != 8) {
        SysStatusSet(kOk);
        NotAValue(f, "a date");
        return true;
      }
      cell->kind = CellKind::kDate;
      cell->text = std::string(reinterpret_cast<const char*>(out), 4) + "-" +
                   std::string(reinterpret_cast<const char*>(out) + 4, 2) +
                   "-" + std::string(reinterpret_cast<const char*>(out) + 6, 2);
      return true;
    case 'N':
    case 'F': {
      if (status != kOk && Report(context_, subject(), status)) return false;
      if (blank) return true;
      // The stored text is exact (12.50 keeps its decimals); other forms
      // of a number (+5, .5) show the number they hold.
      std::string stored = Trim(Stored(f));
      if (!IsStoredNumber(stored)) {
        NotAValue(f, "a number");
        return true;
      }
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
      if (status != kOk && Report(context_, subject(), status)) return false;
      if (blank || (out[0] != 0 && out[0] != 1)) return true;
      cell->kind = CellKind::kBool;
      cell->flag = out[0] == 1;
      return true;
    default:
      break;
  }
  if (status != kOk && Report(context_, subject(), status)) return false;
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

bool Table::View(size_t f, CellView* view) {
  const Field& field = fields_[f];
  const std::string_view stored(
      reinterpret_cast<const char*>(record_ + field.offset), field.width);
  *view = CellView();
  switch (field.type()) {
    case 'C': {
      std::string_view text = stored;
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      view->kind = CellKind::kText;
      if (!coding_.Converts(text)) {
        view->text = text;
        return true;
      }
      view_cell_.text = coding_.ToTerminal(std::string(text));
      view->text = view_cell_.text;
      return true;
    }
    case 'N':
    case 'F': {
      // A blank field is null; the exact stored number is itself; any other
      // text takes the way of Value.
      if (!stored.empty() && AllSpaces(stored)) return true;
      const std::string_view text = TrimView(stored);
      if (IsPlainNumber(text) || (IsStoredNumber(text) && IsJsonNumber(text))) {
        view->kind = CellKind::kNumber;
        view->text = text;
        return true;
      }
      break;
    }
    case 'D': {
      // Eight digits that make a date, while dates read in the stored form.
      if (!stored.empty() && AllSpaces(stored)) return true;
      if (stored.size() != 8 || SysDateFormatGet() != kDateFormatStored) break;
      int32_t parts[3] = {0, 0, 0};  // year, month, day
      const size_t widths[3] = {4, 2, 2};
      size_t at = 0;
      bool digits = true;
      for (size_t part = 0; part < 3; ++part) {
        for (size_t i = 0; i < widths[part]; ++i, ++at) {
          const char c = stored[at];
          if (c < '0' || c > '9') digits = false;
          parts[part] = parts[part] * 10 + (c - '0');
        }
      }
      // The engine's own test of a day (it keeps the month lengths of the
      // year last asked).
      if (!digits) break;
      DateIsLeapYear(parts[0]);
      if (parts[2] < 1 || parts[2] > DateMonthLength(parts[1])) break;
      char* out = view_date_;
      std::memcpy(out, stored.data(), 4);
      out[4] = '-';
      std::memcpy(out + 5, stored.data() + 4, 2);
      out[7] = '-';
      std::memcpy(out + 8, stored.data() + 6, 2);
      view->kind = CellKind::kDate;
      view->text = std::string_view(view_date_, sizeof view_date_);
      return true;
    }
    case 'L': {
      // Blank, or a letter of no truth value: null.
      const int32_t truth =
          DbfStoredTruth(reinterpret_cast<const uint8_t*>(stored.data()),
                         static_cast<uint32_t>(stored.size()));
      if (truth >= 0) {
        view->kind = CellKind::kBool;
        view->flag = truth == 1;
      }
      return true;
    }
    case 'M':
    case 'B':
    case 'G': {
      if (!MemoBytes(f, &view_memo_)) return false;
      view->kind = CellKind::kText;
      view->memo = true;
      view->text = view_memo_;
      if (field.type() == 'M' && coding_.Converts(view_memo_)) {
        view_cell_.text = coding_.ToTerminal(view_memo_);
        view->text = view_cell_.text;
      }
      return true;
    }
    default:
      break;
  }
  if (!Value(f, &view_cell_)) return false;
  *view = CellView(view_cell_);
  return true;
}

}  // namespace xdb::tool
