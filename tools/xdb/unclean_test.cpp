// Unclean ends as the tool meets them: an index file that was not closed
// cleanly (rebuilt by the writing commands, told by the reading ones), memo
// files after a write cut short, `xdb check` of all three files, and
// `xdb create --force` over a table that another program holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "index/index_format.h"
#include "platform/platform.h"
#include "table/table.h"
#include "tests/support/file_fixture.h"
#include "tools/xdb/output.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::FileExists;
using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

class UncleanToolTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("t.dbf");
    Ok({"create", table_, "NAME:C:10", "CITY:C:10", "NOTES:M"});
    Ok({"index", "create", table_, "NAME", "NAME"});
    Ok({"index", "create", table_, "CITY", "CITY"});
    for (int i = 1; i <= 30; ++i) Append(i);
  }
  void Append(int i) {
    Ok({"append", table_, "NAME=n" + std::to_string(i),
        "CITY=c" + std::to_string(i * 7 % 11), "NOTES=note " + std::to_string(i)});
  }
  bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  std::string table_;
};

// Records appended while the index file kept its old keys, and its mark
// set: as a program leaves them that died after writing records.
TEST_F(UncleanToolTest, WritingCommandsRebuildAnUncleanIndexReadingOnesTellIt) {
  const std::vector<uint8_t> before = ReadFileBytes(Path("t.mdx"));
  for (int i = 31; i <= 40; ++i) Append(i);
  std::vector<uint8_t> stale = before;
  stale[kMdxHeaderOpenMark] = kMdxOpenMarkSet;
  WriteFileBytes(Path("t.mdx"), stale);

  RunResult seek = RunTool({"seek", table_, "NAME", "n5"});
  EXPECT_EQ(seek.status, kExitOk);
  EXPECT_TRUE(Has(seek.err, "t.mdx: the index was not closed cleanly")) << seek.err;
  EXPECT_TRUE(Has(seek.err, "`xdb reindex` rebuilds it")) << seek.err;
  RunResult check = RunTool({"check", table_});
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_TRUE(Has(check.out, "the index was not closed cleanly")) << check.out;
  EXPECT_EQ(ReadFileBytes(Path("t.mdx")), stale);  // reading changed nothing

  RunResult append = RunTool({"append", table_, "NAME=n41", "CITY=c9"});
  EXPECT_EQ(append.status, kExitOk) << append.err;
  EXPECT_TRUE(Has(append.err, "xdb: warning: " + Path("t.mdx") +
                                  ": the index was not closed cleanly; its 2 tags "
                                  "were rebuilt from the records\n"))
      << append.err;
  EXPECT_EQ(ReadFileBytes(Path("t.mdx"))[kMdxHeaderOpenMark], kMdxOpenMarkClear);
  EXPECT_EQ(Ok({"check", table_}), "2 tags checked: no problems found\n");
  EXPECT_TRUE(Has(Ok({"seek", table_, "NAME", "n37"}), "n37"));
}

// The memo file of a headed layout with a write cut short behind its last
// memo: later writes go over it and the check passes.
TEST_F(UncleanToolTest, AMemoWriteCutShortLeavesTheMemoFileWritable) {
  std::vector<uint8_t> memo = ReadFileBytes(Path("t.dbt"));
  const std::vector<uint8_t> cut = {0xFF, 0xFF, 0x08, 0x00, 0xF0, 0x03, 0x00, 0x00};
  memo.insert(memo.end(), cut.begin(), cut.end());
  memo.resize(memo.size() + 700, 'z');
  WriteFileBytes(Path("t.dbt"), memo);
  RunResult check = RunTool({"check", table_});
  EXPECT_EQ(check.status, kExitOk) << check.out;
  EXPECT_TRUE(Has(check.out, "t.dbt: note: the bytes from block")) << check.out;
  Ok({"append", table_, "NAME=b", "NOTES=x"});
  Ok({"append", table_, "NAME=c", "NOTES=" + std::string(1500, 'y')});
  EXPECT_EQ(Ok({"check", table_}), "2 tags checked: no problems found\n");
  EXPECT_TRUE(Has(Ok({"seek", table_, "NAME", "b"}), " x"));
}

