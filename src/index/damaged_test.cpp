// Damaged index files: every header and tag header byte changed, pages cut,
// key counts too large, child pointers into the header, past the end and in
// a loop. Each open, walk and seek gives a status; none crashes or hangs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "index/index.h"
#include "runtime/sys.h"
#include "tests/support/index_fixture.h"

namespace xdb {
namespace {

using testing::IndexTest;
using testing::MdxBuilder;
using testing::MdxEntry;
using testing::MdxTagShape;

class IndexDamagedTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    MdxTagShape shape;
    shape.key_length = 3;
    for (uint32_t i = 0; i < 30; ++i) {
      char text[4];
      std::snprintf(text, sizeof(text), "%03u", i * 10);
      shape.entries.emplace_back(text, i + 1);
    }
    shape.per_leaf = 3;
    shape.per_node = 3;
    builder_.AddTag(shape);
    good_ = builder_.Bytes();
  }

  // Opens the bytes, then walks and seeks every way; returns the first
  // failure met (0 when everything read).
  StatusCode Exercise(const std::vector<uint8_t>& bytes) {
    WriteIndex("d.mdx", bytes);
    StatusCode status = kOk;
    const int32_t index = OpenIndex("d.mdx", 0, &status);
    if (index < 0) return status;
    StatusCode first = kOk;
    const auto note = [&first](StatusCode s) {
      if (IsFailure(s) && first == kOk) first = s;
    };
    const int32_t tag = OpenTag(index, 1, &status);
    note(status);
    if (tag >= 0) {
      StatusCode end = kOk;
      Walk(tag, false, &end);
      note(end);
      Walk(tag, true, &end);
      note(end);
      for (int32_t mode : {1, 2, 11, 12, 13, 14, 15}) {
        for (const char* key : {"", "000", "145", "290", "999"}) {
          note(SeekKey(tag, key, mode, 5).status);
          uint8_t buffer[kMdxKeyBufferSize] = {};
          uint32_t record = 0;
          note(MdxKeySkip(tag, buffer, &record, kMdxSkipNext));
          note(MdxKeySkip(tag, buffer, &record, kMdxSkipPrevious));
        }
      }
    }
    EXPECT_EQ(MdxClose(index), kOk);
    return first;
  }

  void Put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  }

  MdxBuilder builder_;
  std::vector<uint8_t> good_;
};

TEST_F(IndexDamagedTest, TheGoodFileReadsThrough) {
  EXPECT_EQ(Exercise(good_), kOk);
  ASSERT_GE(builder_.Interiors().size(), 3u);  // three levels
}

TEST_F(IndexDamagedTest, EveryHeaderAndTagHeaderByteChanged) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i < 48; ++i) offsets.push_back(i);
  for (size_t i = 512 + 32; i < 512 + 64; ++i) offsets.push_back(i);
  const size_t header = builder_.HeaderPage() * 512;
  for (size_t i = 0; i < 248; ++i) offsets.push_back(header + i);
  for (size_t at : offsets) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF},
                          static_cast<uint8_t>(good_[at] ^ 0x81)}) {
      std::vector<uint8_t> bytes = good_;
      bytes[at] = value;
      Exercise(bytes);  // any status; no crash, no hang
      EXPECT_EQ(SysSlotsInUse(), 0) << at;
    }
  }
}

TEST_F(IndexDamagedTest, CutFiles) {
  for (size_t length = 0; length < good_.size(); length += 97) {
    std::vector<uint8_t> bytes(good_.begin(), good_.begin() + length);
    const StatusCode status = Exercise(bytes);
    if (length < good_.size() - 512) {
      EXPECT_LT(status, 0) << length;
    }
  }
}

TEST_F(IndexDamagedTest, ChildPointersOutsideThePagesOrInALoop) {
  const uint32_t root = builder_.RootPage();
  const uint32_t interior = builder_.Interiors()[0];
  const struct {
    const char* what;
    uint32_t page;
    uint32_t pointer;
    StatusCode expected;
  } cases[] = {
      {"into the header", root, 0, kFilePointerRepositionFailed},
      {"into the tag table", interior, 2, kFilePointerRepositionFailed},
      {"past the end", interior, builder_.NextBlock(), kFilePointerRepositionFailed},
      {"far past the end", root, 0xFFFFFFF0u, kFilePointerRepositionFailed},
      {"to itself", root, root, kFileCorrupted},
      {"to the root", interior, root, kFileCorrupted},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good_;
    Put32(&bytes, c.page * 512 + 8, c.pointer);  // the first child
    EXPECT_EQ(Exercise(bytes), c.expected) << c.what;
  }
}

TEST_F(IndexDamagedTest, KeyCountsAboveThePageMaximum) {
  for (uint32_t count : {64u, 0x0000FFFFu, 0x00010001u, 0xFFFFFFFFu}) {
    for (uint32_t page : {builder_.RootPage(), builder_.Leaves()[4]}) {
      std::vector<uint8_t> bytes = good_;
      Put32(&bytes, page * 512, count);
      EXPECT_EQ(Exercise(bytes), kFileCorrupted) << count << " at " << page;
    }
  }
}

TEST_F(IndexDamagedTest, SharedSubtreesEndInsteadOfWalkingForever) {
  // Every child of every interior page names the same leaf, emptied: a walk
  // would enter it again and again.
  std::vector<uint8_t> bytes = good_;
  const uint32_t leaf = builder_.Leaves()[0];
  std::memset(bytes.data() + leaf * 512, 0, 12);
  for (uint32_t page : builder_.Interiors()) {
    const uint32_t count = testing::BytesU32(bytes, page * 512);
    for (uint32_t i = 0; i <= count; ++i) {
      Put32(&bytes, page * 512 + 8 + i * 8, leaf);
    }
  }
  const StatusCode status = Exercise(bytes);
  EXPECT_TRUE(status == kOk || status == kFileCorrupted) << status;

  // The same with the leaf full: a walk meets its entries again and again
  // (and, with the position found again by the last entry, in a circle); it
  // ends at the latest once it has taken more steps than the file holds
  // entries.
  bytes = good_;
  for (uint32_t page : builder_.Interiors()) {
    const uint32_t count = testing::BytesU32(bytes, page * 512);
    for (uint32_t i = 0; i <= count; ++i) Put32(&bytes, page * 512 + 8 + i * 8, leaf);
  }
  WriteIndex("loop.mdx", bytes);
  for (int32_t mode : {0, kMdxOpenAutoLock}) {
    const int32_t index = OpenIndex("loop.mdx", mode);
    ASSERT_GE(index, 0);
    const int32_t tag = OpenTag(index, 1);
    for (bool reverse : {false, true}) {
      StatusCode end = kOk;
      const size_t steps = Walk(tag, reverse, &end).size();
      EXPECT_TRUE(end == kFileCorrupted || end == kNoMoreKeys) << end;
      EXPECT_LE(steps, size_t{builder_.NextBlock() + 1} * 62 + 1);  // and the first
    }
    EXPECT_EQ(MdxClose(index), kOk);
  }
}

}  // namespace
}  // namespace xdb
