// Creating memo files of both layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "memo/memo.h"
#include "runtime/sys.h"
#include "tests/support/memo_fixture.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::BytesU16;
using testing::BytesU32;
using testing::FileExists;
using testing::MemoTest;

// Create resolves the file name through dir_ and returns DbtCreate's status, and the tests then
// compare the bytes on disk, most of them without opening the file as a memo.
class DbtCreateTest : public MemoTest {
 protected:
  StatusCode Create(const std::string& file, int32_t blocks, int32_t type) {
    return DbtCreate(dir_.Name(file).c_str(), blocks, type);
  }
};

TEST_F(DbtCreateTest, HeadedFileHoldsItsHeaderAndTheEndMark) {
  ASSERT_EQ(Create("orders.dbt", 1, 2), kOk);
  const std::vector<uint8_t> bytes = FileBytes("orders.dbt");
  ASSERT_EQ(bytes.size(), 513u);
  std::vector<uint8_t> expected(513, 0);
  // Bytes 0 to 3 hold next free block 1, low byte first. The name starts at byte 8 and is padded
  // with zeros to 8 characters. Bytes 20 and 21 hold the block size, 0x0200 = 512.
  const uint8_t header[24] = {1,   0,   0, 0, 0, 0, 0, 0, 'O', 'R', 'D', 'E',
                              'R', 'S', 0, 0, 0, 0, 2, 1, 0,   2,   0,   0};
  std::copy(header, header + 24, expected.begin());
  expected[512] = 0x1A;
  EXPECT_EQ(bytes, expected);

  // It opens as type 2 with one block.
  const int32_t handle = Open("orders.dbt", 2);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(DbtClose(handle), kOk);
}

TEST_F(DbtCreateTest, BlockCountSetsTheBlockSize) {
  ASSERT_EQ(Create("big.dbt", 32, 2), kOk);
  const std::vector<uint8_t> bytes = FileBytes("big.dbt");
  // Block 0 takes 32 * 512 = 16384 bytes and the end mark adds one. 32 is the largest count
  // accepted.
  ASSERT_EQ(bytes.size(), 32u * 512 + 1);
  EXPECT_EQ(BytesU16(bytes, 20), 16384);
  EXPECT_EQ(bytes.back(), 0x1A);
  ASSERT_GE(Open("big.dbt", 2), 0);
}

TEST_F(DbtCreateTest, TerminatedFileHoldsOnlyTheNextFreeBlock) {
  for (int32_t type : {1, 3, 5, 6, 7}) {
    SCOPED_TRACE(type);
    // The block count of 4 must have no effect here: block 0 stays 512 bytes, written as 4 header
    // bytes and 508 zeros.
    ASSERT_EQ(Create("t.dbt", 4, type), kOk);
    const std::vector<uint8_t> bytes = FileBytes("t.dbt");
    std::vector<uint8_t> expected(513, 0);
    expected[0] = 1;
    expected[512] = 0x1A;
    EXPECT_EQ(bytes, expected);
  }
}

TEST_F(DbtCreateTest, RefusesBadBlockCountsBeforeCreatingAndBadTypesAfter) {
  EXPECT_EQ(Create("zero.dbt", 0, 2), kInvalidBlockSize);
  EXPECT_FALSE(FileExists(Path("zero.dbt")));
  EXPECT_EQ(Create("many.dbt", 33, 2), kInvalidBlockSize);
  EXPECT_FALSE(FileExists(Path("many.dbt")));
  // The type is checked only when the header is written, after the file exists, so a refused type
  // leaves an empty file behind.
  for (int32_t type : {0, 4, 8, -1}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(Create("type.dbt", 1, type), kInvalidVersion);
    EXPECT_TRUE(FileExists(Path("type.dbt")));
    EXPECT_TRUE(FileBytes("type.dbt").empty());
  }
  EXPECT_EQ(DbtCreate(nullptr, 1, 2), kParameterNull);
  // An empty name passes the null and range checks, so this status comes from the file creation
  // itself.
  EXPECT_EQ(DbtCreate(u"", 1, 2), kInvalidFilename);
}

TEST_F(DbtCreateTest, HeaderNameIsTheUpperCaseBaseName) {
  ASSERT_TRUE(std::filesystem::create_directories(Path("dir.with.dots")));
  struct Case {
    const char* file;
    const char* name;
  };
  const Case cases[] = {
      {"orders.dbt", "ORDERS"},
      {"longer_than_eight.dbt", "LONGER_T"},
      {"dir.with.dots/memo.dbt", "MEMO"},
      {"two.dots.dbt", "TWO.DOTS"},
      {"noext", "NOEXT"},
      {"Ab.DBT", "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Create(c.file, 1, 2), kOk);
    const std::vector<uint8_t> bytes = FileBytes(c.file);
    ASSERT_GE(bytes.size(), 24u);
    // Building the string with a fixed length keeps zero bytes, so the padding is compared too.
    std::string name(reinterpret_cast<const char*>(bytes.data() + 8), 8);
    EXPECT_EQ(name,
              std::string(c.name) + std::string(8 - std::strlen(c.name), '\0'));
  }
}

TEST_F(DbtCreateTest, EmptiesAnExistingFile) {
  // The old content is longer than the new 513 bytes, so a file that was not emptied would show in
  // the size.
  WriteFile("old.dbt", std::vector<uint8_t>(5000, 0x55));
  ASSERT_EQ(Create("old.dbt", 1, 2), kOk);
  EXPECT_EQ(FileBytes("old.dbt").size(), 513u);
  EXPECT_EQ(BytesU32(FileBytes("old.dbt"), 0), 1u);
}

}  // namespace
}  // namespace xdb
