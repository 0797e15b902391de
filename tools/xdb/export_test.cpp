// xdb export: columns and values of each field type read back through
// SQLite, deleted records, the table's name, no database left behind by a
// failure, progress, and which tag expressions become indexes.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/table_fixture.h"
#include "platform/fault_platform.h"
#include "tools/xdb/export_index.h"
#include "tools/xdb/sqlite_writer.h"
#include "tools/xdb/tool_fixture.h"

#if XDB_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace xdb::tool::testing {
namespace {

using xdb::testing::DbfField;
using xdb::testing::FileExists;

#if XDB_HAVE_SQLITE

// The rows of a query, each as its values joined by '|' (NULL as "~").
std::string Query(const std::string& path, const std::string& sql) {
  // Starts null so that the handle passed to sqlite3_close below is valid even if the open set
  // none; closing null does nothing.
  sqlite3* db = nullptr;
  std::string rows;
  // Read-only without the create flag: a database that the export failed to write gives the
  // "cannot open" text instead of a new, empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must be closed all the
    // same.
    sqlite3_close(db);
    return "cannot open " + path;
  }
  char* message = nullptr;
  // A lambda without captures converts to the plain C callback sqlite3_exec wants, so the result
  // string travels through the void pointer.
  auto row = [](void* out, int count, char** values, char**) {
    std::string& text = *static_cast<std::string*>(out);
    for (int i = 0; i < count; ++i) {
      // Values arrive as C strings and would end at a zero byte, so blobs are better asked for
      // through hex().
      text += (i > 0 ? "|" : "") + std::string(values[i] ? values[i] : "~");
    }
    text += "\n";
    // Anything but 0 would make sqlite3_exec stop with an error.
    return 0;
  };
  if (sqlite3_exec(db, sql.c_str(), row, &rows, &message) != SQLITE_OK) {
    // An error replaces the rows gathered so far, so a query that fails halfway cannot pass for a
    // short result.
    rows = "error: " + std::string(message ? message : "?");
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return rows;
}

// Each test starts from one table with three records: Ann with every field filled, Björk with
// several left blank, and Gone, marked as deleted. out_ is only a name here; the export must
// create it.
class ExportTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("people.dbf");
    out_ = Path("people.sqlite");
    Ok({"create", table_, "NAME:C:10", "AMOUNT:N:8:2", "QTY:N:5", "HIRED:D",
        "ACTIVE:L", "NOTES:M", "DATA:B"});
    // The doubled "@" is stored as a single one: DATA becomes the two bytes 40 01, which the
    // export test reads back as hex 4001.
    Ok({"append", table_, "NAME=Ann", "AMOUNT=12.5", "QTY=3",
        "HIRED=2024-03-01", "ACTIVE=true", "NOTES=two\r\nlines",
        "DATA=@@\x01"});
    // No code page recorded: stored as ISO-8859-1 (0xF6).
    Ok({"append", table_, "NAME=B\xC3\xB6rk", "QTY=-7", "ACTIVE=N"});
    Ok({"append", table_, "NAME=Gone"});
    // The record is only marked: it still counts in the progress line, and --deleted brings it
    // back.
    Ok({"delete", table_, "3"});
  }
  std::string table_;
  std::string out_;
};

TEST_F(ExportTest, WritesEachTypeAsItsColumnType) {
  Ok({"export", table_, out_});
  // The table is the only row of sqlite_master because it has no index file yet. Decimals decide
  // the numeric type: AMOUNT with two gives REAL, QTY with none gives INTEGER.
  EXPECT_EQ(Query(out_, "SELECT sql FROM sqlite_master"),
            "CREATE TABLE \"people\" (\"NAME\" TEXT, \"AMOUNT\" REAL, \"QTY\" "
            "INTEGER, \"HIRED\" TEXT, \"ACTIVE\" INTEGER, \"NOTES\" TEXT, "
            "\"DATA\" BLOB)\n");
  // Deleted records are left out; blank dates, numbers and logicals are
  // NULL; texts are read as ISO-8859-1, the table recording no code page.
  EXPECT_EQ(Query(out_,
                  "SELECT NAME, AMOUNT, typeof(AMOUNT), QTY, typeof(QTY), "
                  "HIRED, ACTIVE, NOTES, hex(DATA), typeof(DATA) FROM people"),
            "Ann|12.5|real|3|integer|2024-03-01|1|two\r\nlines|4001|blob\n"
            "B\xC3\xB6rk|~|null|-7|integer|~|0|||blob\n");
  EXPECT_FALSE(FileExists(out_ + ".partial"));
}

