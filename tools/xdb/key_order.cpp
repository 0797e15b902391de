// xdb tags, xdb walk and xdb seek: a table's tags, its records in a tag's
// key order, and the records a key finds.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/sys.h"
#include "tools/xdb/index_access.h"
#include "tools/xdb/output.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Prints records as list does, with the record number as column _recno
// first and _deleted last.
class RecordPrinter {
 public:
  // Keeps a reference to the table, which must outlive the printer, and takes over the writer.
  // Begin comes first, then Print for each record, then End.
  RecordPrinter(Table& table, std::unique_ptr<RowWriter> writer)
      : table_(table), writer_(std::move(writer)) {}

  void Begin() {
    // The order of these columns is the order in which Print hands over its values: record number,
    // fields, deleted mark. A change to one needs the same change in the other.
    std::vector<Column> columns = {{"_recno", true}};
    for (const Field& field : table_.fields()) {
      // A field counts as numeric by its letter, N or F, or by a type number from 1 to 6.
      const bool numeric = field.type() == 'N' || field.type() == 'F' ||
                           (field.info.type >= 1 && field.info.type <= 6);
      columns.push_back({field.info.name, numeric});
    }
    columns.push_back({"_deleted"});
    writer_->Begin(columns);
  }

  // Each value goes from the record buffer to the writer, as list does.
  bool Print(uint32_t record, bool aligned) {
    bool deleted = false;
    // The record is read before the row begins, so a failed read returns false without leaving
    // half a row in the output.
    if (!table_.Read(record, &deleted)) return false;
    // The text is held in a member, so it stays in place behind the view given to the writer until
    // the next Print replaces it.
    number_ = std::to_string(record);
    writer_->BeginRow();
    writer_->Value(CellView(CellKind::kNumber, number_));
    CellView value;
    for (size_t f = 0; f < table_.fields().size(); ++f) {
      // A field that gives no value becomes an empty cell instead of being skipped, which would
      // shift the later values into the wrong columns.
      if (!table_.View(f, &value)) value = CellView();
      writer_->Value(value);
    }
    // The cell has a name so that the view of it made next still has something to point at when
    // the row ends.
    const Cell mark = DeletedCell(deleted, aligned);
    writer_->Value(CellView(mark));
    writer_->EndRow();
    return true;
  }

  void End() { writer_->End(); }

 private:
  Table& table_;
  std::unique_ptr<RowWriter> writer_;
  std::string number_;
};

// Opens the table and its index file and, when asked, the tag.
bool OpenAll(Context& context, const Args& args, Table* table, Index* index,
             bool tag) {
  // The order matters: the index is found from the path of the opened table, and the tag is looked
  // for in the opened index.
  if (!table->Open(args.positional[0], Table::Access::kRead)) return false;
  if (!table->ChooseCodePage(args.Get("encoding", ""))) return false;
  const Index::Opened opened = index->Open(table->path());
  // Having no index file gets its message here; a failed open returns false below without adding
  // one.
  if (opened == Index::Opened::kNone) {
    Fail(context, table->path(), "the table has no index file (" +
                                     index->path() + ")");
    return false;
  }
  if (opened == Index::Opened::kFailed) return false;
  return !tag || index->OpenTag(args.positional[1]);
}

// ---- xdb tags ----------------------------------------------------------------

