// The row writers: CSV with CR LF line ends and quoting as RFC 4180 has it,
// JSON as one array of objects in valid UTF-8, and columns aligned for a
// terminal.
#include "tools/xdb/output.h"

#include <algorithm>
#include <cstdio>

namespace xdb::tool {
namespace {

// Turns rows of cells into CSV, JSON or an aligned table behind the one RowWriter interface.
// CsvWriter and JsonWriter append each value straight to a BlockOutput buffer, while AlignedWriter
// keeps copies, because it must see the first rows before it can fix the column widths. Callers go
// through Begin, then BeginRow, Value and EndRow for each row, and End, which sends what is still
// held back. The writers refer to the caller's Stream, which has to outlive them.
std::string CellText(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::kNull:
      return std::string();
    case CellKind::kBool:
      return cell.flag ? "true" : "false";
    default:
      return cell.text;
  }
}

// Output gathered in one kept buffer and written in large blocks, or row by
// row when a terminal watches; what is left goes out at the end.
class BlockOutput {
 public:
  explicit BlockOutput(Stream& out) : out_(out) {}
  // Sends what is left even when End was never called; out_ must still exist then.
  ~BlockOutput() { Flush(); }
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  // The writers append to this directly and call RowDone after a whole row, so a block never ends
  // inside a row.
  std::string& buffer() { return buffer_; }
  // After each row.
  void RowDone() {
    if (buffer_.size() >= kOutputBlockSize || out_.Terminal()) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    out_.Write(buffer_);
    buffer_.clear();
  }

 private:
  Stream& out_;
  std::string buffer_;
};

class CsvWriter : public RowWriter {
 public:
  explicit CsvWriter(Stream& out) : output_(out) {}
  void Begin(const std::vector<Column>& columns) override {
    std::string& line = output_.buffer();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += ',';
      AppendCsvField(&line, columns[i].name);
    }
    line += "\r\n";
    output_.RowDone();
  }
  void BeginRow() override { column_ = 0; }
  void Value(const CellView& cell) override {
    std::string& line = output_.buffer();
    // The comma goes before each value but the first, so a null still keeps its place: text, null,
    // text gives "a,,b".
    if (column_++ > 0) line += ',';
    if (cell.kind == CellKind::kBool) {
      line += cell.flag ? "true" : "false";
    } else if (cell.kind != CellKind::kNull) {
      // An empty text adds nothing, so in CSV it looks the same as a null.
      AppendCsvField(&line, cell.text);
    }
  }
  void EndRow() override {
    output_.buffer() += "\r\n";
    output_.RowDone();
  }
  void End() override { output_.Flush(); }

 private:
  BlockOutput output_;
  size_t column_ = 0;
};

class JsonWriter : public RowWriter {
 public:
  explicit JsonWriter(Stream& out) : output_(out) {}
  void Begin(const std::vector<Column>& columns) override {
    keys_.clear();
    for (const Column& column : columns) {
      // Names are escaped once here, with the colon added, and not again for every row.
      keys_.push_back(JsonString(column.name) + ": ");
    }
    output_.buffer() += '[';
    output_.RowDone();
  }
  void BeginRow() override {
    // The comma is written with the row that follows it, since a row cannot tell whether it is the
    // last.
    output_.buffer() += rows_ == 0 ? "\n  {" : ",\n  {";
    column_ = 0;
  }
  // Values beyond the columns named at the start have no key: left out.
  void Value(const CellView& cell) override {
    if (column_ >= keys_.size()) return;
    std::string& line = output_.buffer();
    if (column_ > 0) line += ", ";
    line += keys_[column_++];
    switch (cell.kind) {
      case CellKind::kNull:
        line += "null";
        break;
      case CellKind::kBool:
        line += cell.flag ? "true" : "false";
        break;
      case CellKind::kNumber:
        // Goes out without quotes, so a kNumber cell's text must already be a valid JSON number.
        line += cell.text;
        break;
      default:
        AppendJsonString(&line, cell.text);
        break;
    }
  }
  void EndRow() override {
    output_.buffer() += '}';
    ++rows_;
    output_.RowDone();
  }
  void End() override {
    // Without rows the output is "[]" on one line; otherwise the bracket gets a line of its own.
    output_.buffer() += rows_ == 0 ? "]\n" : "\n]\n";
    output_.Flush();
  }

 private:
  BlockOutput output_;
  std::vector<std::string> keys_;
  size_t rows_ = 0;
  size_t column_ = 0;
};

// What a terminal shows of a cell: one line, control characters as blanks,
// long texts and memos cut with "...".
std::string TerminalText(const Cell& cell) {
  std::string text = ToUtf8(CellText(cell));
  size_t limit = kTableTextWidth;
  bool cut = false;
  if (cell.memo) {
    limit = kTableMemoWidth;
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
      // Only text after the line ends counts as cut: "a\r\n" shows as "a", but "a\r\nb" as "a...".
      cut = text.find_first_not_of("\r\n", end) != std::string::npos;
      text.erase(end);
    }
  }
  for (char& c : text) {
    // The cast matters where char is signed: the bytes of a UTF-8 character, 0x80 and up, would be
    // negative there and be blanked as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (DisplayWidth(text) > limit) {
    // Leaves three columns for the dots, so a text too wide for a limit of 40 is cut to 37.
    text = CutToWidth(text, limit - 3);
    cut = true;
  }
  if (cut) text += "...";
  return text;
}

