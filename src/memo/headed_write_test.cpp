// Writing memos of the headed layout: block arithmetic, the free-block
// chain, replacing in place or as a new memo.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "memo/memo.h"
#include "platform/fault_platform.h"
#include "runtime/sys.h"
#include "tests/support/memo_fixture.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::BytesU32;
using testing::HeadedFileBytes;
using testing::MemoTest;
using testing::PutFreeRun;
using testing::PutHeadedMemo;
using testing::StoreBytesU32;

// Checks how memos of the headed layout are stored, by comparing raw file bytes with what the memo
// calls report. A test lays out h.dbt byte by byte or creates it, opens it, writes through the
// handle, then looks at the bytes on disk, the control block and the text read back. Helpers
// prepare a file with a known free chain and walk that chain as the file holds it, so a stale copy
// in memory can't hide a wrong link. Cases that lay out h.dbt again under the same name close the
// earlier handle first.
class HeadedWriteTest : public MemoTest {
 protected:
  // h.dbt of 512-byte blocks: memos at 1 and 7, free runs 2 (1 block) ->
  // 4 (3 blocks) -> 8 (2 blocks).
  void WriteTwoMemosThreeRuns() {
    std::vector<uint8_t> bytes = HeadedFileBytes(512, 2, 10);
    PutHeadedMemo(&bytes, 512, 1, "first");
    PutHeadedMemo(&bytes, 512, 7, "seventh");
    PutFreeRun(&bytes, 512, 2, 4, 1);
    PutFreeRun(&bytes, 512, 4, 8, 3);
    PutFreeRun(&bytes, 512, 8, 10, 2);
    WriteFile("h.dbt", bytes);
  }

  // The control block belongs to the handle's slot, so the pointer must not be used after
  // DbtClose.
  MemoFile* Block(int32_t handle) {
    return static_cast<MemoFile*>(SysSlotBlock(handle, kSlotMemo));
  }

  // The runs of the free chain as the file holds them: block -> blocks.
  std::vector<std::pair<uint32_t, uint32_t>> Chain(int32_t handle,
                                                   uint32_t block_size) {
    const std::vector<uint8_t> bytes = HandleBytes(handle);
    const uint32_t blocks = static_cast<uint32_t>(bytes.size() / block_size);
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    // The chain has no end mark of its own: a link equal to the block count, or beyond it, ends
    // the walk. The cap of 64 runs stops the loop if a broken chain leads back into itself.
    for (uint32_t cur = BytesU32(bytes, 0); cur < blocks && runs.size() < 64;
         cur = BytesU32(bytes, size_t{cur} * block_size)) {
      runs.emplace_back(cur, BytesU32(bytes, size_t{cur} * block_size + 4));
    }
    return runs;
  }
};

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

