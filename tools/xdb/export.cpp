// xdb export: a table's records written into a new SQLite database, one
// column per field, with an index for each tag that names plain columns.
// The database is written beside its final name and takes that name only
// when it is whole.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "table/table.h"
#include "tools/xdb/export_index.h"
#include "tools/xdb/interrupt.h"
#include "tools/xdb/sqlite_writer.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Records whose number divides by this show progress: a table of 2500 shows 1000, 2000 and then
// the closing line with 2500.
constexpr uint32_t kProgressEvery = 1000;
constexpr char kDeletedColumn[] = "_deleted";
// Added to the whole output name, so people.sqlite is written as people.sqlite.partial in the same
// directory.
constexpr char kPartialSuffix[] = ".partial";

// How a field's values are stored: the column's declared type.
enum class ColumnKind { kText, kInteger, kReal, kBlob };

// The letter types are settled first, then the binary types by their type byte. Table::Value
// splits the types the same way, so a type added there needs its column kind here.
ColumnKind KindOf(const Field& field) {
  switch (field.type()) {
    case 'C':
    case 'D':
    case 'M':
      return ColumnKind::kText;
    case 'N':
    case 'F':
      // N:5 gives INTEGER and N:8:2 gives REAL. This is the column's type; Bind still looks at
      // each value.
      return field.info.decimals == 0 ? ColumnKind::kInteger
                                      : ColumnKind::kReal;
    case 'L':
      return ColumnKind::kInteger;
    case 'B':
    case 'G':
      return ColumnKind::kBlob;
    default:
      break;
  }
  switch (static_cast<uint8_t>(field.info.type)) {
    case kTypeBinaryDouble:
    case kTypeBinaryFloat:
      return ColumnKind::kReal;
    case kTypeBinaryU32:
    case kTypeBinaryI32:
    case kTypeBinaryU16:
    case kTypeBinaryI16:
      return ColumnKind::kInteger;
    default:
      return ColumnKind::kText;  // shown as its stored bytes in hexadecimal
  }
}

const char* DeclaredType(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kInteger:
      return "INTEGER";
    case ColumnKind::kReal:
      return "REAL";
    case ColumnKind::kBlob:
      return "BLOB";
    case ColumnKind::kText:
      break;
  }
  return "TEXT";
}

// The table's file name without its directory and extension.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Just the last extension goes: a.b.dbf gives a.b. A name whose one dot comes first, such as
  // .dbf, is kept whole, as it would otherwise become empty.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The cell's kind leads; the column's kind just settles integer or real for a number, and blob or
// text for bytes. Columns count from 0.
bool Bind(SqliteWriter& db, int column, ColumnKind kind, const Cell& cell) {
  switch (cell.kind) {
    case CellKind::kNull:
      return db.BindNull(column);
    case CellKind::kBool:
      return db.BindInteger(column, cell.flag ? 1 : 0);
    case CellKind::kDate:
      return db.BindText(column, cell.text);
    case CellKind::kNumber: {
      int64_t integer = 0;
      // A number that ParseInteger does not take goes in as a double even in an INTEGER column, so
      // one odd value does not stop the export.
      if (kind == ColumnKind::kInteger && ParseInteger(cell.text, &integer)) {
        return db.BindInteger(column, integer);
      }
      return db.BindReal(column, std::strtod(cell.text.c_str(), nullptr));
    }
    case CellKind::kText:
      break;
  }
  // A blob keeps its bytes; text (also a stored value that is no value of
  // its type) goes in as UTF-8: converted from the table's code page, and
  // any bytes that are still not UTF-8 read as Latin-1.
  if (kind == ColumnKind::kBlob) return db.BindBlob(column, cell.text);
  return db.BindText(column, ToUtf8(cell.text));
}

void Progress(Context& context, uint32_t done, uint32_t total, bool last) {
  if (!context.err.Terminal()) return;
  // The carriage return moves back to the start of the line, so each count overwrites the one
  // before; the newline comes with the last.
  context.err.Write("\rxdb: export: " + std::to_string(done) + " of " +
                    std::to_string(total) + " records" + (last ? "\n" : ""));
}

// The database while the export writes it, under OUT.partial: every way out
// but a whole export (a failure, an interrupt, an early return) removes it
// here, and only Keep gives it its final name.
class PartialDatabase {
 public:
  PartialDatabase(Context& context, std::string path)
      : context_(context), path_(std::move(path)) {}
  ~PartialDatabase() { Remove(); }
  PartialDatabase(const PartialDatabase&) = delete;
  PartialDatabase& operator=(const PartialDatabase&) = delete;

  const std::string& path() const { return path_; }
  // Gives the whole database the name out_path; false (reported, the
  // partial file removed) when it cannot.
  bool Keep(const std::string& out_path) {
    if (!RenameFile(path_, out_path)) {
      Remove();
      return Fail(context_, out_path, "cannot give the database this name") && false;
    }
    kept_ = true;
    return true;
  }
  // Removes the partial file, if there is one; says so when it cannot.
  void Remove() {
    if (kept_ || FileSize(path_) < 0 || RemoveFile(path_)) return;
    context_.err.Write("xdb: warning: " + path_ +
                       ": cannot remove the unfinished database; remove it by hand\n");
  }

 private:
  Context& context_;
  std::string path_;
  bool kept_ = false;
};

// RunExport fills this in before anything is written. The path is the partial name, not the one
// the user gave.
struct ExportPlan {
  std::string path;   // where the database is written
  std::string table;  // the SQL table's name
  bool deleted;       // deleted records too, with their flag
};

