// xdb index, check and reindex, and the tags kept by every write command:
// on tables made here, on damaged index files, under refused platform calls
// and on files from another writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::FileExists;
using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

class IndexToolTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("people.dbf");
    Ok({"create", table_, "NAME:C:40", "AMOUNT:N:10:2", "HIRED:D"});
    // Keys long enough for small pages: many splits with few records.
    for (int i = 0; i < 60; ++i) {
      Ok({"append", table_, "NAME=" + Name(i), "AMOUNT=" + std::to_string(i % 7),
          "HIRED=2024-01-" + std::to_string(10 + i % 19)});
    }
    Ok({"index", "create", table_, "NAME", "NAME"});
    Ok({"index", "create", table_, "AMOUNT", "AMOUNT", "--descending"});
    // 19 days among 60 records: the unique tag keeps the first of each.
    EXPECT_EQ(RunTool({"index", "create", table_, "HIRED", "HIRED", "--unique"}).out,
              "HIRED: 19 keys\n");
  }
  static std::string Name(int i) {
    return "person " + std::to_string((i * 7919) % 1000) + " of the table";
  }
  RunResult Check() { return RunTool({"check", table_}); }
  std::string table_;
};

TEST_F(IndexToolTest, EveryWriteKeepsEveryTag) {
  EXPECT_EQ(Check().status, kExitOk) << Check().out;
  const std::vector<std::vector<std::string>> steps = {
      {"append", table_, "NAME=zz last", "AMOUNT=99"},
      {"update", table_, "3", "NAME=aa first", "AMOUNT=-5"},
      {"update", table_, "4", "HIRED=2030-01-01"},
      {"delete", table_, "5", "6", "7"},
      {"delete", "--recall", table_, "6"},
      {"update", table_, "5", "NAME=changed while deleted"},
      {"delete", "--recall", table_, "5"},
  };
  for (const auto& step : steps) {
    Ok(step);
    RunResult check = Check();
    EXPECT_EQ(check.status, kExitOk) << step[0] << ": " << check.out;
  }
  Ok({"zap", table_});
  EXPECT_EQ(Check().status, kExitOk);
  EXPECT_EQ(RunTool({"reindex", table_}).out, "AMOUNT: 0 keys\nHIRED: 0 keys\nNAME: 0 keys\n");
}

TEST_F(IndexToolTest, CheckFindsDamageAndReindexRepairsIt) {
  // Change a record behind the index's back: its entries no longer match.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  const size_t record_1 = 32 * 4 + 1 + 1;  // header, 3 fields, terminator
  bytes[record_1] = 'Z';
  WriteFileBytes(table_, bytes);
  RunResult check = Check();
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_NE(check.out.find("NAME: record 1: its entry's key is not its current key"),
            std::string::npos)
      << check.out;
  RunResult json = RunTool({"check", "--format", "json", table_, "name"});
  EXPECT_NE(json.out.find("\"tag\":\"NAME\""), std::string::npos);
  EXPECT_EQ(json.out.find("\"tag\":\"AMOUNT\""), std::string::npos);
  // A page that points past the end of the file.
  std::vector<uint8_t> index = ReadFileBytes(Path("people.mdx"));
  const uint32_t name_header = index[512 + 32 * 3] | index[512 + 32 * 3 + 1] << 8;
  const uint32_t root = index[name_header * 512] | index[name_header * 512 + 1] << 8;
  index[root * 512 + 8] = 0xFF;
  index[root * 512 + 9] = 0x7F;
  WriteFileBytes(Path("people.mdx"), index);
  check = Check();
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_NE(check.out.find("is not a page of the file"), std::string::npos) << check.out;
  EXPECT_EQ(RunTool({"reindex", table_}).out,
            "AMOUNT: 60 keys\nHIRED: 19 keys\nNAME: 60 keys\n");
  EXPECT_EQ(Check().status, kExitOk) << Check().out;
}

TEST_F(IndexToolTest, IndexCreateAndDrop) {
  EXPECT_EQ(Ok({"index", "create", table_, "name", "NAME"}), "NAME: 60 keys\n");
  EXPECT_EQ(RunTool({"index", "create", table_, "BAD", "NOSUCHFIELD+"}).status,
            kExitFailure);
  Ok({"index", "drop", table_, "amount"});
  RunResult dropped = RunTool({"check", table_, "AMOUNT"});
  EXPECT_EQ(dropped.status, kExitFailure);
  EXPECT_NE(dropped.out.find("AMOUNT: no such tag"), std::string::npos);
  EXPECT_EQ(Check().status, kExitOk);
  EXPECT_EQ(ReadFileBytes(table_)[28], 1);  // the header's index flag
}

