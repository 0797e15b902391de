// Memo fields through the tool: creation with the memo file, texts and file
// bytes written, listed and printed unchanged, both memo layouts, and a
// memo file that is missing.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/memo_fixture.h"
#include "tests/support/table_fixture.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

class MemoToolTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("notes.dbf");
    memo_ = Path("notes.dbt");
    Ok({"create", table_, "NAME:C:8", "NOTE:M", "BLOB:B"});
  }
  std::string table_;
  std::string memo_;
};

TEST_F(MemoToolTest, CreateMakesAnEmptyHeadedMemoFile) {
  EXPECT_EQ(ReadFileBytes(table_)[0], 0x8B);
  std::vector<uint8_t> memo = ReadFileBytes(memo_);
  ASSERT_EQ(memo.size(), 513u);
  EXPECT_EQ(xdb::testing::BytesU32(memo, 0), 1u);     // next free block
  EXPECT_EQ(xdb::testing::BytesU16(memo, 20), 512u);  // block size
  std::string info = Ok({"info", table_});
  EXPECT_NE(info.find("memo file      " + memo_ + " (513 bytes)\n"),
            std::string::npos);
}

TEST_F(MemoToolTest, CreateKeepsAMemoFileItWouldReplace) {
  std::string table = Path("other.dbf");
  std::string memo = Path("other.dbt");
  WriteFileBytes(memo, {'k', 'e', 'e', 'p'});
  RunResult refused = RunTool({"create", table, "NOTE:M"});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_EQ(refused.err,
            "xdb: " + memo + ": the file exists (--force replaces it)\n");
  EXPECT_FALSE(xdb::testing::FileExists(table));
  Ok({"create", table, "NAME:C:5"});  // needs no memo file
  EXPECT_EQ(ReadFileBytes(memo).size(), 4u);
  Ok({"create", "--force", table, "NOTE:M"});
  EXPECT_EQ(ReadFileBytes(memo).size(), 513u);
}

TEST_F(MemoToolTest, MemosKeepTheirBytes) {
  std::string binary("\x00\x01\x1a\x1a\r\n\xff end", 11);
  std::string file = Path("blob.bin");
  WriteFileBytes(file, std::vector<uint8_t>(binary.begin(), binary.end()));
  std::string long_text = std::string(600, 'y') + "\nlast line";
  Ok({"append", table_, "NAME=one", "NOTE=first line\r\nsecond line",
      "BLOB=@" + file});
  Ok({"append", table_, "NAME=two", "NOTE=@@at sign", "BLOB="});
  Ok({"append", table_, "NAME=three", "NOTE=" + long_text});

  struct Case {
    std::string record;
    std::string field;
    std::string bytes;
  } cases[] = {
      {"1", "NOTE", "first line\r\nsecond line"},
      {"1", "blob", binary},
      {"2", "NOTE", "@at sign"},
      {"2", "BLOB", ""},
      {"3", "NOTE", long_text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ok({"memo", table_, c.record, c.field}), c.bytes)
        << c.record << " " << c.field;
  }
  EXPECT_EQ(Ok({"list", "--format", "json", "--deleted", "hide", "--count", "2",
                table_}),
            "[\n"
            "  {\"NAME\": \"one\", \"NOTE\": \"first line\\r\\nsecond line\", "
            "\"BLOB\": \"\\u0000\\u0001\\u001a\\u001a\\r\\n\xC3\xBF end\"},\n"
            "  {\"NAME\": \"two\", \"NOTE\": \"@at sign\", \"BLOB\": \"\"}\n"
            "]\n");
  EXPECT_EQ(Ok({"list", "--format", "csv", "--from", "2", "--deleted", "hide",
                table_}),
            "NAME,NOTE,BLOB\r\ntwo,@at sign,\r\n"
            "three,\"" +
                long_text + "\",\r\n");
  std::string aligned = Ok({"list", "--deleted", "hide", table_});
  EXPECT_NE(aligned.find("1  one    first line..."), std::string::npos)
      << aligned;
  EXPECT_NE(aligned.find("3  three  " + std::string(37, 'y') + "...\n"),
            std::string::npos);

  Ok({"update", table_, "1", "NOTE=changed"});
  EXPECT_EQ(Ok({"memo", table_, "1", "NOTE"}), "changed");
  EXPECT_EQ(Ok({"memo", table_, "1", "BLOB"}), binary);
}

