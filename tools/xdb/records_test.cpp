// Whole commands on tables: create, append, update, delete, zap, import,
// list in its three forms, info and eval.
#include <gtest/gtest.h>

#include "tests/support/table_fixture.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

// Runs whole command lines against a table file and compares the exact text, exit status and,
// where it matters, the bytes left on disk. SetUp builds a table of three records, one complete,
// one marked deleted with awkward characters, and one holding only a name, and the tests read or
// change that table or build others beside it. Ok serves the runs that must succeed and gives
// their output, while RunTool also exposes the status and error text of runs that warn or fail.
// Expected rows and record numbers depend on the order of the commands in SetUp, so the first
// record a test appends is number 4.
class RecordsTest : public ToolTest {
 protected:
  // The second append uses lower-case field names, a date without dashes and a name with a comma
  // and quotes, so the listings also prove that input forms are normalized. Append prints the
  // number of the new record. Record 2 is deleted last and stays in the file, so later numbers do
  // not shift.
  void SetUp() override {
    table_ = Path("people.dbf");
    Ok({"create", table_, "NAME:C:12", "AMOUNT:N:8:2", "HIRED:D", "ACTIVE:L",
        "RATE:F:10:3"});
    EXPECT_EQ(Ok({"append", table_, "NAME=Ann", "AMOUNT=12.5",
                  "HIRED=2024-03-01", "ACTIVE=true", "RATE=0.125"}),
              "1\n");
    EXPECT_EQ(Ok({"append", table_, "name=Bob, \"B\"", "amount=-3",
                  "hired=19990131", "active=N"}),
              "2\n");
    EXPECT_EQ(Ok({"append", table_, "NAME=Cy"}), "3\n");
    Ok({"delete", table_, "2"});
  }
  std::string table_;
};

// A value holding a comma or quote is quoted and its inner quotes doubled, while an empty field
// leaves nothing between its commas. Amounts are written with the field's two decimals, so -3
// comes back as -3.00. Lines end in CR LF.
TEST_F(RecordsTest, ListsAsCsv) {
  EXPECT_EQ(Ok({"list", "--format", "csv", table_}),
            "NAME,AMOUNT,HIRED,ACTIVE,RATE,_deleted\r\n"
            "Ann,12.50,2024-03-01,true,0.125,false\r\n"
            "\"Bob, \"\"B\"\"\",-3.00,1999-01-31,false,,true\r\n"
            "Cy,,,,,false\r\n");
}

// Numbers and logicals stand unquoted, and blank fields become null, not zero, false or an empty
// string. The field's decimals are kept here as well, giving 12.50 and not 12.5.
TEST_F(RecordsTest, ListsAsJson) {
  EXPECT_EQ(
      Ok({"list", "--format", "json", table_}),
      "[\n"
      "  {\"NAME\": \"Ann\", \"AMOUNT\": 12.50, \"HIRED\": \"2024-03-01\", "
      "\"ACTIVE\": true, \"RATE\": 0.125, \"_deleted\": false},\n"
      "  {\"NAME\": \"Bob, \\\"B\\\"\", \"AMOUNT\": -3.00, \"HIRED\": "
      "\"1999-01-31\", \"ACTIVE\": false, \"RATE\": null, \"_deleted\": "
      "true},\n"
      "  {\"NAME\": \"Cy\", \"AMOUNT\": null, \"HIRED\": null, \"ACTIVE\": "
      "null, \"RATE\": null, \"_deleted\": false}\n"
      "]\n");
}

// With no --format the listing is an aligned table. Numbers are set to the right, deletion shows
// as a star, and trailing blanks are dropped, which is why the line of record 3 ends right after
// its name.
TEST_F(RecordsTest, ListsAsAlignedTable) {
  EXPECT_EQ(Ok({"list", table_}),
            "#  NAME      AMOUNT  HIRED       ACTIVE   RATE  _deleted\n"
            "-  --------  ------  ----------  ------  -----  --------\n"
            "1  Ann        12.50  2024-03-01  true    0.125\n"
            "2  Bob, \"B\"   -3.00  1999-01-31  false          *\n"
            "3  Cy\n");
}

