// xdb import: records appended from a CSV file whose header row names the
// fields.
#include "tools/xdb/import.h"

#include <cstdio>
#include <memory>

#include "table/table.h"
#include "tools/xdb/code_page.h"
#include "tools/xdb/index_keep.h"
#include "tools/xdb/index_owner.h"
#include "tools/xdb/interrupt.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Appends CSV rows to a table one at a time, so the file is never held whole in memory. RunImport
// turns the header into field indexes; then for each row it blanks the table's record buffer, puts
// the values, appends the record and passes its number to the IndexKeeper. CsvReader splits the
// bytes into rows, working on a view of either the caller's text or the current piece of a file.
// The first row that fails ends the loop, but the keeper and the table are still closed, in that
// order.
constexpr uint32_t kProgressEvery = 1000;
constexpr char kDeletedColumn[] = "_deleted";

// Case and outer spaces do not count, so " yes " is true. Any other text, empty included, means
// not deleted and is no error.
bool IsTrue(const std::string& text) {
  std::string word = Upper(Trim(text));
  return word == "TRUE" || word == "T" || word == "Y" || word == "YES" ||
         word == "1" || word == "*";
}

// The progress line: rewritten in place on a terminal; with --progress
// elsewhere, one line each time.
void Progress(Context& context, bool forced, uint32_t records, bool done) {
  const bool terminal = context.err.Terminal();
  if (!terminal && !forced) return;
  const std::string line =
      "xdb: import: " + std::to_string(records) + (records == 1 ? " record" : " records");
  context.err.Write(terminal ? "\r" + line + (done ? "\n" : "") : line + "\n");
}

// The --delimiter value: one ASCII character other than a double quote or
// a line break, or "\t" or "tab" for a tab.
bool ParseDelimiter(const std::string& text, char* delimiter) {
  if (text == "\\t" || text == "tab") {
    *delimiter = '\t';
    return true;
  }
  if (text.size() != 1) return false;
  const char c = text[0];
  if (c == '"' || c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x80) {
    return false;
  }
  *delimiter = c;
  return true;
}

// Standard input is not closed after the import.
int KeepOpen(std::FILE*) { return 0; }

