// The row writers: CSV with CR LF line ends and quoting as RFC 4180 has it,
// JSON as one array of objects in valid UTF-8, and columns aligned for a
// terminal.
#include "tools/xdb/output.h"

#include <algorithm>
#include <cstdio>

namespace xdb::tool {
namespace {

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

// Appends text to out as one CSV field, in quotes when it needs them.
void AppendCsvField(std::string* out, const std::string& text) {
  const size_t special = text.find_first_of(",\"\r\n");
  if (special == std::string::npos) {
    out->append(text);
    return;
  }
  out->push_back('"');
  size_t start = 0;
  for (size_t quote = text.find('"'); quote != std::string::npos;
       quote = text.find('"', quote + 1)) {
    out->append(text, start, quote + 1 - start);
    out->push_back('"');
    start = quote + 1;
  }
  out->append(text, start, std::string::npos);
  out->push_back('"');
}

class CsvWriter : public RowWriter {
 public:
  explicit CsvWriter(Stream& out) : out_(out) {}
  void Begin(const std::vector<Column>& columns) override {
    line_.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line_ += ',';
      AppendCsvField(&line_, columns[i].name);
    }
    End(line_);
  }
  // Each row is laid out in one kept buffer, without a copy of its texts.
  void Row(const std::vector<Cell>& cells) override {
    line_.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line_ += ',';
      const Cell& cell = cells[i];
      if (cell.kind == CellKind::kBool) {
        line_ += cell.flag ? "true" : "false";
      } else if (cell.kind != CellKind::kNull) {
        AppendCsvField(&line_, cell.text);
      }
    }
    End(line_);
  }
  void End() override {}

 private:
  void End(std::string& line) {
    line += "\r\n";
    out_.Write(line);
  }
  Stream& out_;
  std::string line_;
};

class JsonWriter : public RowWriter {
 public:
  explicit JsonWriter(Stream& out) : out_(out) {}
  void Begin(const std::vector<Column>& columns) override {
    keys_.clear();
    for (const Column& column : columns) {
      keys_.push_back(JsonString(column.name) + ": ");
    }
    out_.Write("[");
  }
  void Row(const std::vector<Cell>& cells) override {
    std::string line = rows_ == 0 ? "\n  {" : ",\n  {";
    for (size_t i = 0; i < cells.size() && i < keys_.size(); ++i) {
      if (i > 0) line += ", ";
      line += keys_[i];
      const Cell& cell = cells[i];
      switch (cell.kind) {
        case CellKind::kNull:
          line += "null";
          break;
        case CellKind::kBool:
          line += cell.flag ? "true" : "false";
          break;
        case CellKind::kNumber:
          line += cell.text;
          break;
        default:
          line += JsonString(cell.text);
          break;
      }
    }
    line += "}";
    out_.Write(line);
    ++rows_;
  }
  void End() override { out_.Write(rows_ == 0 ? "]\n" : "\n]\n"); }

 private:
  Stream& out_;
  std::vector<std::string> keys_;
  size_t rows_ = 0;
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
      cut = text.find_first_not_of("\r\n", end) != std::string::npos;
      text.erase(end);
    }
  }
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (DisplayWidth(text) > limit) {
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
  void Row(const std::vector<Cell>& cells) override {
    std::vector<std::string> texts;
    for (const Cell& cell : cells) texts.push_back(TerminalText(cell));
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
      size_t pad = widths_[i] > width ? widths_[i] - width : 0;
      if (columns_[i].right_align) {
        line += std::string(pad, ' ') + texts[i];
      } else {
        line += texts[i] + std::string(pad, ' ');
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out_.Write(line + "\n");
  }

  Stream& out_;
  std::vector<Column> columns_;
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> pending_;
  bool measured_ = false;
};

}  // namespace

std::string CsvField(const std::string& text) {
  std::string out;
  AppendCsvField(&out, text);
  return out;
}

std::string JsonString(const std::string& text) {
  std::string utf8 = ToUtf8(text);
  std::string out = "\"";
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::unique_ptr<RowWriter> MakeRowWriter(const std::string& format,
                                         Stream& out) {
  if (format == "csv") return std::make_unique<CsvWriter>(out);
  if (format == "json") return std::make_unique<JsonWriter>(out);
  if (format == "table") return std::make_unique<AlignedWriter>(out);
  return nullptr;
}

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
