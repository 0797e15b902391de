// Damaged memo files: broken chains, lengths and block numbers that point
// outside the file, and files with bytes flipped, cut off or added. Each
// gives a status, never a crash, a hang or a huge allocation.
#include <gtest/gtest.h>

#include <string>

#include "memo/memo.h"
#include "runtime/sys.h"
#include "tests/support/memo_fixture.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::HeadedFileBytes;
using testing::MemoTest;
using testing::PutFreeRun;
using testing::PutHeadedMemo;
using testing::PutTerminatedMemo;
using testing::StoreBytesU32;
using testing::TerminatedFileBytes;

using DamagedMemoTest = MemoTest;

// The damage lies in the chain or in a block header, so the file still opens and the write is what
// must detect it. The 1100 bytes need at least three blocks, more than a one-block run offers, so
// the search cannot stop early at run 2.
TEST_F(DamagedMemoTest, BrokenFreeChainIsRefusedBeforeAnyWrite) {
  // Six blocks: a memo at 1, runs at 2 and 4 as each case sets them.
  struct Case {
    const char* what;
    uint32_t next_free;
    uint32_t run2_next, run2_blocks, run4_next, run4_blocks;
    uint16_t options;
    uint32_t block;
  };
  // In an intact chain 2 links to 4 and 4 links to 6, the first block past the file, which ends
  // it. The first case goes 2, 4, 2 and never gets there. The last case keeps the chain intact and
  // damages only the memo being replaced.
  const Case cases[] = {
      {"loop", 2, 4, 1, 2, 1, 0, 0},
      {"run links to itself", 2, 2, 1, 6, 1, 0, 0},
      {"link into the header", 2, 0, 1, 6, 1, 0, 0},
      {"head is the header", 0, 4, 1, 6, 1, 0, 0},
      {"head past the file", 1000, 4, 1, 6, 1, 0, 0},
      {"run reaches past the file", 2, 4, 1, 6, 1000, 0, 0},
      {"replaced memo's length past the file", 6, 4, 1, 6, 1, 0x100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = HeadedFileBytes(512, c.next_free, 6);
    PutHeadedMemo(&bytes, 512, 1, "memo");
    // A length of 0x10000 bytes would be 128 blocks in a file of six.
    if (c.block == 1) StoreBytesU32(&bytes, 512 + 4, 0x10000);
    PutFreeRun(&bytes, 512, 2, c.run2_next, c.run2_blocks);
    PutFreeRun(&bytes, 512, 4, c.run4_next, c.run4_blocks);
    WriteFile("h.dbt", bytes);
    const int32_t handle = Open("h.dbt");
    ASSERT_GE(handle, 0);
    StatusCode status = kOk;
    Write(handle, std::string(1100, 'x'), c.options, c.block, &status);
    EXPECT_EQ(status, kFileCorrupted);
    EXPECT_EQ(HandleBytes(handle), bytes);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(DamagedMemoTest, TerminatedNextFreeBlockOutsideTheFileIsRefused) {
  // 0 is the header block and 4 lies past the end. 0x00400000 * 512 is 2^31, one more than a
  // signed 32-bit offset can hold, and 0xFFFFFFFF turns into -1 as a signed block number.
  for (uint32_t next_free : {0u, 4u, 0x00400000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(next_free);
    std::vector<uint8_t> bytes = TerminatedFileBytes(next_free, 1);
    PutTerminatedMemo(&bytes, 1, "memo");
    WriteFile("t.dbt", bytes);
    const int32_t handle = Open("t.dbt", 1);
    StatusCode status = kOk;
    Write(handle, "new", 0, 0, &status);
    EXPECT_EQ(status, kFileCorrupted);
    EXPECT_EQ(HandleBytes(handle), bytes);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

// Opens a damaged file and uses it every way: whatever the statuses, nothing
// crashes or leaks, and a memo that a write accepts reads back.
class DamagedFilesTest : public MemoTest {
 protected:
  void Exercise(const std::vector<uint8_t>& bytes, int32_t type) {
    WriteFile("d.dbt", bytes);
    StatusCode status = kOk;
    const int32_t handle = Open("d.dbt", type, &status);
    // A refused open must give back its handle slot, since the caller has no handle to close.
    if (handle < 0) {
      EXPECT_LT(status, 0);
      EXPECT_EQ(SysSlotsInUse(), 0);
      return;
    }
    // The list mixes memo starts, blocks inside a memo or free run, and numbers past the end:
    // block 40 would start at byte 20480.
    for (int32_t block : {1, 2, 3, 4, 5, 6, 9, 40}) {
      const std::string text = Read(handle, block, &status);
      if (status == kOk) {
        // A false length may not make a read return far more than the file holds.
        EXPECT_LE(text.size(), 65536u + bytes.size());
      }
    }
    const std::string fresh(700, 'f');
    const uint32_t block = MemoTest::Write(handle, fresh, 0, 0, &status);
    if (status == kOk) {
      EXPECT_EQ(Read(handle, static_cast<int32_t>(block), &status), fresh);
    }
    // The status is left unchecked because block 2 may or may not still hold a valid memo. What
    // counts is that the close succeeds and no allocation or slot remains.
    MemoTest::Write(handle, "replaced", 0x100, 2, &status);
    EXPECT_EQ(DbtClose(handle), kOk);
    EXPECT_EQ(Outstanding(), 0);
    EXPECT_EQ(SysSlotsInUse(), 0);
  }

  // Offsets worth damaging: the file header and the first bytes of every
  // block, where block and run headers live.
  static std::vector<size_t> Offsets(size_t size) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i < size; ++i) {
      // For an image of 4096 bytes this gives 24 + 7 * 12 = 108 offsets.
      if (i < 24 || i % 512 < 12) offsets.push_back(i);
    }
    return offsets;
  }

  void DamageEveryWay(const std::vector<uint8_t>& good, int32_t type) {
    for (size_t offset : Offsets(good.size())) {
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x1A},
                            static_cast<uint8_t>(good[offset] ^ 0x80)}) {
        SCOPED_TRACE(offset);
        // Each trial starts from a new copy, so damage never adds up and a failure points to one
        // offset.
        std::vector<uint8_t> bytes = good;
        bytes[offset] = value;
        Exercise(bytes, type);
      }
    }
    // Starting at 0 includes the empty file. As 37 shares no factor with 512, the cuts fall at
    // changing places within the blocks.
    for (size_t size = 0; size < good.size(); size += 37) {
      SCOPED_TRACE(size);
      Exercise(std::vector<uint8_t>(good.begin(), good.begin() + size), type);
    }
    for (size_t extra : {1u, 8u, 511u, 513u, 4000u}) {
      SCOPED_TRACE(extra);
      std::vector<uint8_t> bytes = good;
      for (size_t i = 0; i < extra; ++i) {
        bytes.push_back(static_cast<uint8_t>(i * 131 + 7));
      }
      Exercise(bytes, type);
    }
  }
};

TEST_F(DamagedFilesTest, HeadedFileDamagedAnywhere) {
  // The free chain is blocks 3 and 4, then block 6, then 8 as its end. Memos lie on both sides of
  // each run, so a wrong run length or link would reach into one of them.
  std::vector<uint8_t> good = HeadedFileBytes(512, 3, 8);
  PutHeadedMemo(&good, 512, 1, "one");
  PutHeadedMemo(&good, 512, 2, "two");
  PutFreeRun(&good, 512, 3, 6, 2);
  PutHeadedMemo(&good, 512, 5, "five");
  PutFreeRun(&good, 512, 6, 8, 1);
  PutHeadedMemo(&good, 512, 7, std::string(300, '7'));
  DamageEveryWay(good, 2);
}

TEST_F(DamagedFilesTest, TerminatedFileDamagedAnywhere) {
  // The 700-byte memo fills blocks 2 and 3, so the next one starts at 4 and the next free block is
  // 6.
  std::vector<uint8_t> good = TerminatedFileBytes(6, 1);
  PutTerminatedMemo(&good, 1, "one");
  PutTerminatedMemo(&good, 2, std::string(700, '2'));
  PutTerminatedMemo(&good, 4, "four\x8D\x0Awrapped");
  PutTerminatedMemo(&good, 5, "five");
  DamageEveryWay(good, 1);
}

}  // namespace
}  // namespace xdb
