// Index file creation: the header bytes, the checks made before any file is
// touched, and failures that leave nothing open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "index/index.h"
#include "runtime/sys.h"
#include "tests/support/index_fixture.h"

namespace xdb {
namespace {

using testing::IndexTest;

// Builds index files with MdxCreate and compares the bytes on disk with values worked out by hand.
// Where a file should also be usable, it is opened again through OpenIndex and closed. Refusals
// are checked by status, by the unchanged bytes of files already there, and by the count of create
// calls at platform_. The last test makes platform_ fail one call after another and compares
// closes with creates.
class IndexCreateTest : public IndexTest {};

TEST_F(IndexCreateTest, ANewFileHoldsItsHeaderAndAnEmptyTagTable) {
  ASSERT_EQ(MdxCreate(dir_.Name("orders.mdx").c_str(), 1, 0), kOk);
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(dir_.Path("orders.mdx"));
  ASSERT_EQ(bytes.size(), 2048u);
  std::vector<uint8_t> expected(2048, 0);
  const uint8_t head[] = {2, 124, 3, 5, 'O', 'R', 'D', 'E', 'R', 'S'};
  std::copy(std::begin(head), std::end(head), expected.begin());
  // The page size is stored twice, as 16-bit values: in blocks at offset 20 and in bytes at offset
  // 22, so 1 block gives 512.
  expected[20] = 1;
  expected[22] = 0x00;
  expected[23] = 0x02;  // 512
  expected[25] = 48;
  expected[26] = 32;
  expected[32] = 4;
  expected[44] = 124;
  expected[45] = 3;
  expected[46] = 5;
  EXPECT_EQ(bytes, expected);
  StatusCode status = kOk;
  const int32_t index = OpenIndex("orders.mdx", 0, &status);
  EXPECT_EQ(status, kOk);
  int32_t tag = 0;
  EXPECT_EQ(MdxTagOpenByNumber(&tag, index, 1), kInvalidTagName);
  EXPECT_EQ(MdxClose(index), kOk);
}

TEST_F(IndexCreateTest, PageSizeAndProductionFlag) {
  ASSERT_EQ(MdxCreate(dir_.Name("p.mdx").c_str(), 32, kMdxCreateProduction), kOk);
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(dir_.Path("p.mdx"));
  EXPECT_EQ(testing::BytesU16(bytes, 20), 32);
  EXPECT_EQ(testing::BytesU16(bytes, 22), 16384);
  EXPECT_EQ(bytes[24], 1);
  const int32_t index = OpenIndex("p.mdx");
  EXPECT_GE(index, 0);
  EXPECT_EQ(MdxClose(index), kOk);
}

TEST_F(IndexCreateTest, RefusedArgumentsTouchNoFile) {
  const std::vector<uint8_t> kept = {1, 2, 3};
  testing::WriteFileBytes(dir_.Path("customers.mdx"), kept);
  testing::WriteFileBytes(dir_.Path("a.mdx"), kept);
  // The page size of 1 is valid here, so this refusal can come from the name alone.
  EXPECT_EQ(MdxCreate(dir_.Name("customers.mdx").c_str(), 1, 0), kInvalidFilename);
  EXPECT_EQ(MdxCreate(dir_.Name("a.mdx").c_str(), 0, 0), kInvalidBlockSize);
  EXPECT_EQ(MdxCreate(dir_.Name("a.mdx").c_str(), 33, 0), kInvalidBlockSize);
  EXPECT_EQ(testing::ReadFileBytes(dir_.Path("customers.mdx")), kept);
  EXPECT_EQ(testing::ReadFileBytes(dir_.Path("a.mdx")), kept);
  EXPECT_EQ(platform_.Count(PlatformCall::kCreate), 0u);
  EXPECT_EQ(MdxCreate(nullptr, 1, 0), kParameterNull);
  EXPECT_EQ(MdxCreate(u"", 1, 0), kInvalidFilename);
}

TEST_F(IndexCreateTest, TheBaseNameIsTheLastPartWithoutExtension) {
  // The directory has a dot of its own, so cutting the path at its first dot would give OLD
  // instead of TAGS.
  std::filesystem::create_directories(std::filesystem::u8path(dir_.Path("old.dir")));
  ASSERT_EQ(MdxCreate(dir_.Name("old.dir/tags").c_str(), 1, 0), kOk);
  const std::vector<uint8_t> bytes =
      testing::ReadFileBytes(dir_.Path("old.dir/tags"));
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 20),
            std::string("TAGS") + std::string(12, '\0'));
  ASSERT_EQ(MdxCreate(dir_.Name("a.b.mdx").c_str(), 1, 0), kOk);
  // One extension is removed: a.b.mdx gives A.B in bytes 4 to 6, then zero.
  EXPECT_EQ(testing::ReadFileBytes(dir_.Path("a.b.mdx"))[7], 0);
  EXPECT_EQ(testing::ReadFileBytes(dir_.Path("a.b.mdx"))[6], 'B');
}

TEST_F(IndexCreateTest, EveryFailingCallLeavesNoFileOpen) {
  for (uint32_t nth = 1;; ++nth) {
    platform_.Reset();
    // A failed create is still counted but leaves nothing to close, so nth 1 expects one close
    // fewer than creates.
    platform_.FailAtAny(nth);
    const StatusCode status = MdxCreate(dir_.Name("f.mdx").c_str(), 1, 0);
    platform_.Disarm();
    // Every file created is closed again.
    EXPECT_EQ(platform_.Count(PlatformCall::kClose),
              platform_.Count(PlatformCall::kCreate) - (nth == 1 ? 1u : 0u))
        << nth;
    // Success means that nth lies beyond the last call made, which ends the loop.
    if (status == kOk) break;
    EXPECT_LT(status, 0) << nth;
  }
}

}  // namespace
}  // namespace xdb