TEST_F(RecordsTest, SelectsRecords) {
  // The rows leave out the _deleted value because that column is present only in some of the
  // cases. Record n is found at index n - 1 in both arrays.
  const std::string rows[] = {"Ann,12.50,2024-03-01,true,0.125",
                              "\"Bob, \"\"B\"\"\",-3.00,1999-01-31,false,",
                              "Cy,,,,"};
  const bool deleted[] = {false, true, false};
  struct Case {
    std::vector<std::string> options;
    // Records are expected by their number in the table, not by their position in the output. The
    // last case shows how the options combine: from record 2 on, with record 2 hidden, a count of
    // 1 yields record 3, so hidden records do not use up the count.
    std::vector<int> records;
  } cases[] = {
      {{"--deleted", "hide"}, {1, 3}},
      {{"--deleted", "only"}, {2}},
      {{"--from", "2"}, {2, 3}},
      {{"--from", "9"}, {}},
      {{"--count", "1"}, {1}},
      {{"--count", "0"}, {}},
      {{"--deleted", "hide", "--from", "2", "--count", "1"}, {3}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--format", "csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(table_);
    // Hiding deleted records also removes the _deleted column. The check looks at the second
    // option word alone, so a case that hides deleted records must put that option first, as the
    // combined case does.
    bool flag_column = c.options[1] != "hide";
    std::string expected = "NAME,AMOUNT,HIRED,ACTIVE,RATE";
    expected += flag_column ? ",_deleted\r\n" : "\r\n";
    for (int n : c.records) {
      expected += rows[n - 1];
      if (flag_column) expected += deleted[n - 1] ? ",true" : ",false";
      expected += "\r\n";
    }
    EXPECT_EQ(Ok(args), expected) << c.options[0] << " " << c.options[1];
  }
}

TEST_F(RecordsTest, UpdateChangesOnlyTheNamedFields) {
  // An assignment with nothing after the equals sign blanks the field, so HIRED becomes empty
  // while ACTIVE and RATE keep their values. Record 2 can be updated although it is marked
  // deleted, and the mark survives the update.
  Ok({"update", table_, "1", "AMOUNT=99.99", "HIRED=", "NAME=Anna"});
  Ok({"update", table_, "2", "ACTIVE=yes"});
  EXPECT_EQ(Ok({"list", "--format", "csv", "--count", "2", table_}),
            "NAME,AMOUNT,HIRED,ACTIVE,RATE,_deleted\r\n"
            "Anna,99.99,,true,0.125,false\r\n"
            "\"Bob, \"\"B\"\"\",-3.00,1999-01-31,true,,true\r\n");
  // The table holds three records, so 4 is the first number out of range. Update reports it and
  // does not add a record.
  RunResult beyond = RunTool({"update", table_, "4", "NAME=x"});
  EXPECT_EQ(beyond.status, kExitFailure);
  EXPECT_EQ(beyond.err, "xdb: " + table_ +
                            ": record 4: no such record: the table has 3 "
                            "records\n");
}

TEST_F(RecordsTest, DeleteRecallAndZap) {
  // After the recall only records 1 and 3 get marked, so the listing proves both that the mark of
  // record 2 was lifted and that one command takes several numbers.
  Ok({"delete", "--recall", table_, "2"});
  Ok({"delete", table_, "1", "3"});
  EXPECT_EQ(Ok({"list", "--format", "csv", "--deleted", "only", table_}),
            "NAME,AMOUNT,HIRED,ACTIVE,RATE,_deleted\r\n"
            "Ann,12.50,2024-03-01,true,0.125,true\r\n"
            "Cy,,,,,true\r\n");
  // A number out of range makes the command fail but does not stop it: 99 is reported, and the
  // closing line still counts 2 and 3 as marked. Record 3 already carried its mark from the delete
  // above and is listed all the same.
  RunResult beyond = RunTool({"delete", table_, "2", "99", "3"});
  EXPECT_EQ(beyond.status, kExitFailure);
  EXPECT_EQ(beyond.err, "xdb: " + table_ +
                            ": record 99: no such record: the table has 3 "
                            "records\n"
                            "xdb: " + table_ +
                            ": marked deleted: 2 3; not changed: 99\n");
  // The record after the bad number was still deleted.
  EXPECT_NE(
      Ok({"list", "--format", "csv", "--from", "2", "--count", "1", table_})
          .find("true\r\n"),
      std::string::npos);

  std::vector<uint8_t> before = ReadFileBytes(table_);
  Ok({"zap", table_});
  std::vector<uint8_t> after = ReadFileBytes(table_);
  // In the table header the two bytes at offset 8 give the header's length and the four at offset
  // 4 the record count. After the zap the file must end exactly where the header ends and count 0
  // records, and the next append starts again at number 1.
  uint16_t header_length = xdb::testing::BytesU16(before, 8);
  EXPECT_EQ(after.size(), header_length);
  EXPECT_EQ(xdb::testing::BytesU32(after, 4), 0u);
  EXPECT_EQ(Ok({"list", "--format", "json", table_}), "[]\n");
  EXPECT_EQ(Ok({"append", table_, "NAME=Dee"}), "1\n");
}

// Data that is changed to fit is still stored, so the exit status stays at success and only the
// error stream tells of it. Twelve characters of "Maximilian Muster" fit, giving "Maximilian M",
// and 3.14159 is rounded to 3.14. The two appends become records 4 and 5, which the listing then
// reads back.
TEST_F(RecordsTest, WarningsAreToldAndSucceed) {
  struct Case {
    std::string assignment;
    std::string warning;
  } cases[] = {
      {"NAME=Maximilian Muster",
       "xdb: warning: " + table_ + ": NAME: Data field truncated. (205)\n"},
      {"AMOUNT=3.14159",
       "xdb: warning: " + table_ + ": AMOUNT: Numeric field rounded. (206)\n"},
  };
  for (const Case& c : cases) {
    RunResult result = RunTool({"append", table_, c.assignment});
    EXPECT_EQ(result.status, kExitOk);
    EXPECT_EQ(result.err, c.warning);
  }
  EXPECT_EQ(Ok({"list", "--format", "csv", "--from", "4", table_}),
            "NAME,AMOUNT,HIRED,ACTIVE,RATE,_deleted\r\n"
            "Maximilian M,,,,,false\r\n"
            ",3.14,,,,false\r\n");

  // A file longer than its header says opens with a warning.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  // Two stray bytes after the last record make the length differ from what the header implies.
  // Info still succeeds, with the warning on the error stream.
  bytes.insert(bytes.end(), {'x', 'y'});
  WriteFileBytes(table_, bytes);
  RunResult info = RunTool({"info", table_});
  EXPECT_EQ(info.status, kExitOk);
  EXPECT_EQ(info.err,
            "xdb: warning: " + table_ + ": File length is incorrect. (207)\n");
}

// Each append puts a valid NAME before the bad assignment, so a command that stored values as it
// went would leave a trace. Width counts every character: 123456 with two decimals needs the nine
// of "123456.00", and -12345.5 needs the nine of "-12345.50", against a width of 8. A date in the
// wrong form and a well-formed date missing from the calendar, such as 29 February 2023, give
// different errors.
TEST_F(RecordsTest, BadValuesStoreNothing) {
  struct Case {
    std::string assignment;
    std::string error;
  } cases[] = {
      {"AMOUNT=12x", "AMOUNT: not a number: 12x"},
      {"AMOUNT=inf", "AMOUNT: not a number: inf"},
      {"AMOUNT=123456",
       "AMOUNT: xBase error: Bad data: 123456 does not fit the field (N, "
       "width 8, 2 decimals). (-233)"},
      {"AMOUNT=-12345.5",
       "AMOUNT: xBase error: Bad data: -12345.5 does not fit the field (N, "
       "width 8, 2 decimals). (-233)"},
      {"HIRED=31.12.1999",
       "HIRED: not a date: 31.12.1999 (YYYY-MM-DD or "
       "YYYYMMDD)"},
      {"HIRED=2023-02-29", "HIRED: xBase error: Invalid date. (-215)"},
      {"ACTIVE=maybe", "ACTIVE: not a logical value: maybe (true or false)"},
      {"NOPE=1", "no field named NOPE"},
  };
  std::vector<uint8_t> before = ReadFileBytes(table_);
  for (const Case& c : cases) {
    RunResult result = RunTool({"append", table_, "NAME=Zed", c.assignment});
    EXPECT_EQ(result.status, kExitFailure) << c.assignment;
    EXPECT_EQ(result.err, "xdb: " + table_ + ": " + c.error + "\n");
    EXPECT_EQ(result.out, "");
  }
  // One comparison after the loop covers all the cases, because a byte written by any of them
  // would remain. It takes in the header too, so the record count must be untouched.
  EXPECT_EQ(ReadFileBytes(table_), before);
}

TEST_F(RecordsTest, CreateRefusesToReplaceWithoutForce) {
  RunResult again = RunTool({"create", table_, "X:C:1"});
  EXPECT_EQ(again.status, kExitFailure);
  EXPECT_EQ(again.err,
            "xdb: " + table_ + ": the file exists (--force replaces it)\n");
  // The forced create replaces both structure and contents: the listing has the new field X and
  // none of the three old records.
  Ok({"create", "--force", table_, "X:C:1"});
  EXPECT_EQ(Ok({"list", "--format", "csv", table_}), "X,_deleted\r\n");
}

// Names, widths and decimals are named by create itself (limits_test.cpp);
// the engine judges the rest.
TEST_F(RecordsTest, CreateLetsTheEngineJudgeFields) {
  struct Case {
    std::string field;
    std::string error;
  } cases[] = {
      {"A:X", "xBase error: Invalid field type. (-231)"},
  };
  // The table must not exist beforehand, since create would then refuse for that reason instead of
  // judging the field. The check that no file remains after the failure keeps this true for any
  // case added later.
  std::string table = Path("judged.dbf");
  for (const Case& c : cases) {
    RunResult result = RunTool({"create", table, c.field});
    EXPECT_EQ(result.status, kExitFailure) << c.field;
    EXPECT_EQ(result.err, "xdb: " + table + ": " + c.error + "\n");
    EXPECT_FALSE(xdb::testing::FileExists(table));
  }
}

// The lengths follow from the fields. The header is 32 bytes, plus 32 for each of five fields,
// plus one terminator, which makes 193. A record is one byte for the deletion mark plus 12 + 8 + 8
// + 1 + 10, which makes 40. The count of 3 includes the deleted record, and HIRED reports width 8
// though create was given none.
TEST_F(RecordsTest, InfoTellsTheHeaderAndFields) {
  std::string info = Ok({"info", "--format", "json", table_});
  EXPECT_NE(info.find("\"version\": \"0x03\""), std::string::npos);
  EXPECT_NE(info.find("\"records\": 3,"), std::string::npos);
  EXPECT_NE(info.find("\"header_length\": 193,"), std::string::npos);
  EXPECT_NE(info.find("\"record_length\": 40,"), std::string::npos);
  EXPECT_NE(info.find("{\"name\": \"AMOUNT\", \"type\": \"N\", \"width\": 8, "
                      "\"decimals\": 2}"),
            std::string::npos);
  EXPECT_NE(info.find("\"memo_file\": null"), std::string::npos);
  std::string text = Ok({"info", table_});
  EXPECT_NE(text.find("records        3\n"), std::string::npos);
  EXPECT_NE(text.find("HIRED   D         8         0\n"), std::string::npos);
}

TEST_F(RecordsTest, ValuesTheFileDoesNotHoldAreNull) {
  // Values the tool would never write: numbers that are none (the overflow
  // marker, trailing letters, two signs), dates that are none, a logical
  // of another letter; beside them forms that are numbers after all.
  std::string table = Path("foreign.dbf");
  std::vector<xdb::testing::DbfField> fields = {
      {"D", 'D', 8}, {"N", 'N', 8, 2}, {"L", 'L', 1}, {"I", 4, 4}};
  // Four bytes, lowest first, form 0xFFFFFFFE, which is -2 as a signed 32-bit number. Every row
  // carries them, so each listing also shows that a bad neighbour does not shift or spoil the
  // field after it.
  std::string binary("\xFE\xFF\xFF\xFF", 4);
  // Every record is 22 bytes: the deletion mark, 8 for D, 8 for N, 1 for L and 4 for I. The row
  // with zero bytes gives its length of 9 explicitly, because a plain literal would end at the
  // first of them. The last row has a blank date and a blank logical, which are empty and not
  // wrong.
  xdb::testing::WriteDbf(
      table, fields,
      {" 19991332********X" + binary, " 00000000 12abc.d?" + binary,
       std::string(" \0\0\0\0\0\0\0\0", 9) + "     --5T" + binary,
       " 20240229   007.5F" + binary,
       std::string(9, ' ') + "     -.5 " + binary});
  RunResult json = RunTool({"list", "--format", "json", "--deleted", "hide", table});
  EXPECT_EQ(json.status, kExitOk);
  EXPECT_EQ(json.out,
            "[\n"
            "  {\"D\": null, \"N\": null, \"L\": null, \"I\": -2},\n"
            "  {\"D\": null, \"N\": null, \"L\": null, \"I\": -2},\n"
            "  {\"D\": null, \"N\": null, \"L\": true, \"I\": -2},\n"
            "  {\"D\": \"2024-02-29\", \"N\": 7.5, \"L\": false, \"I\": -2},\n"
            "  {\"D\": null, \"N\": -0.5, \"L\": null, \"I\": -2}\n"
            "]\n");
  // One warning per field.
  EXPECT_EQ(json.err,
            "xdb: warning: " + table +
                ": record 1: D: \"19991332\" is not a date; such values of "
                "this field are shown as null\n"
                "xdb: warning: " +
                table +
                ": record 1: N: \"********\" is not a number; such values of "
                "this field are shown as null\n");
  // Odd but valid numbers are rewritten in a plain form, so "007.5" comes out as 7.5 and "-.5" as
  // -0.5.
  EXPECT_EQ(RunTool({"list", "--format", "csv", "--deleted", "hide", table}).out,
            "D,N,L,I\r\n,,,-2\r\n,,,-2\r\n,,true,-2\r\n"
            "2024-02-29,7.5,false,-2\r\n,-0.5,,-2\r\n");
  // Strict: each one named, and the listing fails.
  RunResult strict = RunTool({"list", "--strict", "--format", "csv", table});
  EXPECT_EQ(strict.status, kExitFailure);
  // Records 1 to 3 give two complaints each, one for D and one for N. The text is quoted with its
  // blanks, and zero bytes are shown as escapes. The letters "X" and "?" in the logical field are
  // not complained about even here, and neither are the blank values of record 5.
  EXPECT_EQ(strict.err,
            "xdb: " + table + ": record 1: D: \"19991332\" is not a date\n" +
                "xdb: " + table + ": record 1: N: \"********\" is not a number\n" +
                "xdb: " + table + ": record 2: D: \"00000000\" is not a date\n" +
                "xdb: " + table + ": record 2: N: \" 12abc.d\" is not a number\n" +
                "xdb: " + table +
                ": record 3: D: \"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\" is "
                "not a date\n" +
                "xdb: " + table + ": record 3: N: \"     --5\" is not a number\n");
}

TEST_F(RecordsTest, DamagedTablesFailCleanly) {
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  std::string damaged = Path("damaged.dbf");
  bytes[0] = 0x00;  // a version byte the engine does not read
  WriteFileBytes(damaged, bytes);
  RunResult result = RunTool({"list", damaged});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err, "xdb: " + damaged +
                            ": not an xBase table (its header begins with the byte 0x00, "
                            "which names no table version) (-218)\n");
  // Two bytes are far too few for a header, even though the first is a version byte that other
  // tables here use. Info must fail on the short read.
  WriteFileBytes(damaged, {0x03, 0x01});
  EXPECT_EQ(RunTool({"info", damaged}).status, kExitFailure);
}