// The 8-byte block header counts towards the room, so one 512-byte block holds 504 bytes of text.
// With 505 the total is 513 and a second block is needed; 1016 fills two blocks of 512 or one of
// 1024 exactly.
TEST_F(HeadedWriteTest, MemoTakesWholeBlocksWithZeroPadding) {
  struct Case {
    uint32_t block_size;
    size_t length;
    uint32_t blocks;
  };
  const Case cases[] = {
      {512, 1, 1},    {512, 504, 1},   {512, 505, 2},
      {512, 1016, 2}, {1024, 1016, 1}, {1024, 1017, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SCOPED_TRACE(c.block_size);
    WriteFile("h.dbt", HeadedFileBytes(c.block_size, 1, 1));
    const int32_t handle = Open("h.dbt");
    ASSERT_GE(handle, 0);
    StatusCode status = kOk;
    const std::string text(c.length, 't');
    EXPECT_EQ(Write(handle, text, 0, 0, &status), 1u);
    ASSERT_EQ(status, kOk);
    const std::vector<uint8_t> bytes = HandleBytes(handle);
    ASSERT_EQ(bytes.size(), size_t{c.block_size} * (1 + c.blocks));
    const size_t start = c.block_size;
    // The marker 0xFFFF and the header length 8 are two adjacent 16-bit fields; read as one
    // little-endian number they give 0x0008FFFF.
    EXPECT_EQ(BytesU32(bytes, start), 0x0008FFFFu);
    EXPECT_EQ(BytesU32(bytes, start + 4), c.length + 8);
    EXPECT_EQ(std::string(bytes.begin() + start + 8,
                          bytes.begin() + start + 8 + c.length),
              text);
    for (size_t i = start + 8 + c.length; i < bytes.size(); ++i) {
      ASSERT_EQ(bytes[i], 0) << i;
    }
    // Nothing is free after an append to an empty chain, so the header must name the new block
    // count: 2 after a one-block memo, 3 after a two-block one.
    EXPECT_EQ(BytesU32(bytes, 0), 1 + c.blocks);
    EXPECT_EQ(Block(handle)->block_count, static_cast<int32_t>(1 + c.blocks));
    EXPECT_EQ(Read(handle, 1, &status), text);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

// A memo that fits one block costs one write for its blocks and one for the
// header's next free block, and reads back with one read.
TEST_F(HeadedWriteTest, ShortMemoTakesOneWriteAndOneRead) {
  WriteFile("h.dbt", HeadedFileBytes(512, 1, 1));
  FaultPlatform counter;
  // Installed before Open so that the handle's file calls go through the counter, and declared
  // after it so that it is destroyed first.
  ScopedPlatform scoped(&counter);
  const int32_t handle = Open("h.dbt");
  ASSERT_GE(handle, 0);
  StatusCode status = kOk;
  const std::string text(120, 'w');
  // Drops the calls made while opening, leaving just those of the write to be counted.
  counter.Reset();
  EXPECT_EQ(Write(handle, text, 0, 0, &status), 1u);
  ASSERT_EQ(status, kOk);
  EXPECT_EQ(counter.Count(PlatformCall::kWrite), 2u);
  counter.Reset();
  EXPECT_EQ(Read(handle, 1, &status), text);
  // Block header and text take 128 bytes together, so both come from the same block and the length
  // needs no separate read.
  EXPECT_EQ(counter.Count(PlatformCall::kRead), 1u);
  ASSERT_EQ(DbtClose(handle), kOk);
}

// 1200 bytes of text and the block header make 1208, which is 3 blocks; appended at 9 they move
// both the next free block and the block count to 12.
TEST_F(HeadedWriteTest, EmptyChainAppendsAtTheBlockCount) {
  std::vector<uint8_t> bytes = HeadedFileBytes(512, 9, 9);
  WriteFile("h.dbt", bytes);
  const int32_t handle = Open("h.dbt");
  StatusCode status = kOk;
  EXPECT_EQ(Write(handle, std::string(1200, 'c'), 0, 0, &status), 9u);
  ASSERT_EQ(status, kOk);
  EXPECT_EQ(Block(handle)->next_free_block, 12);
  EXPECT_EQ(Block(handle)->block_count, 12);
  EXPECT_EQ(BytesU32(HandleBytes(handle), 0), 12u);
}

// The search goes in chain order and takes a run whole. 600 bytes need 2 blocks, so run 2 is
// passed over and run 4 leaves the chain with all its 3 blocks; the one left over does not come
// back as a smaller run. 2000 bytes need 4 blocks, more than any run has, and go to the end of the
// file.
TEST_F(HeadedWriteTest, FreeChainGivesTheFirstRunThatFits) {
  struct Case {
    const char* what;
    size_t length;
    uint32_t block;
    uint32_t next_free;
    Runs runs;
    uint32_t block_count;
  };
  const Case cases[] = {
      {"first run", 100, 2, 4, {{4, 3}, {8, 2}}, 10},
      {"middle run", 600, 4, 2, {{2, 1}, {8, 2}}, 10},
      {"middle run taken whole", 1200, 4, 2, {{2, 1}, {8, 2}}, 10},
      {"none fits: appended", 2000, 10, 2, {{2, 1}, {4, 3}, {8, 2}}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTwoMemosThreeRuns();
    const int32_t handle = Open("h.dbt");
    StatusCode status = kOk;
    const std::string text(c.length, 'n');
    EXPECT_EQ(Write(handle, text, 0, 0, &status), c.block);
    ASSERT_EQ(status, kOk);
    EXPECT_EQ(BytesU32(HandleBytes(handle), 0), c.next_free);
    EXPECT_EQ(Chain(handle, 512), c.runs);
    EXPECT_EQ(Block(handle)->block_count, static_cast<int32_t>(c.block_count));
    EXPECT_EQ(Read(handle, static_cast<int32_t>(c.block), &status), text);
    EXPECT_EQ(Read(handle, 1, &status), "first");
    EXPECT_EQ(Read(handle, 7, &status), "seventh");
    // The chain's last run ends at the block count.
    const std::vector<uint8_t> after = HandleBytes(handle);
    // An append must also rewrite the last run's link, here from 10 to 14. Left at 10, it would
    // lead the chain into the new memo's blocks.
    EXPECT_EQ(BytesU32(after, size_t{c.runs.back().first} * 512),
              c.block_count);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

// Records the file offset of every write.
class WriteRecorder : public FaultPlatform {
 public:
  std::vector<uint32_t> writes;

  bool FileSeek(FileHandle file, int32_t distance, SeekFrom from,
                uint32_t* position) override {
    // The caller may pass a null position, so the offset is taken into a local first. A failed
    // seek leaves the tracked position alone.
    uint32_t at = 0;
    const bool ok = FaultPlatform::FileSeek(file, distance, from, &at);
    if (ok) position_ = at;
    if (ok && position != nullptr) *position = at;
    return ok;
  }
  bool FileRead(FileHandle file, void* buffer, uint32_t count,
                uint32_t* done) override {
    const bool ok = FaultPlatform::FileRead(file, buffer, count, done);
    // Advances by the bytes really read, so a short read keeps the position right. done must not
    // be null here.
    position_ += *done;
    return ok;
  }
  bool FileWrite(FileHandle file, const void* buffer, uint32_t count,
                 uint32_t* done) override {
    // Noted before the call, since the position moves with the write; a write that fails is
    // therefore recorded too.
    writes.push_back(position_);
    const bool ok = FaultPlatform::FileWrite(file, buffer, count, done);
    position_ += *done;
    return ok;
  }

 private:
  // One position serves whatever handle is passed, so the offsets are meaningful while a single
  // file is in use.
  uint32_t position_ = 0;
};

// The header's next free block is written once: before the memo when the
// memo takes the chain's first run (so that a write cut short leaves no
// chain into the memo's blocks), else not at all.
TEST_F(HeadedWriteTest, HeaderNextFreeBlockLeavesTheFirstRunFirst) {
  struct Case {
    const char* what;
    size_t length;
    bool header_written;
  };
  const Case cases[] = {
      {"first run", 100, true},
      {"middle run", 600, false},
      {"appended", 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTwoMemosThreeRuns();
    WriteRecorder recorder;
    ScopedPlatform scoped(&recorder);
    const int32_t handle = Open("h.dbt");
    StatusCode status = kOk;
    Write(handle, std::string(c.length, 'n'), 0, 0, &status);
    ASSERT_EQ(status, kOk);
    const std::vector<uint32_t>& writes = recorder.writes;
    ASSERT_FALSE(writes.empty());
    // Memo blocks and run headers begin at byte 512 or later, so a write at offset 0 can only be
    // the header's.
    const auto header_writes = std::count(writes.begin(), writes.end(), 0u);
    EXPECT_EQ(header_writes, c.header_written ? 1 : 0);
    if (c.header_written) {
      EXPECT_EQ(writes.front(), 0u);
    }
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(HeadedWriteTest, ReplaceWritesInPlaceOrFreesTheOldBlocks) {
  // The memo to replace at 1 (room 1,024 bytes), another at 3, one free run
  // at 4 of 1 block; 5 blocks.
  struct Case {
    const char* what;
    size_t length;
    uint32_t block;
    uint32_t next_free;
    Runs runs;
  };
  // The old memo takes 1008 bytes in 2 blocks, so its room is 1024 and a text of 1016 still fits.
  // One byte more needs 3 blocks: the free run of 1 is too small, the memo is appended at 5, and
  // blocks 1 and 2 join the chain behind run 4. The chain is thus not sorted by block number.
  const Case cases[] = {
      {"fits the room", 1016, 1, 4, {{4, 1}}},
      {"shorter", 10, 1, 4, {{4, 1}}},
      {"one byte more", 1017, 5, 4, {{4, 1}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = HeadedFileBytes(512, 4, 5);
    PutHeadedMemo(&bytes, 512, 1, std::string(1000, 'o'));
    PutHeadedMemo(&bytes, 512, 3, "third");
    PutFreeRun(&bytes, 512, 4, 5, 1);
    WriteFile("h.dbt", bytes);
    const int32_t handle = Open("h.dbt");
    StatusCode status = kOk;
    const std::string text(c.length, 'r');
    // 0x100 is replace mode, and the 1 after it names the memo to replace.
    EXPECT_EQ(Write(handle, text, 0x100, 1, &status), c.block);
    ASSERT_EQ(status, kOk);
    const std::vector<uint8_t> after = HandleBytes(handle);
    EXPECT_EQ(BytesU32(after, 0), c.next_free);
    EXPECT_EQ(Chain(handle, 512), c.runs);
    EXPECT_EQ(Read(handle, static_cast<int32_t>(c.block), &status), text);
    EXPECT_EQ(Read(handle, 3, &status), "third");
    if (c.block == 1) {
      // Zero padding ends with the new text's last block; the rest of the
      // old room stays as it was.
      const size_t end = 512 + (c.length + 8 + 511) / 512 * 512;
      for (size_t i = 512 + 8 + c.length; i < end; ++i) {
        ASSERT_EQ(after[i], 0) << i;
      }
      // For the text of 10 bytes, end is 1024, and bytes 1024 to 1535 must still hold the old
      // text. For 1016 bytes, end is 1536 and the compared ranges are empty.
      EXPECT_EQ(std::vector<uint8_t>(after.begin() + end,
                                     after.begin() + 3 * 512),
                std::vector<uint8_t>(bytes.begin() + end,
                                     bytes.begin() + 3 * 512));
    }
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(HeadedWriteTest, FreedBlocksJoinTheChainWhenTheLastRunIsTaken) {
  // Runs 2 (1 block) -> 4 (3 blocks); the memo at 7 grows into run 4, and
  // its own blocks must come after run 2, the chain's new last run.
  std::vector<uint8_t> bytes = HeadedFileBytes(512, 2, 9);
  PutHeadedMemo(&bytes, 512, 1, "first");
  PutFreeRun(&bytes, 512, 2, 4, 1);
  PutFreeRun(&bytes, 512, 4, 9, 3);
  PutHeadedMemo(&bytes, 512, 7, std::string(900, 'o'));
  WriteFile("h.dbt", bytes);
  const int32_t handle = Open("h.dbt");
  StatusCode status = kOk;
  // 1408 bytes need 3 blocks, which run 4 has exactly. Freeing the old memo has to find the last
  // run after run 4 is unlinked; a link stored in run 4 would be overwritten by the text or lost
  // with it.
  EXPECT_EQ(Write(handle, std::string(1400, 'g'), 0x100, 7, &status), 4u);
  ASSERT_EQ(status, kOk);
  EXPECT_EQ(Chain(handle, 512), (Runs{{2, 1}, {7, 2}}));
  // The only run taken: the freed memo becomes the whole chain.
  bytes = HeadedFileBytes(512, 4, 9);
  PutHeadedMemo(&bytes, 512, 1, "first");
  PutFreeRun(&bytes, 512, 4, 9, 3);
  PutHeadedMemo(&bytes, 512, 7, std::string(900, 'o'));
  ASSERT_EQ(DbtClose(handle), kOk);
  WriteFile("h.dbt", bytes);
  const int32_t again = Open("h.dbt");
  EXPECT_EQ(Write(again, std::string(1400, 'g'), 0x100, 7, &status), 4u);
  ASSERT_EQ(status, kOk);
  // With no run left to carry the link, the header itself must point to block 7.
  EXPECT_EQ(Chain(again, 512), (Runs{{7, 2}}));
  // The file did not grow, so the freed run, now the last, ends the chain with the unchanged block
  // count 9.
  EXPECT_EQ(BytesU32(HandleBytes(again), 7 * 512), 9u);
}

TEST_F(HeadedWriteTest, FreedBlocksAreUsedAgain) {
  ASSERT_EQ(DbtCreate(dir_.Name("h.dbt").c_str(), 1, 2), kOk);
  const int32_t handle = Open("h.dbt");
  std::map<uint32_t, std::string> memos;
  StatusCode status = kOk;
  for (int round = 0; round < 40; ++round) {
    // Lengths run from 50 to 1933 bytes, that is 1 to 4 blocks, in a fixed order, so a failure can
    // be repeated.
    const std::string text(static_cast<size_t>(50 + round * 97 % 1900),
                           static_cast<char>('a' + round % 26));
    if (round % 3 == 2 && !memos.empty()) {
      auto it = memos.begin();
      std::advance(it, round % memos.size());
      // Copied before the erase, which invalidates the iterator. The entry goes first because the
      // replacement may return the same block or another.
      const uint32_t replaced = it->first;
      memos.erase(it);
      const uint32_t block = Write(handle, text, 0x100, replaced, &status);
      ASSERT_EQ(status, kOk);
      memos[block] = text;
    } else {
      const uint32_t block = Write(handle, text, 0, 0, &status);
      ASSERT_EQ(status, kOk);
      // A new memo must never be given a block where a live one begins.
      ASSERT_EQ(memos.count(block), 0u);
      memos[block] = text;
    }
    // Reading everything back after each write shows damage to a neighbour in the round that
    // caused it.
    for (const auto& [block, stored] : memos) {
      ASSERT_EQ(Read(handle, static_cast<int32_t>(block), &status), stored)
          << "round " << round << " block " << block;
    }
  }
  // Nothing in the chain overlaps a live memo.
  for (const auto& [run, blocks] : Chain(handle, 512)) {
    for (const auto& [block, text] : memos) {
      const uint32_t memo_blocks =
          static_cast<uint32_t>((text.size() + 8 + 511) / 512);
      // Two block ranges are apart when one ends at or before the other's start: a run of 2 at
      // block 3 ends at 5, so a memo may begin at 5 but not at 4.
      EXPECT_TRUE(run + blocks <= block || block + memo_blocks <= run)
          << run << " " << block;
    }
  }
}

// 32,768 is one more than a signed 16-bit number holds, so a count narrowed anywhere on the way
// would turn negative. The second write proves that the large count is also used to place the next
// memo.
TEST_F(HeadedWriteTest, MemoOfMoreThan32767BlocksKeepsItsBlockCount) {
  ASSERT_EQ(DbtCreate(dir_.Name("h.dbt").c_str(), 1, 2), kOk);
  const int32_t handle = Open("h.dbt");
  StatusCode status = kOk;
  const std::string text(size_t{32768} * 512 - 8, 'L');  // 32,768 blocks
  ASSERT_EQ(Write(handle, text, 0, 0, &status), 1u);
  ASSERT_EQ(status, kOk);
  EXPECT_EQ(Block(handle)->next_free_block, 1 + 32768);
  EXPECT_EQ(Write(handle, "after", 0, 0, &status), 1u + 32768);
  EXPECT_EQ(Read(handle, 1, &status), text);
  EXPECT_EQ(Read(handle, 1 + 32768, &status), "after");
}

TEST_F(HeadedWriteTest, FileShorterThanABlockTakesItsFirstMemoAtBlockOne) {
  std::vector<uint8_t> bytes = HeadedFileBytes(1024, 1, 1);
  // 600 bytes still hold the whole 24-byte header, but less than the one block of 1024 it
  // describes.
  bytes.resize(600);
  WriteFile("h.dbt", bytes);
  const int32_t handle = Open("h.dbt");
  // DbtHeaderRefresh takes no handle and works on the current memo file, so this one must be
  // selected first.
  ASSERT_EQ(DbtSelect(handle), kOk);
  ASSERT_EQ(DbtHeaderRefresh(), kOk);  // block count 600 / 1024 = 0
  StatusCode status = kOk;
  EXPECT_EQ(Write(handle, "first", 0, 0, &status), 1u);
  ASSERT_EQ(status, kOk);
  const std::vector<uint8_t> after = HandleBytes(handle);
  // Bytes 4 to 23 include the block size. A memo placed by the block count of 0 would begin at
  // byte 0 and destroy them; just the next free block before them may change.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 4, after.begin() + 24),
            std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 24));
  EXPECT_EQ(BytesU32(after, 0), 2u);
  EXPECT_EQ(Read(handle, 1, &status), "first");
}

// With blocks of 16 bytes, block 1 begins inside the 24-byte file header and covers the block size
// at offset 20. Reading such a file still works, while a write must fail before it changes a byte.
TEST_F(HeadedWriteTest, BlockSizeBelowTheHeaderIsRefusedForWriting) {
  std::vector<uint8_t> bytes = HeadedFileBytes(16, 2, 2);
  PutHeadedMemo(&bytes, 16, 2, "ab");
  // The memo occupies block 2, so the empty chain is written as block count 3.
  StoreBytesU32(&bytes, 0, 3);
  WriteFile("h.dbt", bytes);
  const int32_t handle = Open("h.dbt");
  ASSERT_GE(handle, 0);
  StatusCode status = kOk;
  EXPECT_EQ(Read(handle, 2, &status), "ab");
  Write(handle, "x", 0, 0, &status);
  EXPECT_EQ(status, kInvalidBlockSize);
  EXPECT_EQ(HandleBytes(handle), bytes);
}

}  // namespace
}  // namespace xdb