TEST_F(MemoToolTest, MemoCommandRefusesWhatIsNoMemo) {
  Ok({"append", table_, "NAME=one"});
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"memo", table_, "1", "NAME"}, table_ + ": NAME is not a memo field"},
      {{"memo", table_, "1", "NOPE"}, table_ + ": no field named NOPE"},
      {{"memo", table_, "2", "NOTE"},
       table_ + ": record 2: xBase error: File pointer reposition failed. "
                "(-204)"},
      {{"append", table_, "NOTE=@" + Path("absent")},
       Path("absent") + ": cannot read the file"},
  };
  for (const Case& c : cases) {
    RunResult result = RunTool(c.args);
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.err, "xdb: " + c.error + "\n");
  }
}

TEST_F(MemoToolTest, TerminatedMemosOfVersion83) {
  // A table of version 0x83 keeps its memos terminated by 0x1A 0x1A.
  std::string table = Path("old.dbf");
  std::vector<xdb::testing::DbfField> fields = {{"NAME", 'C', 4},
                                                {"NOTE", 'M', 10}};
  xdb::testing::DbfOptions options;
  options.version = 0x83;
  xdb::testing::WriteDbf(table, fields,
                         {xdb::testing::DbfRecord(fields, {"a", "1"}),
                          xdb::testing::DbfRecord(fields, {"b", "3"})},
                         options);
  std::vector<uint8_t> memo = xdb::testing::TerminatedFileBytes(4, 1);
  xdb::testing::PutTerminatedMemo(&memo, 1, std::string(700, 'z'));
  xdb::testing::PutTerminatedMemo(&memo, 3, "short one");
  WriteFileBytes(Path("old.dbt"), memo);
  EXPECT_EQ(Ok({"memo", table, "1", "NOTE"}), std::string(700, 'z'));
  EXPECT_EQ(Ok({"memo", table, "2", "NOTE"}), "short one");
  Ok({"append", table, "NAME=c", "NOTE=added"});
  EXPECT_EQ(Ok({"memo", table, "3", "NOTE"}), "added");
}

TEST_F(MemoToolTest, MissingMemoFileIsAnErrorButTheRecordsStillList) {
  Ok({"append", table_, "NAME=one", "NOTE=text"});
  std::remove(memo_.c_str());
  RunResult result = RunTool({"list", "--format", "csv", table_});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err, "xdb: " + memo_ +
                            ": xBase error: Could not open the file. "
                            "(-246)\n");
  EXPECT_EQ(result.out, "NAME,NOTE,BLOB,_deleted\r\none,,,false\r\n");
}

TEST_F(MemoToolTest, DamagedFilesGiveAStatusNeverACrash) {
  Ok({"append", table_, "NAME=one", "NOTE=" + std::string(700, 'n'), "BLOB=b"});
  Ok({"append", table_, "NAME=two", "NOTE=short"});
  const std::vector<uint8_t> table = ReadFileBytes(table_);
  const std::vector<uint8_t> memo = ReadFileBytes(memo_);
  auto each_damage = [&](const std::vector<uint8_t>& good,
                         const std::string& path, size_t step) {
    for (size_t offset = 0; offset < good.size(); offset += step) {
      for (uint8_t value : {0x00, 0xFF, 0x7F}) {
        std::vector<uint8_t> bad = good;
        bad[offset] = value;
        WriteFileBytes(path, bad);
        for (const char* format : {"json", "table"}) {
          RunResult result = RunTool({"list", "--format", format, table_});
          EXPECT_TRUE(result.status == kExitOk || result.status == kExitFailure)
              << path << " offset " << offset;
        }
      }
    }
    // Cut short.
    for (size_t size : {size_t{0}, size_t{31}, good.size() / 2}) {
      WriteFileBytes(path,
                     std::vector<uint8_t>(good.begin(), good.begin() + size));
      RunResult result = RunTool({"list", "--format", "csv", table_});
      EXPECT_TRUE(result.status == kExitOk || result.status == kExitFailure);
    }
    WriteFileBytes(path, good);
  };
  each_damage(table, table_, 1);
  each_damage(memo, memo_, 7);
}

}  // namespace
}  // namespace xdb::tool::testing
