// The structural check of index files on damage that its walk must not
// follow (a header naming far more blocks than the file holds), and on a
// file's length against its header's count.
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

// A file shorter than its header counts lacks pages: a problem. Room after
// the pages it counts (other writers leave it) is no damage, since every
// page the header counts is still checked: a note. The end-of-file byte
// after the last page is neither.
TEST_F(CheckTest, LengthPastTheHeaderCountIsANoteAndShortOfItAProblem) {
  Make();
  ASSERT_EQ(Add("A", 1), kOk);
  Close();
  const std::string path = dir_.Path("t.mdx");
  const std::vector<uint8_t> whole = ReadFileBytes(path);
  const std::string counted = std::to_string(BytesU32(whole, 32) * 512);
  ASSERT_EQ(std::to_string(whole.size()), counted);
  struct Case {
    long change;  // bytes added to (or taken from) the file's end
    std::vector<std::string> problems;
    std::vector<std::string> notes;
  };
  auto longer = [&](size_t size) {
    return "file: the file is " + std::to_string(size) + " bytes long, longer than the " +
           counted + " its header counts; the bytes after those are no page (other "
           "writers leave such room at the end)";
  };
  const Case cases[] = {
      {0, {}, {}},
      {1, {}, {}},
      {2, {}, {longer(whole.size() + 2)}},
      {1024, {}, {longer(whole.size() + 1024)}},
      {-512,
       {"file: the file is " + std::to_string(whole.size() - 512) +
        " bytes long; its header says " + counted},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    std::vector<uint8_t> bytes = whole;
    bytes.resize(static_cast<size_t>(static_cast<long>(whole.size()) + c.change), 0);
    WriteFileBytes(path, bytes);
    ASSERT_FALSE(IsFailure(MdxOpen(&index_, dir_.Name("t.mdx").c_str(), 0)));
    ProblemList found;
    EXPECT_EQ(MdxCheck(index_, &found), kOk);
    Close();
    // Cut short, the last page is missing: its problems follow the length's.
    if (c.change < 0) found.lines.resize(1);
    EXPECT_EQ(found.lines, c.problems);
    EXPECT_EQ(found.notes, c.notes);
  }
}

}  // namespace
}  // namespace xdb::testing