int RunTags(Context& context, const Args& args) {
  const std::string format = args.Get("format", "table");
  // csv, which walk and seek accept, is refused here. As just these two names get through, the
  // writer made below is used without a null check.
  if (format != "table" && format != "json") {
    return UsageError(context, "--format is table or json");
  }
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kRead)) return kExitFailure;
  Index index(context);
  const Index::Opened opened = index.Open(table.path());
  if (opened == Index::Opened::kFailed) return kExitFailure;
  // Unlike in OpenAll, a table without an index file is no failure here: the answer goes to the
  // normal output and the exit status is 0 if the table closes well.
  if (opened == Index::Opened::kNone) {
    context.out.Write(table.path() + " has no index file.\n");
    return table.Close() ? kExitOk : kExitFailure;
  }
  std::vector<TagInfo> tags;
  // The result is kept until the end, so that the tags gathered before a failure are still printed
  // while the exit status tells of it.
  const bool ok = index.Tags(&tags);
  auto writer = MakeRowWriter(format, context.out);
  writer->Begin({{"position", true}, {"name"}, {"type"}, {"length", true},
                 {"unique"}, {"descending"}, {"expression"}});
  for (size_t i = 0; i < tags.size(); ++i) {
    const TagInfo& tag = tags[i];
    // JSON gets a real boolean, the aligned table the word yes or no.
    const auto flag = [&format](bool on) {
      Cell cell;
      if (format == "json") {
        cell.kind = CellKind::kBool;
        cell.flag = on;
      } else {
        cell.kind = CellKind::kText;
        cell.text = on ? "yes" : "no";
      }
      return cell;
    };
    // The cells follow the column order given to Begin. Positions count from 1, so the tag at
    // index 0 is shown as 1. The expression is measured with strnlen, which stops at the array's
    // size if no zero byte ends the text.
    writer->Row({{CellKind::kNumber, std::to_string(i + 1)},
                 {CellKind::kText, tag.name},
                 {CellKind::kText, KeyTypeName(tag.key_type)},
                 {CellKind::kNumber, std::to_string(tag.key_length)},
                 flag((tag.options & kMdxUnique) != 0),
                 flag(tag.descending != 0),
                 {CellKind::kText,
                  std::string(tag.expression,
                              strnlen(tag.expression, sizeof(tag.expression)))}});
  }
  writer->End();
  index.Close();
  if (!table.Close()) return kExitFailure;
  // Returns the context's status rather than a plain kExitOk, so that a status set there during
  // the command is not lost.
  return ok ? context.exit_status : kExitFailure;
}

// ---- xdb walk ----------------------------------------------------------------

int RunWalk(Context& context, const Args& args) {
  const std::string format = args.Get("format", "table");
  auto writer = MakeRowWriter(format, context.out);
  // The format, --from and --count are all checked before a file is opened, so a usage error
  // touches no table.
  if (writer == nullptr) {
    return UsageError(context, "--format is table, csv or json");
  }
  int64_t from = 1;
  if (args.Has("from") &&
      (!ParseInteger(args.Get("from", ""), &from) || from < 1)) {
    return UsageError(context, "--from takes an entry number (1 or more)");
  }
  // -1 stands for no limit. It cannot come from the command line, where negative counts are
  // refused; 0 is allowed and prints no entries.
  int64_t count = -1;
  if (args.Has("count") &&
      (!ParseInteger(args.Get("count", ""), &count) || count < 0)) {
    return UsageError(context, "--count takes a number (0 or more)");
  }
  const bool reverse = args.Has("reverse");
  const bool keys = args.Has("keys");

  Table table(context);
  Index index(context);
  if (!OpenAll(context, args, &table, &index, true)) return kExitFailure;
  // The printer owns the writer from here on. With --keys it is still built, but its Begin, Print
  // and End are not called.
  RecordPrinter printer(table, std::move(writer));
  if (!keys) printer.Begin();

  uint8_t key[kMdxKeyBufferSize] = {};
  uint32_t record = 0;
  // The first skip goes to one end of the tag; the skips in the loop then move away from that end.
  // Key and record hold the current entry after each skip that returns kOk.
  StatusCode status = MdxKeySkip(index.tag(), key, &record,
                                 reverse ? kMdxSkipLast : kMdxSkipFirst);
  bool ok = true;
  int64_t position = 0;
  int64_t written = 0;
  // A status that is neither kOk nor a failure, as at the end of the tag, ends the walk quietly; a
  // failure is reported after the loop.
  while (status == kOk) {
    ++position;
    // Positions count along the walk, so --reverse --from 2 starts at the last entry but one. With
    // --from 3 --count 2, entries 1 and 2 are passed over, 3 and 4 are printed, and the loop stops
    // on reaching 5.
    if (count >= 0 && written >= count) break;
    if (position >= from) {
      if (keys) {
        std::string text = index.KeyText(key);
        // Character keys are in the table's code page and are converted for the terminal; the text
        // of other key types is written as KeyText gives it.
        if (index.info().key_type == kKeyCharacter) text = table.coding().ToTerminal(text);
        context.out.Write(std::to_string(record) + "\t" + text + "\n");
      } else if (!printer.Print(record, format == "table")) {
        // The status is still kOk here, so the failure has to be remembered in ok.
        ok = false;
        break;
      }
      ++written;
    }
    status = MdxKeySkip(index.tag(), key, &record,
                        reverse ? kMdxSkipPrevious : kMdxSkipNext);
  }
  // Entries already printed stay. The output is still ended and the files closed below, and the
  // exit status becomes a failure.
  if (IsFailure(status)) {
    Report(context, index.path() + ": tag " + args.positional[1], status);
    ok = false;
  }
  // Clears the status that the last skip may have left behind before the output is ended and the
  // files are closed.
  SysStatusSet(kOk);
  if (!keys) printer.End();
  index.Close();
  if (!table.Close()) return kExitFailure;
  return ok ? kExitOk : kExitFailure;
}

