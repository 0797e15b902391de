// xdb import's sources and forms: standard input, another delimiter, the
// CSV's own encoding, and the progress line asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/file_fixture.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool {
namespace {

using testing::RunResult;
using testing::RunTool;
using testing::ToolTest;

// Runs the import command on a small table and judges it by exit status, standard error and the
// table listed back as CSV. Each test starts from the empty table that SetUp creates, and rows
// written through Csv share one file name, so a later call overwrites the rows of an earlier one.
// Listed shows what was really stored, including records kept before a failure.
class ImportTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("people.dbf");
    Ok({"create", "--encoding", "UTF-8", table_, "NAME:C:12", "AMOUNT:N:8:2"});
  }
  std::string Csv(const std::string& text) {
    const std::string path = Path("rows.csv");
    xdb::testing::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
  }
  std::string Listed() { return Ok({"list", "--format", "csv", table_}); }
  std::string table_;
};

// The bytes of standard input, CR LF inside a quoted value and all, with
// standard input named in messages; it stays open.
TEST_F(ImportTest, DashReadsStandardInput) {
  std::FILE* input = std::tmpfile();
  ASSERT_NE(input, nullptr);
  const std::string text = "NAME,AMOUNT\r\nDee,1.5\r\n\"a\r\nb\",2\nEve,lots\n";
  std::fwrite(text.data(), 1, text.size(), input);
  std::rewind(input);
  SetStandardInput(input);
  RunResult result = RunTool({"import", table_, "-"});
  // Taken back before the stream is closed below, so that the tool is not left with a dead
  // pointer.
  SetStandardInput(nullptr);
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_NE(result.err.find("xdb: standard input:5: AMOUNT"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("xdb: standard input: 2 records imported before the failure"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(std::fgetc(input), EOF);  // read to its end, not closed
  std::fclose(input);
  EXPECT_EQ(Listed(), "NAME,AMOUNT,_deleted\r\nDee,1.50,false\r\n\"a\r\nb\",2.00,false\r\n");
}

TEST_F(ImportTest, DelimiterSeparatesTheValues) {
  struct Case {
    const char* delimiter;
    std::string text;
  };
  // The comma left unquoted in Eve,Smith proves that it no longer separates. A tab can be given as
  // a backslash and a t or as the word tab.
  const Case cases[] = {
      {";", "NAME;AMOUNT\n\"Dee; D\";1.5\nEve,Smith;2\n"},
      {"\\t", "NAME\tAMOUNT\n\"Dee; D\"\t1.5\nEve,Smith\t2\n"},
      {"tab", "NAME\tAMOUNT\n\"Dee; D\"\t1.5\nEve,Smith\t2\n"},
      {"|", "NAME|AMOUNT\n\"Dee; D\"|1.5\nEve,Smith|2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delimiter);
    // Empties the table, or the rows of the earlier cases would be listed too.
    Ok({"zap", table_});
    Ok({"import", "--delimiter", c.delimiter, table_, Csv(c.text)});
    EXPECT_EQ(Listed(), "NAME,AMOUNT,_deleted\r\nDee; D,1.50,false\r\n\"Eve,Smith\",2.00,false\r\n");
  }
  // Refused are no character, two of them, the quote, the line break, and an e with acute accent,
  // which is one character but two bytes in UTF-8.
  for (const char* bad : {"", ";;", "\"", "\n", "\xC3\xA9"}) {
    SCOPED_TRACE(bad);
    RunResult result = RunTool({"import", "--delimiter", bad, table_, Csv("NAME\nX\n")});
    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_NE(result.err.find("the delimiter is one character"), std::string::npos);
  }
}

// The CSV's bytes are read in its own encoding and stored in the table's.
TEST_F(ImportTest, CsvEncodingNamesTheFilesOwn) {
  const std::string latin = Csv("NAME,AMOUNT\nZo\xEB,1\n\x80uro,2\n");
  Ok({"import", "--csv-encoding", "1252", table_, latin});
  EXPECT_EQ(Listed(), "NAME,AMOUNT,_deleted\r\nZo\xC3\xAB,1.00,false\r\n\xE2\x82\xACuro,2.00,false\r\n");
  // Into a table of code page 850: from 1252 through UTF-8.
  const std::string dos = Path("dos.dbf");
  Ok({"create", "--encoding", "850", dos, "NAME:C:12"});
  Ok({"import", "--csv-encoding", "windows-1252", dos, Csv("NAME\nZo\xEB\n")});
  EXPECT_EQ(Ok({"list", "--format", "csv", dos}), "NAME,_deleted\r\nZo\xC3\xAB,false\r\n");
  const std::vector<uint8_t> stored = xdb::testing::ReadFileBytes(dos);
  // Byte 89 is e with diaeresis in code page 850; the raw file is searched because the listing
  // shows UTF-8.
  EXPECT_NE(std::string(stored.begin(), stored.end()).find("Zo\x89"), std::string::npos);
  // UTF-8 by name is as the default.
  Ok({"zap", table_});
  Ok({"import", "--csv-encoding", "UTF-8", table_, Csv("NAME\nZo\xC3\xAB\n")});
  EXPECT_EQ(Listed(), "NAME,AMOUNT,_deleted\r\nZo\xC3\xAB,,false\r\n");
  RunResult unknown = RunTool({"import", "--csv-encoding", "klingon", table_, latin});
  EXPECT_EQ(unknown.status, kExitUsage);
  EXPECT_NE(unknown.err.find("unknown CSV encoding 'klingon'"), std::string::npos);
}

TEST_F(ImportTest, ProgressForcedWhenNoTerminal) {
  std::string text = "NAME\n";
  // One record past 2000 makes the closing count differ from the last thousand.
  for (int i = 0; i < 2001; ++i) text += "N" + std::to_string(i) + "\n";
  const std::string csv = Csv(text);
  RunResult forced = RunTool({"import", "--progress", table_, csv});
  EXPECT_EQ(forced.status, kExitOk);
  EXPECT_EQ(forced.err,
            "xdb: import: 1000 records\nxdb: import: 2000 records\n"
            "xdb: import: 2001 records\n");
  // The same rows are appended again, yet the count starts anew, since it is of this run.
  RunResult terminal = RunTool({"import", "--progress", table_, csv}, /*terminal=*/true);
  EXPECT_EQ(terminal.err,
            "\rxdb: import: 1000 records\rxdb: import: 2000 records\r"
            "xdb: import: 2001 records\n");
  EXPECT_EQ(RunTool({"import", table_, csv}).err, "");
}

}  // namespace
}  // namespace xdb::tool