// Every platform call of an append and of a delete that split or merge
// pages, refused or cut short in turn: each failure is reported, and the
// files then open, check runs through and reindex makes them whole.
TEST_F(IndexToolTest, RefusedPlatformCallsLeaveRepairableFiles) {
  const std::vector<std::vector<std::string>> operations = {
      {"append", table_, "NAME=" + std::string(39, 'm'), "AMOUNT=3"},
      {"delete", table_, "10", "11", "12", "13", "14"},
  };
  std::vector<uint8_t> table_bytes = ReadFileBytes(table_);
  std::vector<uint8_t> index_bytes = ReadFileBytes(Path("people.mdx"));
  for (const auto& operation : operations) {
    for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
      for (uint32_t n = 1;; ++n) {
        WriteFileBytes(table_, table_bytes);
        WriteFileBytes(Path("people.mdx"), index_bytes);
        FaultPlatform faults;
        RunResult result;
        {
          ScopedPlatform scoped(&faults);
          faults.FailAtAny(n, form);
          result = RunTool(operation);
        }
        if (faults.Injected() == 0) {
          EXPECT_EQ(result.status, kExitOk) << result.err;
          break;
        }
        SCOPED_TRACE(operation[0] + " call " + std::to_string(n));
        if (result.status == kExitOk) continue;  // a call whose failure is harmless
        EXPECT_NE(result.err, "");
        RunResult check = Check();
        EXPECT_NE(check.err.find("Segmentation"), 0u);
        RunTool({"reindex", table_});
        check = Check();
        EXPECT_EQ(check.status, kExitOk) << check.out << check.err;
        ASSERT_LT(n, 2000u);
      }
    }
  }
}

// The lines of a check's report that name problems (not notes or counts).
std::vector<std::string> ProblemLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.find(": note: ") == std::string::npos &&
        line.find(" checked: ") == std::string::npos &&
        line.find(" entries of deleted records") == std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The independent writer's files, modified here, still walk in order and
// check clean: the only lines are the keys of its three dates before March
// 1900, which that writer encodes by another calendar rule.
TEST(IndexFixtureTest, ForeignTagsStayInOrderWhenModified) {
  const char* root = std::getenv("XDB_INDEPENDENT_FIXTURES");
  const std::string dir =
      std::string(root != nullptr ? root : "/work/shared/fixtures/independent") +
      "/people-512/";
  if (!FileExists(dir + "PEOPLE.dbf")) GTEST_SKIP() << "no fixture at " << dir;
  xdb::testing::TempDir temp;
  for (const char* file : {"PEOPLE.dbf", "PEOPLE.dbt", "PEOPLE.MDX"}) {
    WriteFileBytes(temp.Path(file), ReadFileBytes(dir + file));
  }
  const std::string table = temp.Path("PEOPLE.dbf");
  RunResult check = RunTool({"check", table});
  const std::vector<std::string> foreign = {
      "HIRED: record 3: its entry's key is not its current key",
      "HIRED: record 4: its entry's key is not its current key",
      "HIRED: record 8: its entry's key is not its current key",
  };
  EXPECT_EQ(ProblemLines(check.out), foreign) << check.out << check.err;
  EXPECT_NE(check.out.find("NAME: 5 entries of deleted records"), std::string::npos)
      << check.out;
  const std::vector<std::vector<std::string>> steps = {
      {"append", table, "NAME=Added by xdb", "AMOUNT=0", "HIRED="},
      {"update", table, "4", "AMOUNT=17.5", "NAME=Renamed"},
      {"update", table, "12", "HIRED=1999-12-31", "AMOUNT=0"},
      {"delete", table, "2", "9", "10"},
      {"delete", "--recall", table, "5"},
      {"update", table, "8", "HIRED=2001-02-03"},
  };
  std::vector<std::string> expected = foreign;
  for (const auto& step : steps) {
    RunResult result = RunTool(step);
    EXPECT_EQ(result.status, kExitOk) << step[0] << ": " << result.err;
    if (step[0] == "update" && step[2] == "8") expected.pop_back();  // rewritten
    check = RunTool({"check", table});
    EXPECT_EQ(ProblemLines(check.out), expected) << step[0] << ": " << check.out << check.err;
  }
}

}  // namespace
}  // namespace xdb::tool::testing
