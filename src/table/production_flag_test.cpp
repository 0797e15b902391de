// The production index flag set on an open table: that byte alone reaches
// the file, at once; a refused write leaves the table as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/sys.h"
#include "table/table.h"
#include "table/table_format.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::DbfBytes;
using testing::DbfField;
using testing::DbfRecord;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

const std::vector<DbfField> kFields = {{"TEXT", 'C', 9}};

class ProductionFlagTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    initial_ = DbfBytes(kFields, {DbfRecord(kFields, {"one"})});
    WriteFileBytes(dir_.Path("t.dbf"), initial_);
  }
  std::vector<uint8_t> Flagged() const {
    std::vector<uint8_t> bytes = initial_;
    bytes[kHeaderProductionIndex] = 1;
    return bytes;
  }
  std::vector<uint8_t> initial_;
};

// (The file is read only once it is closed: Windows refuses a second open
// of a file held exclusively.)
TEST_F(ProductionFlagTest, SetsThatByteAloneAtOnce) {
  const int32_t table = Open("t.dbf");
  ASSERT_GE(table, 0);
  const uint32_t before = platform_.Count(PlatformCall::kWrite);
  EXPECT_EQ(DbfProductionIndexSet(table), kOk);
  const uint32_t writes = platform_.Count(PlatformCall::kWrite);
  EXPECT_EQ(writes, before + 1);
  EXPECT_EQ(DbfProductionIndexSet(table), kOk);  // set already: nothing written
  EXPECT_EQ(DbfClose(table), kOk);               // nothing else to write
  EXPECT_EQ(platform_.Count(PlatformCall::kWrite), writes);
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), Flagged());  // the date as it was
}

TEST_F(ProductionFlagTest, RefusedForReadingOnlyAndOnAFailedWrite) {
  int32_t table = -1;
  ASSERT_EQ(DbfOpen(&table, dir_.Name("t.dbf").c_str(), 2 | kDbfOpenReadOnly, nullptr), kOk);
  EXPECT_EQ(DbfProductionIndexSet(table), kReadOnly);
  EXPECT_EQ(DbfClose(table), kOk);
  EXPECT_EQ(DbfProductionIndexSet(table), kInvalidHandle);

  table = Open("t.dbf");
  ASSERT_GE(table, 0);
  platform_.FailAt(PlatformCall::kWrite, 1);
  EXPECT_EQ(DbfProductionIndexSet(table), kFileWriteFailure);
  platform_.Disarm();
  EXPECT_EQ(DbfClose(table), kOk);
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), initial_);

  table = Open("t.dbf");
  ASSERT_GE(table, 0);
  EXPECT_EQ(DbfProductionIndexSet(table), kOk);
  EXPECT_EQ(DbfClose(table), kOk);
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), Flagged());
}

}  // namespace
}  // namespace xdb
