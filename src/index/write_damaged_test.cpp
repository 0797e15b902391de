// Damaged index files under the write side and the check: bytes of a good
// file flipped at random, then the check, insertions, deletions and tag
// changes run on it. Each gives a status; none crashes, hangs or reads or
// writes outside its buffers (the sanitizer preset watches).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "index/index.h"
#include "runtime/bytes.h"
#include "tests/support/index_write_fixture.h"

namespace xdb::testing {
namespace {

class WriteDamagedTest : public IndexWriteTest {};

TEST_F(WriteDamagedTest, FlippedBytesGiveAStatusNeverACrash) {
  NewTag shape;
  shape.key_length = 100;
  Make(shape);
  ASSERT_EQ(MdxTagCreate(index_, "OTHER", 'N', "AMOUNT", 0), kOk);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(Add(std::to_string(1000 + i * 7 % 60), i + 1), kOk);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Remove(std::to_string(1000 + i * 7 % 60), i + 1), kOk);
  Close();
  const std::vector<uint8_t> good = ReadFileBytes(dir_.Path("t.mdx"));
  std::mt19937 random(7);
  std::u16string name = dir_.Name("t.mdx");
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Mostly page bytes; now and then the counters or the tag table.
      const size_t at = random() % 4 == 0 ? 28 + random() % 16 + (random() % 2) * 512
                                          : 2048 + random() % (bytes.size() - 2048);
      bytes[at] = static_cast<uint8_t>(random());
    }
    WriteFileBytes(dir_.Path("t.mdx"), bytes);
    if (IsFailure(MdxOpen(&index_, name.c_str(), round % 3 == 0 ? kMdxOpenWriteThrough : 0))) {
      index_ = -1;
      continue;
    }
    CheckProblems(index_);
    if (!IsFailure(MdxTagOpenByName(&tag_, index_, "T"))) {
      for (int k = 0; k < 6; ++k) {
        const std::string text = std::to_string(1000 + random() % 70);
        if (random() % 2) {
          Add(text, 1 + random() % 70);
        } else {
          Remove(text, 1 + random() % 70);
        }
      }
      Forward();
      MdxTagClose(tag_);
    }
    tag_ = -1;
    MdxTagCreate(index_, "NEW", 'C', "K", 8);
    MdxTagErase(index_, "OTHER");
    CheckProblems(index_);
    MdxClose(index_);
    index_ = -1;
  }
}

}  // namespace
}  // namespace xdb::testing
