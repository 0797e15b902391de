// The table description for the host: fields, record size, record count.
#include <gtest/gtest.h>

#include "tests/abi/host_fixture.h"

namespace xdb::testing {
namespace {

// Checks what a host learns about an open table: its fields, the size of a record in the host's
// memory and the record count. XDBFetchDataFileInfo hands out an array of field pointers that must
// go back through XDBFreeSavedDataInfo, so the tests read it before releasing it. Other cases pass
// foreign arrays, wrong counts, a bad handle and null pointers, and expect a harmless return or an
// error code.
class DescribeTest : public HostTest {};

TEST_F(DescribeTest, DescribesEveryField) {
  WriteTable("shape.dbf",
             {{"NAME", 'C', 10},
              {"AMOUNT", 'N', 8, 2},
              {"HIRED", 'D', 8},
              {"ACTIVE", 'L', 1},
              {"NOTES", 'M', 10},
              {"WIDE", 'N', 20, 0},
              {"WIDE2", 'N', 20, 2},
              {"NARROW", 'N', 19, 0},
              {"LONGTEXT", 'C', 300}},
             {{"A"}, {"B"}, {"C"}}, {false, true, false});
  StatusCode status;
  HostHandles handles = Open("shape.dbf", nullptr, &status);
  ASSERT_EQ(status, 0);
  uint32_t count = 0, size = 0;
  XdbField** info = nullptr;
  int32_t table = handles.table;
  ASSERT_EQ(XDBFetchDataFileInfo(&table, &count, &size, &info, 0), 0);
  ASSERT_EQ(count, 9u);
  ASSERT_NE(info, nullptr);
  // Only WIDE changes type: an N field 20 wide without decimals is described as T, while width 19,
  // or width 20 with 2 decimals, stays N.
  struct Expected {
    const char* name;
    char type;
    uint32_t width;
  } expected[] = {{"NAME", 'C', 10},    {"AMOUNT", 'N', 8}, {"HIRED", 'D', 8},
                  {"ACTIVE", 'L', 1},   {"NOTES", 'M', 10}, {"WIDE", 'T', 20},
                  {"WIDE2", 'N', 20},   {"NARROW", 'N', 19},
                  {"LONGTEXT", 'C', 300}};
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_STREQ(info[i]->name, expected[i].name);
    EXPECT_EQ(info[i]->type, static_cast<uint32_t>(expected[i].type)) << i;
    EXPECT_EQ(info[i]->width, expected[i].width) << i;
    // Holds for AMOUNT and WIDE2 as well, although both are stored with 2 decimals.
    EXPECT_EQ(info[i]->decimals, 0u);
  }
  // C, D and L fields take a terminator more.
  EXPECT_EQ(size, 40u + 20 + 20 + 19 + 301);
  uint32_t records = 0;
  EXPECT_EQ(XDBNRecurringRecordsToRead(table, &records, 0), 0);
  EXPECT_EQ(records, 3u);  // the deleted record counts
  EXPECT_EQ(XDBFreeSavedDataInfo(static_cast<int32_t>(count), info, 0), 0);
  EXPECT_EQ(Close(handles), 0);
}

TEST_F(DescribeTest, FreesOnlyWhatItHandedOutAndOnlyOnce) {
  WriteTable("two.dbf", {{"A", 'C', 4}, {"B", 'C', 4}}, {});
  HostHandles handles = Open("two.dbf");
  uint32_t count = 0, size = 0;
  XdbField** info = nullptr;
  ASSERT_EQ(XDBFetchDataFileInfo(&handles.table, &count, &size, &info, 0), 0);
  ASSERT_EQ(count, 2u);
  // Two C fields of 4 characters, each with its terminator: 2 x 5.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(XDBFreeSavedDataInfo(0, nullptr, 0), 0);
  // The count the host passes does not lead the driver past the array.
  EXPECT_EQ(XDBFreeSavedDataInfo(1000, info, 0), 0);
  // Nor does a second release of the same array, or one of the host's own.
  EXPECT_EQ(XDBFreeSavedDataInfo(2, info, 0), 0);
  XdbField* own[1] = {nullptr};
  EXPECT_EQ(XDBFreeSavedDataInfo(1, own, 0), 0);
  EXPECT_EQ(Close(handles), 0);
}

TEST_F(DescribeTest, FailuresWriteNoDescription) {
  uint32_t count = 7, size = 7, records = 7;
  XdbField** info = nullptr;
  // No table is opened in this test, so 3 names none.
  int32_t bad = 3;
  EXPECT_EQ(XDBFetchDataFileInfo(&bad, &count, &size, &info, 0), -213);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(XDBFetchDataFileInfo(nullptr, &count, &size, &info, 0), -221);
  // Both the handle and the pointer are wrong here; the null pointer's code wins.
  EXPECT_EQ(XDBFetchDataFileInfo(&bad, &count, &size, nullptr, 0), -221);
  EXPECT_EQ(XDBNRecurringRecordsToRead(bad, &records, 0), -213);
  // Unlike the count above, which keeps its 7, this output is set to 0 on failure.
  EXPECT_EQ(records, 0u);
}

}  // namespace
}  // namespace xdb::testing
