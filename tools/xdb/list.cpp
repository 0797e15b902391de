// xdb list: a table's records in record order, as an aligned table, CSV or
// JSON.
#include "tools/xdb/output.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Streams a table's records to a RowWriter, holding no more than the record at hand itself.
// RunList settles format, deleted mode, start and count before it opens the table, so a bad option
// costs no file access; the encoding is checked after the open. The writer then needs a fixed
// order of calls: Begin with the columns, BeginRow, one Value per column and EndRow for each
// record, and End last. ListCommand ties the option names and the help text to RunList.
enum class DeletedRecords { kShow, kHide, kOnly };

int RunList(Context& context, const Args& args) {
  std::string format = args.Get("format", "table");
  auto writer = MakeRowWriter(format, context.out);
  if (writer == nullptr) {
    return UsageError(context, "--format is table, csv or json");
  }
  std::string deleted_option = args.Get("deleted", "show");
  DeletedRecords deleted_mode = DeletedRecords::kShow;
  if (deleted_option == "hide") {
    deleted_mode = DeletedRecords::kHide;
  } else if (deleted_option == "only") {
    deleted_mode = DeletedRecords::kOnly;
  } else if (deleted_option != "show") {
    return UsageError(context, "--deleted is show, hide or only");
  }
  uint32_t from = 1;
  if (args.Has("from") && !ParseRecordNumber(args.Get("from", ""), &from)) {
    return UsageError(context, "--from takes a record number (1 or more)");
  }
  // -1 stands for no limit; a count given by the user is never negative, so --count 0 prints the
  // columns and no records.
  int64_t count = -1;
  if (args.Has("count") &&
      (!ParseInteger(args.Get("count", ""), &count) || count < 0)) {
    return UsageError(context, "--count takes a number (0 or more)");
  }

  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kRead)) return kExitFailure;
  if (!table.ChooseCodePage(args.Get("encoding", ""))) return kExitUsage;
  table.SetStrict(args.Has("strict"));
  const std::vector<Field>& fields = table.fields();
  bool show_flag = deleted_mode != DeletedRecords::kHide;
  // Only the aligned table gets the "#" column of record numbers. The Value calls in the loop must
  // follow the same two conditions, aligned and show_flag, or values land under the wrong column.
  bool aligned = format == "table";
  std::vector<Column> columns;
  if (aligned) columns.push_back({"#", true});
  for (const Field& field : fields) {
    // Picks the columns to be right-aligned; the CSV and JSON writers use the name alone.
    bool numeric = field.type() == 'N' || field.type() == 'F' ||
                   (field.info.type >= 1 && field.info.type <= 6);
    columns.push_back({field.info.name, numeric});
  }
  if (show_flag) columns.push_back({"_deleted"});
  writer->Begin(columns);

  uint32_t records = table.RecordCount();
  int64_t written = 0;
  bool ok = true;
  // Each value goes from the record buffer to the writer without a cell of
  // its own; the record number's text is kept here.
  std::string number;
  CellView value;
  const Cell deleted_mark = DeletedCell(true, aligned);
  const Cell live_mark = DeletedCell(false, aligned);
  // n >= from ends the loop when n wraps: with 4294967295 records, ++n after the last one gives 0,
  // which is still <= records. A start past the last record, such as --from 5 in a table of 3,
  // lists nothing and is no error.
  for (uint32_t n = from; n <= records && n >= from; ++n) {
    // The limit counts records printed, not records read: with --deleted hide --count 2 and record
    // 1 deleted, records 2 and 3 are printed.
    if (count >= 0 && written >= count) break;
    // Output that cannot be written ends the listing (told at the end).
    if (context.out.Failed()) break;
    bool deleted = false;
    // A record that cannot be read ends the loop but not the function: End still runs, so a JSON
    // array is closed and the rows held back by the aligned writer still appear.
    if (!table.Read(n, &deleted)) {
      ok = false;
      break;
    }
    if ((deleted_mode == DeletedRecords::kHide && deleted) ||
        (deleted_mode == DeletedRecords::kOnly && !deleted)) {
      continue;
    }
    writer->BeginRow();
    if (aligned) {
      number = std::to_string(n);
      writer->Value(CellView(CellKind::kNumber, number));
    }
    for (size_t f = 0; f < fields.size(); ++f) {
      // A value that cannot be read is reported and shown as null; the
      // rest of the table still lists.
      if (!table.View(f, &value)) value = CellView();
      writer->Value(value);
    }
    if (show_flag) writer->Value(CellView(deleted ? deleted_mark : live_mark));
    writer->EndRow();
    ++written;
  }
  writer->End();
  // Close comes before the look at ok, so the table is closed on both outcomes, and a failing
  // Close fails the command even when all rows were printed.
  if (!table.Close()) return kExitFailure;
  return ok ? kExitOk : kExitFailure;
}

}  // namespace

const Command& ListCommand() {
  static const std::string help =
      std::string(
          "Usage: xdb list [OPTION]... TABLE\n"
          "Print the table's records in record order.\n\n"
          "Options:\n"
          "  --format table|csv|json   aligned columns (default), CSV (RFC 4180,\n"
          "                            with a header row) or one JSON array of\n"
          "                            objects\n"
          "  --deleted show|hide|only  which records to print (default show);\n"
          "                            when shown, the column _deleted tells them\n"
          "  --from N                  start at record N\n"
          "  --count K                 print at most K records\n"
          "  --strict                  name every stored value that is no value\n"
          "                            of its field's type, and fail\n\n"
          "Numbers print as numbers, dates as YYYY-MM-DD (null in JSON when\n"
          "blank), logicals as true or false (null when blank), memos as text;\n"
          "the aligned table shows the first line of a memo. A stored value\n"
          "that is no value of its type (a number of \"********\", a date of\n"
          "\"00000000\") is null, with one warning per field.\n"
          "\nThe table and its memo file are opened for reading only, shared\n"
          "with other programs, so that read-only files can be read.\n") +
      "\n" + kEncodingHelp;
  // command keeps the pointer from help.c_str(), so help is static too and is built first. In the
  // option list, true marks an option that takes a value; strict is a mere switch, which RunList
  // asks for with Has.
  static const Command command = {
      "list",
      "print records",
      help.c_str(),
      {{"format", true},
       {"deleted", true},
       {"from", true},
       {"count", true},
       {"strict", false},
       {"encoding", true}},
      1,
      1,
      RunList,
  };
  return command;
}

}  // namespace xdb::tool