// Writes the whole database at plan.path; false (reported) on any failure.
bool WriteDatabase(Context& context, Table& table, const ExportPlan& plan) {
  const std::vector<Field>& fields = table.fields();
  std::vector<ColumnKind> kinds;
  std::string columns;
  std::string parameters;
  for (const Field& field : fields) {
    kinds.push_back(KindOf(field));
    if (!columns.empty()) columns += ", ";
    columns += SqliteWriter::Quote(field.info.name) + " " +
               DeclaredType(kinds.back());
    parameters += parameters.empty() ? "?" : ", ?";
  }
  if (plan.deleted) {
    if (!columns.empty()) columns += ", ";
    columns += SqliteWriter::Quote(kDeletedColumn) + " INTEGER";
    parameters += parameters.empty() ? "?" : ", ?";
  }
  if (columns.empty()) {
    Fail(context, table.path(), "the table has no fields to export");
    return false;
  }

  SqliteWriter db;
  std::string quoted = SqliteWriter::Quote(plan.table);
  if (!db.Create(plan.path) ||
      !db.Execute("CREATE TABLE " + quoted + " (" + columns + ")") ||
      !db.Prepare("INSERT INTO " + quoted + " VALUES (" + parameters + ")")) {
    Fail(context, plan.path, db.error());
    return false;
  }

  uint32_t records = table.RecordCount();
  Cell cell;
  for (uint32_t n = 1; n <= records && n != 0; ++n) {
    if (Interrupted()) {
      TellInterrupted(context, plan.path + ": the export is given up at record " +
                                   Grouped(n) + " of " + Grouped(records) +
                                   "; no database is left behind");
      return false;
    }
    if (n % kProgressEvery == 0) Progress(context, n, records, false);
    bool deleted = false;
    if (!table.Read(n, &deleted)) return false;
    if (deleted && !plan.deleted) continue;
    for (size_t f = 0; f < fields.size(); ++f) {
      if (!table.Value(f, &cell)) return false;
      if (!Bind(db, static_cast<int>(f), kinds[f], cell)) {
        Fail(context, plan.path, db.error());
        return false;
      }
    }
    if (plan.deleted &&
        !db.BindInteger(static_cast<int>(fields.size()), deleted ? 1 : 0)) {
      Fail(context, plan.path, db.error());
      return false;
    }
    if (!db.Insert()) {
      Fail(context, plan.path + ": record " + std::to_string(n), db.error());
      return false;
    }
  }
  Progress(context, records, records, true);

  if (!ExportIndexes(context, table, plan.table, db)) return false;
  if (!db.Finish()) {
    Fail(context, plan.path, db.error());
    return false;
  }
  return true;
}

int RunExport(Context& context, const Args& args) {
  const std::string& out_path = args.positional[1];
  ExportPlan plan{out_path + kPartialSuffix, args.Get("table", ""),
                  args.Has("deleted")};
  if (args.Has("table") && plan.table.empty()) {
    return UsageError(context, "--table needs a name");
  }
  if (!SqliteWriter::Available()) {
    return Fail(context, "export",
                "not available: this build of xdb has no SQLite");
  }
  if (FileSize(out_path) >= 0) {
    return Fail(context, out_path,
                "exists already; the export writes a new database");
  }
  PartialDatabase partial(context, plan.path);
  if (FileSize(plan.path) >= 0) {
    // Only a whole database takes its name: this one was left unfinished
    // by an export that was killed.
    context.err.Write("xdb: note: " + plan.path +
                      ": an unfinished database left by an export that was stopped; "
                      "written anew\n");
    partial.Remove();
  }

  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kRead)) {
    return kExitFailure;
  }
  // Texts go into the database as UTF-8, from the code page the table
  // names (ISO-8859-1 when it names none).
  table.ChooseCodePage("");
  if (plan.table.empty()) plan.table = BaseName(table.path());
  bool written = WriteDatabase(context, table, plan);
  bool closed = table.Close();
  if (!written || !closed) return kExitFailure;  // the partial file goes
  return partial.Keep(out_path) ? kExitOk : kExitFailure;
}

}  // namespace

const Command& ExportCommand() {
  static const Command command = {
      "export",
      "write a table into a new SQLite database",
      "Usage: xdb export [OPTION]... TABLE OUT.sqlite\n"
      "Write the table's records into a new SQLite database OUT.sqlite, as\n"
      "one SQL table whose columns are named as the fields: C as TEXT, N and\n"
      "F as REAL (INTEGER when the field has no decimals), D as TEXT\n"
      "YYYY-MM-DD (NULL when blank), L as INTEGER 0 or 1 (NULL when blank),\n"
      "M as TEXT (UTF-8, from the code page the table's header or .cpg file\n"
      "names, else from ISO-8859-1), B and G as BLOB; a stored value that\n"
      "is no value of its type is NULL, with a warning. Deleted records are\n"
      "left out. Each tag of\n"
      "the index file whose expression is a field or a sum of character\n"
      "fields becomes an index on those columns; the other tags are named\n"
      "as skipped.\n"
      "OUT.sqlite must not exist. The database is written as OUT.sqlite.partial\n"
      "and renamed once whole: when the export fails or is interrupted\n"
      "(Ctrl-C, exit status 130) nothing is left behind, and a .partial file\n"
      "that a killed export left is written anew. Progress is shown on\n"
      "standard error when it is a terminal.\n\n"
      "Options:\n"
      "  --table NAME   the SQL table's name (default: the table's file name\n"
      "                 without directory and extension)\n"
      "  --deleted      export deleted records too, with a column _deleted\n"
      "                 (1 for a deleted record, else 0)\n",
      {{"table", true}, {"deleted", false}},
      2,
      2,
      RunExport,
  };
  return command;
}

}  // namespace xdb::tool