int RunImport(Context& context, const Args& args) {
  char delimiter = ',';
  if (args.Has("delimiter") && !ParseDelimiter(args.Get("delimiter", ""), &delimiter)) {
    return UsageError(context, "the delimiter is one character other than a double quote "
                               "or a line break (or \\t, tab)");
  }
  // The CSV's own encoding: values and names are converted from it to
  // UTF-8, and then to the table's code page as any text is.
  TextCoding csv_coding;
  if (args.Has("csv-encoding")) {
    const std::string name = args.Get("csv-encoding", "");
    const uint32_t code_page = CodePageOfName(name);
    if (code_page == kCodePageNone) {
      return UsageError(context, "unknown CSV encoding '" + name +
                                     "' (a code page such as 1252, 850 or UTF-8)");
    }
    csv_coding.Set(code_page, CodePageSource::kOption);
  }
  const bool convert = csv_coding.code_page() != kCodePageNone &&
                       csv_coding.code_page() != kCodePageUtf8;
  const bool progress = args.Has("progress");

  // "-" is standard input, which stays open.
  const bool standard_input = args.positional[1] == "-";
  const std::string csv_path = standard_input ? "standard input" : args.positional[1];
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> csv(
      standard_input ? StandardInput() : OpenFile(csv_path, "rb"),
      standard_input ? KeepOpen : std::fclose);
  if (csv == nullptr) return Fail(context, csv_path, "cannot read the file");
  CsvReader reader(csv.get(), delimiter);
  std::vector<std::string> header;
  if (!reader.Next(&header)) {
    // An interrupt while standard input waited for its first line.
    if (Interrupted()) {
      TellInterrupted(context, csv_path + ": imported 0 of the rows");
      return kExitOk;
    }
    if (!reader.error().empty()) {
      return Fail(context, csv_path + ":" + std::to_string(reader.line()),
                  reader.error());
    }
    return kExitOk;  // an empty file: nothing to import
  }
  if (convert) {
    for (std::string& name : header) name = csv_coding.ToTerminal(name);
  }

  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kWrite)) return kExitFailure;
  if (!table.ChooseCodePage(args.Get("encoding", ""))) return kExitUsage;
  IndexKeeper keeper(context, table);
  if (!keeper.Open(args.Has("force"))) {
    table.Close();
    return kExitFailure;
  }
  // Each column's field, or -1 for the deletion flag.
  std::vector<int> targets;
  for (const std::string& name : header) {
    std::string column = Trim(name);
    if (column == kDeletedColumn) {
      targets.push_back(-1);
      continue;
    }
    int f = table.FieldIndex(column);
    if (f < 0) {
      Fail(context, csv_path, "the table has no field named " + column);
      return kExitFailure;
    }
    for (int earlier : targets) {
      if (earlier == f) {
        Fail(context, csv_path,
             "the header names the field " +
                 std::string(table.fields()[static_cast<size_t>(f)].info.name) +
                 " twice");
        return kExitFailure;
      }
    }
    targets.push_back(f);
  }

  uint32_t imported = 0;
  bool ok = true;
  std::vector<std::string> row;
  // Where a value comes from, for the messages of its failures: kept
  // between rows so that building it allocates nothing once it has grown.
  std::string where;
  std::string label;
  bool stopped = false;
  while (true) {
    // Between rows: the row before is written with its keys.
    if (Interrupted()) {
      stopped = true;
      break;
    }
    uint32_t line = reader.line();
    const bool read = reader.Next(&row);
    // An interrupt that came while the row was read (standard input, whose
    // writer it may have stopped mid-row) leaves that row out.
    if (Interrupted()) {
      stopped = true;
      break;
    }
    if (!read) {
      if (!reader.error().empty()) {
        Fail(context, csv_path + ":" + std::to_string(line), reader.error());
        ok = false;
      }
      break;
    }
    where.assign(csv_path);
    where += ':';
    where += std::to_string(line);
    if (row.size() == 1 && row[0].empty() && header.size() > 1) continue;
    if (row.size() != header.size()) {
      Fail(context, where,
           std::to_string(row.size()) + " values where the header has " +
               std::to_string(header.size()));
      ok = false;
      break;
    }
    table.BlankRecord();
    bool deleted = false;
    bool stored = true;
    for (size_t i = 0; i < row.size() && stored; ++i) {
      if (targets[i] < 0) {
        deleted = IsTrue(row[i]);
        continue;
      }
      auto f = static_cast<size_t>(targets[i]);
      if (convert) row[i] = csv_coding.ToTerminal(row[i]);
      label.assign(where);
      label += ": ";
      label += table.fields()[f].info.name;
      stored = table.Put(f, row[i], label, Table::Source::kCsv);
    }
    uint32_t record = 0;
    if (!stored || !table.Append(&record) || !keeper.Add(record)) {
      ok = false;
      break;
    }
    if (deleted && !keeper.Remove(record)) {
      ok = false;
      break;
    }
    if (deleted) {
      StatusCode status = DbfDelete(table.handle(), record);
      if (Report(context, where, status)) {
        ok = false;
        break;
      }
    }
    ++imported;
    if (imported % kProgressEvery == 0) Progress(context, progress, imported, false);
  }
  Progress(context, progress, imported, true);
  if (!ok) {
    context.err.Write("xdb: " + csv_path + ": " + std::to_string(imported) +
                      " records imported before the failure\n");
  }
  if (stopped) {
    TellInterrupted(context, csv_path + ": imported " + Grouped(imported) + " of the rows");
  }
  const bool indexed = keeper.Active();
  const bool index_closed = keeper.Close();
  if (!table.Close()) {
    // The keys of the rows are in the tags, the rows that waited in the
    // record cache may not be in the table.
    if (indexed) {
      context.err.Write("xdb: " + table.path() +
                        ": the tags may hold keys of rows that did not reach the table; "
                        "`xdb check` shows what the index lacks and `xdb reindex` "
                        "rebuilds it\n");
    }
    return kExitFailure;
  }
  if (!index_closed) return kExitFailure;
  return ok ? kExitOk : kExitFailure;
}

}  // namespace

namespace {

// The bytes a file reader takes into view at a time.
constexpr size_t kCsvPiece = 64 * 1024;

}  // namespace

CsvReader::CsvReader(std::string_view text, char delimiter)
    : delimiter_(delimiter), text_(text) {
  // A byte order mark is not part of the first name.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
}