class AlignedWriter : public RowWriter {
 public:
  explicit AlignedWriter(Stream& out) : out_(out) {}
  void Begin(const std::vector<Column>& columns) override {
    columns_ = columns;
    widths_.assign(columns.size(), 0);
    for (size_t i = 0; i < columns.size(); ++i) {
      widths_[i] = DisplayWidth(columns[i].name);
    }
  }
  void BeginRow() override { row_.clear(); }
  void Value(const CellView& cell) override {
    // The view may point into a buffer the caller fills again for the next value, as RunList does,
    // so the row keeps its own copy.
    Cell& kept = row_.emplace_back();
    kept.kind = cell.kind;
    kept.text.assign(cell.text);
    kept.flag = cell.flag;
    kept.memo = cell.memo;
  }
  void EndRow() override { Row(row_); }
  // This override is needed: the base class's Row ends in EndRow, which here calls Row, and the
  // two would call each other without end.
  void Row(const std::vector<Cell>& cells) override {
    std::vector<std::string> texts;
    for (const Cell& cell : cells) texts.push_back(TerminalText(cell));
    // Once the widths are fixed, rows are written as they come. Before that they wait in pending_
    // while each one may widen the columns.
    if (measured_) {
      Line(texts);
      return;
    }
    for (size_t i = 0; i < texts.size() && i < widths_.size(); ++i) {
      widths_[i] = std::max(widths_[i], DisplayWidth(texts[i]));
    }
    pending_.push_back(std::move(texts));
    if (pending_.size() >= kTableMeasureRows) Flush();
  }
  void End() override { Flush(); }

 private:
  void Flush() {
    // Runs in full once, either when kTableMeasureRows rows are waiting or from End. A table
    // without rows thus still gets its names and rules, and End adds nothing after a long one.
    if (measured_) return;
    measured_ = true;
    std::vector<std::string> names;
    std::vector<std::string> rules;
    for (size_t i = 0; i < columns_.size(); ++i) {
      names.push_back(columns_[i].name);
      rules.push_back(std::string(widths_[i], '-'));
    }
    Line(names);
    Line(rules);
    for (const auto& texts : pending_) Line(texts);
    pending_.clear();
  }
  void Line(const std::vector<std::string>& texts) {
    std::string line;
    for (size_t i = 0; i < texts.size() && i < columns_.size(); ++i) {
      if (i > 0) line += "  ";
      size_t width = DisplayWidth(texts[i]);
      // A row that came after measuring may be wider than its column; the test keeps the unsigned
      // difference from wrapping, and the rest of that line just moves right.
      size_t pad = widths_[i] > width ? widths_[i] - width : 0;
      if (columns_[i].right_align) {
        line += std::string(pad, ' ') + texts[i];
      } else {
        line += texts[i] + std::string(pad, ' ');
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Blanks at the end, from padding or empty last cells, are gone by now.
    out_.Write(line + "\n");
  }

  Stream& out_;
  std::vector<Column> columns_;
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> pending_;
  bool measured_ = false;
  std::vector<Cell> row_;
};

// text as a JSON string's contents, escaped; text is UTF-8.
void AppendJsonEscaped(std::string* out, std::string_view text) {
  // Plain bytes are not copied one at a time: start marks the run not yet copied, which goes out
  // when a byte needs an escape. For a"b the run a is copied, then \" is added, start becomes 2,
  // and the call after the loop copies b.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F && c != '"' && c != '\\') continue;
    out->append(text.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        *out += escape;
      }
    }
  }
  out->append(text.data() + start, text.size() - start);
}

}  // namespace

void RowWriter::Row(const std::vector<Cell>& cells) {
  BeginRow();
  for (const Cell& cell : cells) Value(CellView(cell));
  EndRow();
}

void AppendCsvField(std::string* out, std::string_view text) {
  // Looks for the first byte that calls for quotes. Without one, the text is appended as it is.
  size_t special = 0;
  while (special < text.size()) {
    const char c = text[special];
    // Every byte above ',' (letters, digits, points, signs) needs no quotes.
    if (static_cast<unsigned char>(c) <= ',' &&
        (c == ',' || c == '"' || c == '\r' || c == '\n')) {
      break;
    }
    ++special;
  }
  if (special == text.size()) {
    out->append(text);
    return;
  }
  out->push_back('"');
  size_t start = 0;
  // Each quote is doubled: a"b first gives a" with the run up to and including the quote, then one
  // more quote, then b, in all "a""b" with the outer quotes.
  for (size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"', quote + 1)) {
    out->append(text.data() + start, quote + 1 - start);
    out->push_back('"');
    start = quote + 1;
  }
  out->append(text.data() + start, text.size() - start);
  out->push_back('"');
}

void AppendJsonString(std::string* out, std::string_view text) {
  out->push_back('"');
  // Text that is valid UTF-8 is escaped in place; only other text pays for a converted copy.
  if (IsUtf8(text)) {
    AppendJsonEscaped(out, text);
  } else {
    AppendJsonEscaped(out, ToUtf8(text));
  }
  out->push_back('"');
}

std::string CsvField(const std::string& text) {
  std::string out;
  AppendCsvField(&out, text);
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out;
  AppendJsonString(&out, text);
  return out;
}

std::unique_ptr<RowWriter> MakeRowWriter(const std::string& format,
                                         Stream& out) {
  if (format == "csv") return std::make_unique<CsvWriter>(out);
  if (format == "json") return std::make_unique<JsonWriter>(out);
  if (format == "table") return std::make_unique<AlignedWriter>(out);
  // An unknown name gives null, which the caller has to test; RunList turns it into a usage error.
  return nullptr;
}

// The aligned table marks a deleted record with "*" and leaves live ones blank; the other formats
// get a real boolean, so JSON prints true or false without quotes.
Cell DeletedCell(bool deleted, bool aligned) {
  Cell flag;
  if (aligned) {
    flag.kind = CellKind::kText;
    flag.text = deleted ? "*" : "";
  } else {
    flag.kind = CellKind::kBool;
    flag.flag = deleted;
  }
  return flag;
}

}  // namespace xdb::tool