TEST_F(UncleanToolTest, CheckReportsDamageInTheTableAndTheMemoFile) {
  // Record 2's memo header torn, record 3 naming record 4's memo, record 5
  // naming a block past the file, record 6 with a bad deletion flag.
  std::vector<uint8_t> table = ReadFileBytes(table_);
  const uint32_t header = xdb::testing::BytesU16(table, kHeaderLength);
  const uint32_t length = xdb::testing::BytesU16(table, kHeaderRecordLength);
  auto field = [&](uint32_t record) { return header + (record - 1) * length + 21; };
  auto block_of = [&](uint32_t record) {
    return std::stoul(std::string(table.begin() + field(record),
                                  table.begin() + field(record) + 10));
  };
  const auto set_block = [&](uint32_t record, uint32_t block) {
    std::string text = std::to_string(block);
    text.insert(0, 10 - text.size(), ' ');
    std::copy(text.begin(), text.end(), table.begin() + field(record));
  };
  std::vector<uint8_t> memo = ReadFileBytes(Path("t.dbt"));
  const size_t torn = block_of(2) * 512 + 4;
  memo[torn + 1] = 0x7F;  // the length reaches far past the file
  set_block(3, static_cast<uint32_t>(block_of(4)));
  set_block(5, 5000);
  table[header + 5 * length] = '#';
  table.pop_back();  // the end mark
  WriteFileBytes(table_, table);
  WriteFileBytes(Path("t.dbt"), memo);

  RunResult text = RunTool({"check", table_});
  EXPECT_EQ(text.status, kExitFailure);
  EXPECT_TRUE(Has(text.out, "t.dbf: record 6: its deletion flag is 0x23")) << text.out;
  EXPECT_TRUE(Has(text.out, "t.dbf: note: no end mark follows the last record")) << text.out;
  EXPECT_TRUE(Has(text.out, "t.dbt: record 2: NOTES: block " + std::to_string(block_of(2)) +
                                ": the memo's block header is torn"))
      << text.out;
  EXPECT_TRUE(Has(text.out, "is named by record 3 too")) << text.out;
  EXPECT_TRUE(Has(text.out, "t.dbt: record 5: NOTES: block 5000 lies outside the memo file"))
      << text.out;
  RunResult json = RunTool({"check", "--format", "json", table_});
  EXPECT_TRUE(Has(json.out, "{\"kind\":\"table\",\"file\":" + JsonString(table_) +
                                ",\"record\":6,\"block\":0,\"problem\":"))
      << json.out;
  EXPECT_TRUE(Has(json.out, "{\"kind\":\"memo\",\"file\":" + JsonString(Path("t.dbt")) +
                                ",\"record\":5,\"block\":5000,"))
      << json.out;
}

// A zap cuts the table after its header: with no record there is no end
// mark to miss.
TEST_F(UncleanToolTest, CheckFindsNothingMissingInAZappedTable) {
  Ok({"zap", table_});
  EXPECT_EQ(Ok({"check", table_}), "2 tags checked: no problems found\n");
}

TEST_F(UncleanToolTest, CheckFollowsTheFreeChainOfTheMemoFile) {
  // A freed memo run whose link leads back to itself.
  Ok({"update", table_, "1", "NOTES=" + std::string(2000, 'w')});
  std::vector<uint8_t> memo = ReadFileBytes(Path("t.dbt"));
  const uint32_t first_free = xdb::testing::BytesU32(memo, 0);
  EXPECT_EQ(Ok({"check", table_}), "2 tags checked: no problems found\n");
  // The run's next block is the run itself.
  for (int i = 0; i < 4; ++i) {
    memo[first_free * 512 + i] = static_cast<uint8_t>(first_free >> (8 * i));
  }
  WriteFileBytes(Path("t.dbt"), memo);
  RunResult check = RunTool({"check", table_});
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_TRUE(Has(check.out, "the free chain comes back to block " +
                                 std::to_string(first_free)))
      << check.out;
}

TEST_F(UncleanToolTest, CreateForceRefusesATableAnotherProgramHolds) {
  const std::vector<uint8_t> dbf = ReadFileBytes(table_);
  const std::vector<uint8_t> mdx = ReadFileBytes(Path("t.mdx"));
  // Held as the driver holds its files: open for writing, not shared.
  FileHandle held = kInvalidFile;
  ASSERT_TRUE(PlatformGet().FileOpen(EngineName(table_).c_str(), false, false, &held));
  RunResult create = RunTool({"create", "--force", table_, "A:C:5"});
  EXPECT_EQ(create.status, kExitFailure);
  EXPECT_TRUE(Has(create.err, "in use by another program")) << create.err;
  EXPECT_TRUE(PlatformGet().FileClose(held));
  EXPECT_EQ(ReadFileBytes(table_), dbf);
  EXPECT_EQ(ReadFileBytes(Path("t.mdx")), mdx);
  EXPECT_TRUE(FileExists(Path("t.dbt")));
  Ok({"create", "--force", table_, "A:C:5"});
  EXPECT_FALSE(FileExists(Path("t.mdx")));
}

}  // namespace
}  // namespace xdb::tool::testing