TEST_F(ExportTest, DeletedRecordsOnRequestWithTheirFlag) {
  Ok({"export", "--deleted", "--table", "staff \"x\"", table_, out_});
  // The table name holds quotes itself, so SQL needs them doubled inside the quoted name. The flag
  // column is 0 for the live records and 1 for Gone.
  EXPECT_EQ(Query(out_, "SELECT NAME, _deleted FROM \"staff \"\"x\"\"\""),
            "Ann|0\nB\xC3\xB6rk|0\nGone|1\n");
}

// A stored text that is no number or no date is null, as list shows it,
// with a warning that names it.
TEST_F(ExportTest, StoredTextThatIsNoValueIsNull) {
  std::string odd = Path("odd.dbf");
  // The record is written to the file directly, so the odd texts do not have to get past the
  // tool's own commands. The number is stored right-aligned in its six places, hence the three
  // blanks in the expected warning.
  xdb::testing::WriteDbf(odd, {{"N", 'N', 6, 0}, {"D", 'D', 8}},
                         {xdb::testing::DbfRecord(
                             {{"N", 'N', 6, 0}, {"D", 'D', 8}},
                             {"12x", "2024ab01"})});
  RunResult result = RunTool({"export", odd, out_});
  EXPECT_EQ(result.status, kExitOk);
  EXPECT_NE(result.err.find("N: \"   12x\" is not a number"), std::string::npos);
  EXPECT_NE(result.err.find("D: \"2024ab01\" is not a date"), std::string::npos);
  EXPECT_EQ(Query(out_, "SELECT N, typeof(N), D, typeof(D) FROM odd"),
            "~|null|~|null\n");
}

TEST_F(ExportTest, RefusesAnExistingDatabaseAndLeavesNothingOnFailure) {
  // The four bytes are no database at all; their count afterwards shows that the refused export
  // did not touch the file.
  xdb::testing::WriteFileBytes(out_, {'k', 'e', 'e', 'p'});
  RunResult exists = RunTool({"export", table_, out_});
  EXPECT_EQ(exists.status, kExitFailure);
  EXPECT_EQ(exists.err, "xdb: " + out_ +
                            ": exists already; the export writes a new "
                            "database\n");
  EXPECT_EQ(xdb::testing::ReadFileBytes(out_).size(), 4u);

  // A memo cut off after the first record's: the second cannot be read.
  std::string memo = Path("people.dbt");
  Ok({"update", table_, "2", "NOTES=" + std::string(700, 'n')});
  std::vector<uint8_t> bytes = xdb::testing::ReadFileBytes(memo);
  bytes.resize(1024);
  xdb::testing::WriteFileBytes(memo, bytes);
  // A new name, since out_ exists by now and would be refused before the memo is reached.
  std::string fresh = Path("fresh.sqlite");
  RunResult failed = RunTool({"export", table_, fresh});
  EXPECT_EQ(failed.status, kExitFailure);
  EXPECT_NE(failed.err.find("people.dbt: block"), std::string::npos)
      << failed.err;
  EXPECT_FALSE(FileExists(fresh));
  EXPECT_FALSE(FileExists(fresh + ".partial"));

  EXPECT_EQ(RunTool({"export", Path("none.dbf"), fresh}).status,
            kExitFailure);
  EXPECT_FALSE(FileExists(fresh + ".partial"));
  // An empty table name is an error in the command line, so it has its own exit status rather than
  // that of a failed export.
  EXPECT_EQ(RunTool({"export", "--table=", table_, fresh}).status, kExitUsage);
}

