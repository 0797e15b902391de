// The structural check of index files on damage that its walk must not
// follow: a header naming far more blocks than the file holds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "index/check.h"
#include "index/index.h"
#include "tests/support/index_write_fixture.h"

namespace xdb::testing {
namespace {

class CheckTest : public IndexWriteTest {};

bool Mentions(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Only the pages the file holds are examined: a next block near the 2 GiB
// limit is reported at once, and so is a root that lies past the file's end
// but below that next block.
TEST_F(CheckTest, NextBlockFarPastTheEndIsReportedWithoutCountingToIt) {
  Make();
  ASSERT_EQ(Add("A", 1), kOk);
  const uint32_t next = File().next_block;
  const uint32_t root = Tag().root_page;
  File().next_block = 0x3FFFFF00;
  Tag().root_page = next + 64;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> problems = Problems();
  const auto took = std::chrono::steady_clock::now() - start;
  File().next_block = next;
  Tag().root_page = root;
  EXPECT_TRUE(Mentions(problems, "its header says")) << problems.size();
  EXPECT_TRUE(Mentions(problems, "lies past the end of the file"));
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace xdb::testing