CsvReader::CsvReader(std::FILE* file, char delimiter)
    : file_(file), delimiter_(delimiter) {
  if (Refill() && text_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
}

// Replaces the whole view and restarts at 0, so unread bytes would be lost: call it only when the
// view is used up. Gives false for a text reader, at the end of the file and after a failed read.
bool CsvReader::Refill() {
  if (file_ == nullptr || read_failed_) return false;
  piece_.resize(kCsvPiece);
  size_t got = std::fread(&piece_[0], 1, piece_.size(), file_);
  // No bytes without ferror is a plain end of file. If an error follows some bytes, those bytes
  // are handed out first.
  if (got == 0 && std::ferror(file_) != 0) read_failed_ = true;
  text_ = std::string_view(piece_.data(), got);
  position_ = 0;
  return got > 0;
}

bool CsvReader::Next(std::vector<std::string>* fields) {
  fields->clear();
  error_.clear();
  if (Peek() < 0) {
    if (read_failed_) error_ = "cannot read the file";
    return false;
  }
  std::string field;
  bool quoted = false;
  uint32_t start_line = line_;
  while (Peek() >= 0) {
    if (!quoted) {
      // A run of plain bytes goes over at once.
      size_t end = position_;
      while (end < text_.size() && !EndsUnquotedRun(text_[end])) ++end;
      if (end > position_) {
        field.append(text_.data() + position_, end - position_);
        position_ = end;
        continue;
      }
    }
    char c = text_[position_++];
    if (quoted) {
      if (c == '"') {
        if (Peek() == '"') {
          field += '"';
          ++position_;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n' || (c == '\r' && Peek() != '\n')) {
          ++line_;
        }
        field += c;
      }
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == delimiter_) {
      fields->push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && Peek() == '\n') {
      continue;  // CR LF ends the record at the LF
    } else if (c == '\n' || c == '\r') {  // LF, or CR alone
      ++line_;
      fields->push_back(std::move(field));
      return true;
    } else {
      field += c;
    }
  }
  if (read_failed_) {
    error_ = "cannot read the file";
    fields->clear();
    return false;
  }
  if (quoted) {
    error_ = "a quoted value from line " + std::to_string(start_line) +
             " never ends";
    fields->clear();
    return false;
  }
  fields->push_back(std::move(field));
  return true;
}

const Command& ImportCommand() {
  static const std::string help =
      std::string(
          "Usage: xdb import [OPTION]... TABLE FILE.csv\n"
          "Append one record per row of FILE.csv, or of standard input when\n"
          "FILE.csv is - (RFC 4180: comma-separated, double quotes around\n"
          "values that hold commas, quotes or line breaks; a UTF-8 byte order\n"
          "mark is skipped). The header row names the fields, in any order and\n"
          "regardless of case; fields not named stay blank. A column _deleted\n"
          "(as 'xdb list --format csv' writes it) marks the records whose value\n"
          "is true deleted. Values are read as 'xdb append' reads them, but a\n"
          "value is always its own text: a memo that begins with @ names no\n"
          "file. The import stops at the first row that cannot be stored; the\n"
          "rows before it stay, and the failed row leaves no memo behind. An\n"
          "interrupt (Ctrl-C) stops it between rows: the rows before stay with\n"
          "their keys, it says how many, and the exit status is 130.\n"
          "Progress is shown on standard error when it is a terminal.\n"
          "\nThe table and its memo file are opened for reading and writing,\n"
          "exclusively: no other program may have them open meanwhile.\n\n"
          "Options:\n"
          "  --delimiter C        values are separated by C instead of commas\n"
          "                       (one character; \\t or tab for a tab)\n"
          "  --csv-encoding NAME  the CSV's own encoding (default UTF-8): 1252,\n"
          "                       cp850, ISO-8859-1, ...; --encoding is the table's\n"
          "  --progress           show the progress on standard error even when it\n"
          "                       is no terminal, one line each 1000 records\n") +
      "\n" + kEncodingHelp + kForceIndexHelp;
  static const Command command = {
      "import",
      "append records from a CSV file",
      help.c_str(),
      {{"encoding", true}, {"delimiter", true}, {"csv-encoding", true}, {"progress", false},
       {"force", false}},
      2,
      2,
      RunImport,
  };
  return command;
}

}  // namespace xdb::tool