// The output gives type, length and value. Text keeps its padding, so NAME has length 12, and "An"
// joined to the eight characters of "   12.50" has length 10. Numbers are shown with no padding to
// the field's decimals. Record 2 can be evaluated although it is deleted, and a blank logical
// gives null.
TEST_F(RecordsTest, EvalPrintsTypeLengthAndValue) {
  struct Case {
    std::string record;
    std::string expression;
    std::string out;
  } cases[] = {
      {"1", "NAME", "C 12 \"Ann         \"\n"},
      {"1", "LEFT(NAME,2)+STR(AMOUNT,8,2)", "C 10 \"An   12.50\"\n"},
      {"1", "AMOUNT", "N 8 12.5\n"},
      {"1", "AMOUNT+RATE", "N 8 12.625\n"},
      {"1", "HIRED", "D 8 \"20240301\"\n"},
      {"2", "DTOC(HIRED)", "C 8 \"19990131\"\n"},
      {"3", "ACTIVE", "L 1 null\n"},
      {"1", "ACTIVE", "L 1 true\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ok({"eval", table_, c.record, c.expression}), c.out)
        << c.expression;
  }
  // The "+" is the fifth character of the expression. The expression is printed with two blanks
  // before it, so six blanks put the caret under that sign.
  RunResult bad = RunTool({"eval", table_, "1", "NAME+AMOUNT"});
  EXPECT_EQ(bad.status, kExitFailure);
  EXPECT_EQ(bad.err, "xdb: " + table_ +
                         ": xBase error: Bad user specified key expression. "
                         "(-207)\n"
                         "xdb: reading stopped at character 5 of the expression: the \"+\" "
                         "or \"-\" here joins values that do not combine (text with text, "
                         "numbers with numbers)\n"
                         "  NAME+AMOUNT\n"
                         "      ^\n");
  EXPECT_EQ(RunTool({"eval", table_, "9", "NAME"}).status, kExitFailure);
}

TEST_F(RecordsTest, ImportAppendsRowsByHeaderName) {
  std::string csv = Path("more.csv");
  // Columns are matched to fields by name without regard to case, in any order, and fields the
  // header lacks stay blank. The _deleted column sets the mark, and the empty last line is not
  // counted as a row.
  std::string text =
      "active,NAME,_deleted\r\n"
      "T,\"Dee, D\",false\r\n"
      ",Eve,true\r\n"
      "\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  RunResult plain = RunTool({"import", table_, csv});
  EXPECT_EQ(plain.status, kExitOk) << plain.err;
  EXPECT_EQ(plain.err, "");
  // The same rows are added a second time, since import does not look for duplicates, so four new
  // records are listed below. The progress line appears only when the output is a terminal.
  RunResult shown = RunTool({"import", table_, csv}, /*terminal=*/true);
  EXPECT_EQ(shown.status, kExitOk);
  EXPECT_EQ(shown.err, "\rxdb: import: 2 records\n");
  EXPECT_EQ(Ok({"list", "--format", "csv", "--from", "4", table_}),
            "NAME,AMOUNT,HIRED,ACTIVE,RATE,_deleted\r\n"
            "\"Dee, D\",,,true,,false\r\n"
            "Eve,,,,,true\r\n"
            "\"Dee, D\",,,true,,false\r\n"
            "Eve,,,,,true\r\n");
}

// The copy has the same fields, so the listing must come back identical, including the quoted
// name, the blank values and the mark on record 2. This holds only while list and import agree on
// quoting, number form and the _deleted column.
TEST_F(RecordsTest, ImportRoundTripsWhatListWrites) {
  std::string csv = Path("all.csv");
  std::string listed = Ok({"list", "--format", "csv", table_});
  WriteFileBytes(csv, std::vector<uint8_t>(listed.begin(), listed.end()));
  std::string copy = Path("copy.dbf");
  Ok({"create", copy, "NAME:C:12", "AMOUNT:N:8:2", "HIRED:D", "ACTIVE:L",
      "RATE:F:10:3"});
  Ok({"import", copy, csv});
  EXPECT_EQ(Ok({"list", "--format", "csv", copy}), listed);
}

TEST_F(RecordsTest, ImportStopsAtTheFirstBadRow) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"NAME,AMOUNT\nok,1\nbad,x\nnever,2\n",
       "xdb: CSV:3: AMOUNT: not a number: x\n"},
      {"NAME,AMOUNT\nok,1\nshort\nnever,2\n",
       "xdb: CSV:3: 1 values where the header has 2\n"},
      {"NAME,AMOUNT\nok,1\n\"open,2\n",
       "xdb: CSV:3: a quoted value from "
       "line 3 never ends\n"},
  };
  for (const Case& c : cases) {
    std::string table = Path("import.dbf");
    // The table is left over from the case before, so --force is needed to start each case empty.
    Ok({"create", "--force", table, "NAME:C:12", "AMOUNT:N:8:2"});
    std::string csv = Path("bad.csv");
    WriteFileBytes(csv, std::vector<uint8_t>(c.text.begin(), c.text.end()));
    RunResult result = RunTool({"import", table, csv});
    EXPECT_EQ(result.status, kExitFailure);
    std::string expected = c.error;
    // The word CSV in the expected text stands for the path, which is known only once the test
    // runs.
    expected.replace(expected.find("CSV"), 3, csv);
    expected += "xdb: " + csv + ": 1 records imported before the failure\n";
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(Ok({"list", "--format", "csv", table}),
              "NAME,AMOUNT,_deleted\r\nok,1.00,false\r\n");
  }
  std::string csv = Path("unknown.csv");
  std::string text = "NAME,SALARY\nx,1\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  // Faults in the header line are reported without a line number or a count of imported records.
  // The second one shows that NAME and name are the same field.
  RunResult unknown = RunTool({"import", table_, csv});
  EXPECT_EQ(unknown.status, kExitFailure);
  EXPECT_EQ(unknown.err,
            "xdb: " + csv + ": the table has no field named SALARY\n");
  text = "NAME,AMOUNT,name\nx,1,y\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  RunResult twice = RunTool({"import", table_, csv});
  EXPECT_EQ(twice.status, kExitFailure);
  EXPECT_EQ(twice.err, "xdb: " + csv + ": the header names the field NAME twice\n");
}

TEST_F(RecordsTest, ImportReadsLinesEndedByCrAlone) {
  std::string csv = Path("mac.csv");
  // A CR ends a row only outside quotes, so the one inside "two\rlines" is stored as part of the
  // name. The last row has no line end and must still be imported.
  std::string text = "NAME,AMOUNT\rDee,1\r\"two\rlines\",2\rEve,3";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  Ok({"import", table_, csv});
  EXPECT_EQ(Ok({"list", "--format", "csv", "--from", "4", "--deleted", "hide",
                table_}),
            "NAME,AMOUNT,HIRED,ACTIVE,RATE\r\nDee,1.00,,,\r\n"
            "\"two\rlines\",2.00,,,\r\nEve,3.00,,,\r\n");
  text = "NAME,AMOUNT\rok,1\r\"bad\rvalue\",x\r";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  RunResult bad = RunTool({"import", table_, csv});
  EXPECT_NE(bad.err.find(csv + ":3: AMOUNT: not a number: x"), std::string::npos)
      << bad.err;
}

}  // namespace
}  // namespace xdb::tool::testing
