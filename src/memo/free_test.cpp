// Giving memos back: the last memo of a file is cut off again, another memo
// of the headed layout joins the free chain and is used again.
#include <gtest/gtest.h>

#include <string>

#include "memo/memo.h"
#include "tests/support/memo_fixture.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::BytesU32;
using testing::HeadedFileBytes;
using testing::MemoTest;
using testing::TerminatedFileBytes;

using DbtFreeTest = MemoTest;

TEST_F(DbtFreeTest, TheLastMemoIsCutOffAgainInBothLayouts) {
  struct Case {
    const char* file;
    int32_t type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"t.dbt", 1, TerminatedFileBytes(1, 1)},
      {"h.dbt", 2, HeadedFileBytes(512, 1, 1)},
  };
  for (const Case& c : cases) {
    WriteFile(c.file, c.bytes);
    const int32_t handle = Open(c.file, c.type);
    ASSERT_GE(handle, 0);
    Write(handle, std::string(700, 'a'));
    const std::vector<uint8_t> before = HandleBytes(handle);
    // Two memos of a record whose write failed, given back last first.
    const uint32_t first = Write(handle, std::string(600, 'b'));
    const uint32_t second = Write(handle, "short");
    EXPECT_EQ(DbtFree(handle, second), kOk) << c.file;
    EXPECT_EQ(DbtFree(handle, first), kOk) << c.file;
    // A terminated file keeps the zero bytes up to the block where the
    // next memo begins.
    std::vector<uint8_t> after = HandleBytes(handle);
    ASSERT_GE(after.size(), before.size()) << c.file;
    EXPECT_EQ(after.size(), (before.size() + 511) / 512 * 512) << c.file;
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + before.size()),
              before)
        << c.file;
    for (size_t i = before.size(); i < after.size(); ++i) {
      EXPECT_EQ(after[i], 0) << c.file << " byte " << i;
    }
    EXPECT_EQ(Write(handle, "again"), first) << c.file;
    EXPECT_EQ(Read(handle, 1), std::string(700, 'a'));
    EXPECT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(DbtFreeTest, AHeadedMemoInsideTheFileJoinsTheFreeChain) {
  WriteFile("h.dbt", HeadedFileBytes(512, 1, 1));
  const int32_t handle = Open("h.dbt", 2);
  const uint32_t inside = Write(handle, std::string(600, 'a'));  // 2 blocks
  const uint32_t last = Write(handle, "last");
  EXPECT_EQ(DbtFree(handle, inside), kOk);
  const std::vector<uint8_t> bytes = HandleBytes(handle);
  EXPECT_EQ(BytesU32(bytes, 0), inside);               // next free block
  EXPECT_EQ(BytesU32(bytes, inside * 512 + 4), 2u);    // the run's blocks
  EXPECT_EQ(Write(handle, std::string(900, 'c')), inside);
  EXPECT_EQ(Read(handle, static_cast<int32_t>(last)), "last");
  // Not a memo's block header: refused, nothing changed.
  const std::vector<uint8_t> now = HandleBytes(handle);
  EXPECT_EQ(DbtFree(handle, inside + 1), kFileCorrupted);
  EXPECT_EQ(DbtFree(handle, 99), kFilePointerRepositionFailed);
  EXPECT_EQ(HandleBytes(handle), now);
  EXPECT_EQ(DbtClose(handle), kOk);
}

}  // namespace
}  // namespace xdb
