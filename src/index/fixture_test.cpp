// The people-512 set written by an independent xBase library: its table,
// memo file and index file open by names in another case, and its three
// tags read with the other writer's habits (tags in creation order, bytes in
// reserved places, digit counts in numeric keys, its own empty date, keys of
// deleted records).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/index.h"
#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/index_fixture.h"
#include "tests/support/test_data.h"

namespace xdb {
namespace {

class IndependentFixtureTest : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    ASSERT_TRUE(testing::CopyTestData(
        "people-512", {"PEOPLE.dbf", "PEOPLE.dbt", "PEOPLE.MDX"}, dir_.Path("")));
  }
};

TEST_F(IndependentFixtureTest, FilesOpenByNamesInAnotherCase) {
  int32_t table = -1;
  EXPECT_EQ(DbfOpen(&table, dir_.Name("people.DBF").c_str(), 2, nullptr), kOk);
  int32_t memo = -1;
  EXPECT_EQ(DbtOpen(&memo, dir_.Name("People.dbt").c_str(), 2), kOk);
  const int32_t index = OpenIndex("people.mdx");
  ASSERT_GE(index, 0);
  EXPECT_EQ(DbfClose(table), kOk);
  EXPECT_EQ(DbtClose(memo), kOk);
  EXPECT_EQ(MdxClose(index), kOk);
  StatusCode status = kOk;
  EXPECT_EQ(OpenIndex("people.mdxx", 0, &status), -1);
  EXPECT_EQ(status, kCouldNotOpen);
}

TEST_F(IndependentFixtureTest, EveryTagReadsInBothDirections) {
  StatusCode status = kOk;
  const int32_t index = OpenIndex("PEOPLE.MDX", 0, &status);
  ASSERT_EQ(status, kOk);
  // The table lists NAME, AMOUNT, HIRED in creation order.
  for (const char* name : {"hired", "NAME", "Amount"}) {
    int32_t tag = -1;
    ASSERT_EQ(MdxTagOpenByName(&tag, index, name), kOk) << name;
    StatusCode end = kOk;
    const std::vector<std::string> forward = Walk(tag, false, &end);
    EXPECT_EQ(end, kNoMoreKeys);
    EXPECT_EQ(forward.size(), 300u) << name;
    std::vector<std::string> backward = Walk(tag, true, &end);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward) << name;
  }
  int32_t tag = -1;
  EXPECT_EQ(MdxTagOpenByNumber(&tag, index, 2), kTagInUse);
  EXPECT_EQ(MdxClose(index), kOk);
}

}  // namespace
}  // namespace xdb
