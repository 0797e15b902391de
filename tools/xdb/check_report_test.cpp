// What xdb check tells: the first problems of each kind and a count of the
// rest (or all of them), counts in the right number, the progress line
// cleared before the summary, files the table names and lacks, and a table
// without index file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/xdb/check_report.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::BytesU16;
using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class CheckReportTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("t.dbf");
    Ok({"create", table_, "NAME:C:8", "QTY:N:4"});
    for (int i = 0; i < 120; ++i) {
      Ok({"append", table_, "NAME=n" + std::to_string(i), "QTY=" + std::to_string(i % 3)});
    }
    Ok({"index", "create", table_, "NAME", "NAME"});
    Ok({"index", "create", table_, "QTY", "QTY"});
  }
  // Marks record n deleted, as another writer does: its entries stay.
  void MarkDeleted(size_t n) {
    std::vector<uint8_t> bytes = ReadFileBytes(table_);
    bytes[BytesU16(bytes, 8) + (n - 1) * BytesU16(bytes, 10)] = '*';
    WriteFileBytes(table_, bytes);
  }
  // Changes the first letter of every record's NAME behind the index's back.
  void RenameEveryRecord() {
    std::vector<uint8_t> bytes = ReadFileBytes(table_);
    const size_t start = BytesU16(bytes, 8);
    const size_t length = BytesU16(bytes, 10);
    for (size_t r = 0; r < 120; ++r) bytes[start + r * length + 1] = 'x';
    WriteFileBytes(table_, bytes);
  }
  std::string table_;
};

TEST_F(CheckReportTest, ShowsTheFirst50OfEachKindThenCountsTheRest) {
  RenameEveryRecord();
  // Two records of two kinds in the other tag.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  const size_t start = BytesU16(bytes, 8);
  const size_t length = BytesU16(bytes, 10);
  bytes[start + 0 * length + 12] = '9';
  bytes[start + 1 * length + 12] = '9';
  WriteFileBytes(table_, bytes);
  const std::string kind = ": its entry's key is not its current key\n";
  RunResult check = RunTool({"check", table_});
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_EQ(Count(check.out, kind), 52u) << check.out;
  EXPECT_NE(check.out.find("NAME: record 50" + kind), std::string::npos);
  EXPECT_EQ(check.out.find("NAME: record 51" + kind), std::string::npos);
  EXPECT_NE(check.out.find("... and 70 more problems like \"NAME: record N: its entry's key "
                           "is not its current key\" (--all shows every one)\n"
                           "2 tags checked: 122 problems found\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("more problems like \"QTY"), std::string::npos);

  RunResult all = RunTool({"check", "--all", table_});
  EXPECT_EQ(Count(all.out, kind), 122u);
  EXPECT_EQ(all.out.find("more problem"), std::string::npos);
  EXPECT_EQ(Count(RunTool({"check", "--format", "json", table_}).out, "\"problem\":"), 122u);
}

TEST_F(CheckReportTest, ClearsTheProgressLineAndCountsInTheRightNumber) {
  MarkDeleted(7);
  RunResult check = RunTool({"check", table_}, true);
  EXPECT_EQ(check.status, kExitOk) << check.out;
  EXPECT_EQ(check.out,
            "2 tags checked: no problems found\n"
            "NAME: 1 entry of a deleted record\n"
            "QTY: 1 entry of a deleted record\n");
  // The last progress line is blanked out and the cursor back at its start.
  ASSERT_FALSE(check.err.empty());
  EXPECT_EQ(check.err.find('\n'), std::string::npos) << check.err;
  const size_t last = check.err.rfind("\rxdb: check");
  ASSERT_NE(last, std::string::npos);
  const size_t shown = check.err.find('\r', last + 1) - last - 1;
  EXPECT_EQ(check.err.substr(check.err.size() - shown - 2),
            "\r" + std::string(shown, ' ') + "\r");
  MarkDeleted(8);
  EXPECT_NE(Ok({"check", table_}).find("NAME: 2 entries of deleted records\n"),
            std::string::npos);
}

TEST_F(CheckReportTest, FilesTheTableNamesAndLacksAreProblems) {
  const std::string memo_table = Path("m.dbf");
  Ok({"create", memo_table, "NAME:C:4", "NOTE:M"});
  Ok({"append", memo_table, "NAME=a", "NOTE=hello"});
  Ok({"index", "create", memo_table, "NAME", "NAME"});
  ASSERT_EQ(std::remove(Path("m.dbt").c_str()), 0);
  RunResult check = RunTool({"check", memo_table});
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_NE(check.out.find(Path("m.dbt") +
                           ": the table has memo fields but there is no memo file\n"),
            std::string::npos)
      << check.out;
  // The index file the header names.
  ASSERT_EQ(std::remove(Path("m.mdx").c_str()), 0);
  check = RunTool({"check", memo_table});
  EXPECT_NE(check.out.find(Path("m.mdx") +
                           ": the table's header says it has an index file, but there "
                           "is none\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.status, kExitFailure);
}

// tags and check agree: a table without index file is said to have none,
// and that is no failure.
TEST_F(CheckReportTest, ATableWithoutIndexFileIsNoFailure) {
  const std::string plain = Path("plain.dbf");
  Ok({"create", plain, "NAME:C:10"});
  EXPECT_EQ(Ok({"tags", plain}), plain + " has no index file.\n");
  EXPECT_EQ(Ok({"check", plain}),
            plain + " has no index file: no tags to check.\n0 tags checked: no problems found\n");
  // A tag asked for is missing all the same.
  RunResult named = RunTool({"check", plain, "NAME"});
  EXPECT_EQ(named.status, kExitFailure);
  EXPECT_NE(named.out.find("NAME: no such tag\n"), std::string::npos) << named.out;
}

TEST(ProblemKinds, AreTheTextWithoutItsNumbers) {
  EXPECT_EQ(ProblemKind({"NAME", 0, "record 17 has 2 entries"}, "t.mdx"),
            "NAME: record N has N entries");
  EXPECT_EQ(ProblemKind({"", 3, "page 12 is reached twice"}, "t.mdx"),
            "t.mdx: page N is reached twice");
}

}  // namespace
}  // namespace xdb::tool::testing