// ---- xdb seek ----------------------------------------------------------------

struct SeekMode {
  const char* name;
  int32_t mode;
};
// RunSeek uses mode 0 to mean that no name matched, so an entry whose constant is 0 would be
// refused as unknown.
constexpr SeekMode kSeekModes[] = {
    {"eq", kMdxSeekEqualOrBefore},      {"ge", kMdxSeekGreaterOrEqual},
    {"gt", kMdxSeekGreater},            {"le", kMdxSeekLessOrEqual},
    {"lt", kMdxSeekLess},
};

// Turns VALUE into a search key, collects the matching record numbers through the tag, and then
// prints those records. Exits with 1 when nothing is found, as for a failure.
int RunSeek(Context& context, const Args& args) {
  const std::string format = args.Get("format", "table");
  auto writer = MakeRowWriter(format, context.out);
  if (writer == nullptr) {
    return UsageError(context, "--format is table, csv or json");
  }
  const std::string mode_name = args.Get("mode", "eq");
  int32_t mode = 0;
  for (const SeekMode& m : kSeekModes) {
    if (mode_name == m.name) mode = m.mode;
  }
  if (mode == 0) return UsageError(context, "--mode is eq, ge, gt, le or lt");

  Table table(context);
  Index index(context);
  if (!OpenAll(context, args, &table, &index, true)) return kExitFailure;
  const std::string& value = args.positional[2];
  // Just character values are converted to the table's code page; numbers and dates reach
  // SearchKey as they were typed.
  std::string stored = value;
  std::string problem;
  if (index.info().key_type == kKeyCharacter &&
      !table.coding().ToStored(value, &stored, &problem)) {
    index.Close();
    table.Close();
    return UsageError(context, "'" + value + "': " + problem);
  }
  // Only eq takes a text as a prefix; the other modes compare it as a
  // whole key (ge would find the same either way).
  const bool prefix = mode == kMdxSeekEqualOrBefore;
  std::vector<uint8_t> search;
  int16_t length = 0;
  // The second argument asks for a whole key in every mode but eq. The length set here limits the
  // comparison in equal, which is how a shorter text can match as a prefix.
  if (!index.SearchKey(stored, !prefix, &search, &length)) {
    index.Close();
    table.Close();
    return UsageError(context, "'" + value + "' is no key of tag " +
                                   args.positional[1] + " (" +
                                   KeyTypeName(index.info().key_type) + ")");
  }
  // The records found, then printed, so that nothing but the message shows
  // when there are none.
  std::vector<uint32_t> found;
  // The seek and each step to the next entry write into key, so it is a copy; search has to stay
  // unchanged for the comparisons.
  std::vector<uint8_t> key = search;
  uint32_t record = 0;
  StatusCode status = MdxKeySeek(index.tag(), key.data(), &record, mode);
  const auto type = static_cast<int16_t>(index.info().key_type);
  auto equal = [&]() {
    return MdxKeyCompare(search.data(), key.data(), type, length) == 0;
  };
  // The first entry is compared too, because the seek may stop on one that does not match. The
  // entries are in key order, so the first unequal key ends the run of matches.
  if (prefix) {
    // Every entry with the key (a prefix of character keys), in tag order.
    while (status == kOk && equal()) {
      found.push_back(record);
      status = MdxKeyNext(index.tag(), key.data(), &record);
    }
  } else if (status == kOk) {
    found.push_back(record);
  }
  bool ok = true;
  if (IsFailure(status)) {
    Report(context, index.path() + ": tag " + args.positional[1], status);
    ok = false;
  }
  SysStatusSet(kOk);
  // The printer is built only when there are records, so an empty result writes no column heads or
  // brackets to the output.
  if (!found.empty()) {
    RecordPrinter printer(table, std::move(writer));
    printer.Begin();
    for (uint32_t n : found) {
      if (!printer.Print(n, format == "table")) {
        ok = false;
        break;
      }
    }
    printer.End();
  }
  index.Close();
  // This comes before the message below, so a failed search or close is not also reported as
  // finding no record.
  if (!table.Close() || !ok) return kExitFailure;
  if (found.empty()) {
    context.err.Write("xdb: no record found for '" + value + "' in tag " +
                      args.positional[1] + "\n");
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

// The command is built at the first call and lives as long as the program, so the reference stays
// valid.
const Command& TagsCommand() {
  static const Command command = {
      "tags",
      "list the tags of a table's index file",
      "Usage: xdb tags [--format table|json] TABLE\n"
      "List the tags of the table's index file (the .mdx file beside it):\n"
      "position, name, key type (C, N, D, L or a binary type number), key\n"
      "length, unique, descending and key expression.\n\n"
      "Options:\n"
      "  --format table|json   aligned columns (default) or JSON\n"
      "\nFiles are opened for reading only, shared with other programs.\n",
      {{"format", true}},
      1,
      1,
      RunTags,
  };
  return command;
}

const Command& WalkCommand() {
  // Static because the command keeps just the pointer from c_str(). It must be built before the
  // command and not be changed afterwards.
  static const std::string help =
      std::string(
      "Usage: xdb walk [OPTION]... TABLE TAG\n"
      "Print the table's records in the order of the tag, first to last, as\n"
      "list prints them, with the record number as column _recno. Every\n"
      "entry of the tag is shown, also entries of deleted records.\n\n"
      "Options:\n"
      "  --reverse                 last to first\n"
      "  --keys                    one line per entry instead: the record\n"
      "                            number, a tab and the key as text\n"
      "                            (dates YYYY-MM-DD, empty for an empty date)\n"
      "  --format table|csv|json   as list (default table)\n"
      "  --from N                  start at the Nth entry of the walk\n"
      "  --count K                 print at most K entries\n"
      "\nFiles are opened for reading only, shared with other programs.\n") +
      "\n" + kEncodingHelp;
  // The flag beside each option tells whether it takes a value: --reverse and --keys stand alone,
  // the others are followed by one.
  static const Command command = {
      "walk",
      "print records in a tag's key order",
      help.c_str(),
      {{"reverse", false}, {"keys", false}, {"format", true}, {"from", true},
       {"count", true}, {"encoding", true}},
      2,
      2,
      RunWalk,
  };
  return command;
}

const Command& SeekCommand() {
  static const std::string help =
      std::string(
      "Usage: xdb seek [OPTION]... TABLE TAG VALUE\n"
      "Print the records that the tag finds for VALUE: a text for character\n"
      "tags, a number for numeric tags, a date as YYYY-MM-DD or YYYYMMDD for\n"
      "date tags.\n\n"
      "Options:\n"
      "  --mode eq|ge|gt|le|lt     eq (default): every record whose key\n"
      "                            equals VALUE, in tag order (a shorter text\n"
      "                            matches as a prefix in character tags);\n"
      "                            ge, gt, le, lt: the one record at the least\n"
      "                            key not less than, the least key greater\n"
      "                            than, the greatest key not greater than,\n"
      "                            the greatest key less than VALUE, a text\n"
      "                            taken as the whole key (padded with blanks)\n"
      "  --format table|csv|json   as list (default table)\n"
      "\nExit status: 0 when a record was found, 1 when none, 2 for usage\n"
      "errors. Files are opened for reading only, shared.\n") +
      "\n" + kEncodingHelp;
  // The two counts fix the arguments at three, which RunSeek relies on: it reads positions 0 to 2
  // without checking how many there are.
  static const Command command = {
      "seek",
      "find records by a tag's key",
      help.c_str(),
      {{"mode", true}, {"format", true}, {"encoding", true}},
      3,
      3,
      RunSeek,
  };
  return command;
}

}  // namespace xdb::tool