// Whatever stops an export (a refused platform call, an interrupt at any
// file call), it leaves no OUT.partial: either the whole database under its
// name, or nothing.
TEST_F(ExportTest, AStoppedOrFailedExportLeavesNoPartialFile) {
  // With an index in place, the calls that read the index file are among those stopped below.
  Ok({"index", "create", table_, "NAME", "NAME"});
  // Twenty more records make 23, of which one is deleted, so a whole database holds 22 rows.
  for (int i = 0; i < 20; ++i) Ok({"append", table_, "NAME=n" + std::to_string(i), "NOTES=memo"});
  for (const bool interrupt : {false, true}) {
    bool stopped_early = false;
    // The loop has no upper bound: each round stops the export one call later, until n lies past
    // the last call and the run finishes undisturbed.
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE((interrupt ? "interrupt at call " : "refused call ") + std::to_string(n));
      FaultPlatform platform;
      RunResult result;
      {
        // Limited to the export itself, so the checks that follow do not meet the injected fault.
        ScopedPlatform scoped(&platform);
        if (interrupt) {
          platform.InterruptAt(n);
        } else {
          platform.FailAtAny(n);
        }
        result = RunTool({"export", table_, out_});
      }
      EXPECT_FALSE(FileExists(out_ + ".partial")) << result.err;
      // Tells whether the fault was reached at all; if not, this run was an ordinary one and must
      // succeed.
      const bool happened = interrupt ? platform.InterruptsMade() > 0 : platform.Injected() > 0;
      if (!happened) {
        EXPECT_EQ(result.status, kExitOk) << result.err;
        EXPECT_TRUE(FileExists(out_));
        // The second sweep needs the name free, as an existing database is refused.
        std::remove(out_.c_str());
        break;
      }
      // A refused call need not stop the export: if the database is there, it must be complete and
      // the status must be that of success, or 130 after an interrupt.
      if (FileExists(out_)) {
        // Whole: the interrupt came once the work was done.
        EXPECT_EQ(result.status, interrupt ? 130 : kExitOk) << result.err;
        EXPECT_EQ(Query(out_, "SELECT count(*) FROM people"), "22\n");
        std::remove(out_.c_str());
      } else {
        EXPECT_EQ(result.status, interrupt ? 130 : kExitFailure) << result.err;
        stopped_early = true;
      }
    }
    // Guards against a sweep in which no fault ever prevented the database, which would prove
    // nothing about cleaning up.
    EXPECT_TRUE(stopped_early);
  }
  // One that a kill left is written anew.
  xdb::testing::WriteFileBytes(out_ + ".partial", {'h', 'a', 'l', 'f'});
  // Unlike an existing database, a leftover partial file does not stop the export; it only earns a
  // note.
  const RunResult again = RunTool({"export", table_, out_});
  EXPECT_EQ(again.status, kExitOk) << again.err;
  EXPECT_EQ(again.err, "xdb: note: " + out_ +
                           ".partial: an unfinished database left by an export that was "
                           "stopped; written anew\n");
  EXPECT_EQ(Query(out_, "SELECT count(*) FROM people"), "22\n");
  EXPECT_FALSE(FileExists(out_ + ".partial"));
}

TEST_F(ExportTest, TagsOfPlainColumnsBecomeIndexes) {
  Ok({"index", "create", table_, "NAME", "name"});
  // Kept without its blanks, and said so.
  RunResult pair = RunTool({"index", "create", table_, "PAIR", "NAME + NAME"});
  EXPECT_EQ(pair.status, kExitOk);
  EXPECT_EQ(pair.err, "xdb: note: tag PAIR: a tag keeps its expression without blanks: "
                      "NAME+NAME\n");
  Ok({"index", "create", "--descending", table_, "QTY", "QTY"});
  // Split at "+", this gives NAME and STR(QTY,5); the parenthesis makes the second part no plain
  // name, so the whole tag is skipped.
  Ok({"index", "create", table_, "MIXED", "NAME+STR(QTY,5)"});
  // SQLite keeps tables and indexes in one namespace regardless of case, so PEOPLE would clash
  // with the table people.
  Ok({"index", "create", table_, "PEOPLE", "HIRED"});
  RunResult result = RunTool({"export", table_, out_});
  EXPECT_EQ(result.status, kExitOk);
  // Comparing the whole error text also shows that the other four tags cause no message.
  EXPECT_EQ(result.err, "xdb: " + Path("people.mdx") +
                            ": tag MIXED skipped: its expression "
                            "NAME+STR(QTY,5) is not a field or a sum of "
                            "character fields\n");
  // A tag named as the table gets the table's name before its own.
  EXPECT_EQ(Query(out_,
                  "SELECT sql FROM sqlite_master WHERE type = 'index' "
                  "ORDER BY name"),
            "CREATE INDEX \"NAME\" ON \"people\" (\"NAME\")\n"
            "CREATE INDEX \"PAIR\" ON \"people\" (\"NAME\", \"NAME\")\n"
            "CREATE INDEX \"QTY\" ON \"people\" (\"QTY\" DESC)\n"
            "CREATE INDEX \"people_PEOPLE\" ON \"people\" (\"HIRED\")\n");
}

TEST_F(ExportTest, AnIndexFileThatCannotBeReadMakesNoIndexes) {
  std::string index = Path("people.mdx");
  // An unreadable index file costs only the indexes: the export still succeeds with a warning.
  xdb::testing::WriteFileBytes(index, std::vector<uint8_t>(100, 0x5A));
  RunResult result = RunTool({"export", table_, out_});
  EXPECT_EQ(result.status, kExitOk);
  EXPECT_EQ(result.err.rfind("xdb: warning: " + index + ": ", 0), 0u)
      << result.err;
  EXPECT_NE(result.err.find("; no indexes made\n"), std::string::npos);
  // The one entry is the table itself, so no index was made.
  EXPECT_EQ(Query(out_, "SELECT count(*) FROM sqlite_master"), "1\n");
  EXPECT_EQ(Query(out_, "SELECT count(*) FROM people"), "2\n");
}

TEST_F(ExportTest, ShowsProgressOnATerminalOnly) {
  RunResult shown = RunTool({"export", table_, out_}, true);
  EXPECT_EQ(shown.status, kExitOk);
  // The count includes the deleted record, though only two rows are written.
  EXPECT_EQ(shown.err, "\rxdb: export: 3 of 3 records\n");
}

#else  // a build without SQLite

// The files named need not exist, as the expected message concerns the build alone.
TEST(ExportUnavailableTest, SaysSo) {
  RunResult result = RunTool({"export", "people.dbf", "people.sqlite"});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err,
            "xdb: export: not available: this build of xdb has no SQLite\n");
}

#endif

// Calls IndexColumns on fields made in memory, so it needs no table file and also runs in builds
// without SQLite.
TEST(ExportIndexTest, PlainColumnsOnly) {
  std::vector<Field> fields(4);
  const char* names[] = {"LAST", "FIRST", "AMOUNT", "NOTES"};
  const char types[] = {'C', 'C', 'N', 'M'};
  for (size_t i = 0; i < fields.size(); ++i) {
    std::snprintf(fields[i].info.name, sizeof fields[i].info.name, "%s",
                  names[i]);
    fields[i].info.type = types[i];
  }
  struct Case {
    const char* expression;
    const char* columns;  // joined by ',', or null when no index
  } cases[] = {
      {"LAST", "LAST"},
      {"amount", "AMOUNT"},
      {" last + First ", "LAST,FIRST"},
      {"LAST+FIRST+LAST", "LAST,FIRST,LAST"},
      {"LAST+AMOUNT", nullptr},  // a sum of more than text
      {"UPPER(LAST)", nullptr},
      {"LAST+\"x\"", nullptr},
      {"NOTES", nullptr},  // memos have no keys
      {"CITY", nullptr},
      {"LAST+", nullptr},
      {"", nullptr},
  };
  // A refused expression must leave no columns behind. LAST+AMOUNT finds both fields, yet yields
  // an empty list, because names are added only after every check has passed.
  for (const Case& c : cases) {
    std::vector<std::string> columns;
    bool indexed = IndexColumns(c.expression, fields, &columns);
    std::string joined;
    for (const std::string& column : columns) {
      joined += (joined.empty() ? "" : ",") + column;
    }
    EXPECT_EQ(indexed, c.columns != nullptr) << c.expression;
    EXPECT_EQ(joined, c.columns != nullptr ? c.columns : "") << c.expression;
  }
}

}  // namespace
}  // namespace xdb::tool::testing
