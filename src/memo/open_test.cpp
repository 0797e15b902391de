// Opening, closing and selecting memo files; the header fields and lock.
#include <gtest/gtest.h>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "runtime/sys.h"
#include "tests/support/memo_fixture.h"

namespace xdb {
namespace {

using testing::HeadedFileBytes;
using testing::MemoTest;
using testing::StoreBytesU32;
using testing::TerminatedFileBytes;

// Writes small memo files byte by byte, opens them through the fixture and compares the resulting
// MemoFile fields, statuses and slot counts with expected values. Block reaches into the slot
// behind a handle, which lets the tests see fields that the calls themselves do not return. The
// lock and refresh tests rewrite the file while it is open, so stale values in the MemoFile can be
// told from refreshed ones.
class DbtOpenTest : public MemoTest {
 protected:
  MemoFile* Block(int32_t handle) {
    return static_cast<MemoFile*>(SysSlotBlock(handle, kSlotMemo));
  }
};

// Cuts the file short or pads it with zero bytes, so one helper serves sizes on either side of a
// limit.
std::vector<uint8_t> Sized(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// Replaces only the block size field at offset 20, low byte first; the rest stays as built for
// 512. 0xFE00 is stored as 00 FE and read back as -512.
std::vector<uint8_t> WithBlockSize(uint16_t stored) {
  std::vector<uint8_t> bytes = HeadedFileBytes(512, 1, 2);
  bytes[20] = static_cast<uint8_t>(stored);
  bytes[21] = static_cast<uint8_t>(stored >> 8);
  return bytes;
}

TEST_F(DbtOpenTest, SizeTypeAndBlockSizeDecideTheOpen) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t flags;
    StatusCode status;
    int32_t block_count = 0;
    int32_t block_size = 0;
    int8_t type = 0;
  };
  // Sizes sit on the limits: 511 bytes fail as type 1 but pass as type 2, where 511 / 512 gives 0
  // and is raised to 1. The 5000 bytes hold four whole blocks of 1024, and 16385 is one above the
  // largest block size.
  const Case cases[] = {
      {"511 bytes as type 1", Sized(TerminatedFileBytes(1, 1), 511), 1,
       kNotDbtFormat},
      {"511 bytes as type 2", Sized(HeadedFileBytes(512, 1, 1), 511), 2, kOk, 1,
       512, 2},
      {"512 bytes as type 0", TerminatedFileBytes(1, 1), 0, kOk, 1, 512, 1},
      {"511 bytes as type 0", Sized(TerminatedFileBytes(1, 1), 511), 0,
       kNotDbtFormat},
      {"513 bytes", Sized(TerminatedFileBytes(1, 1), 513), 7, kOk, 1, 512, 7},
      {"2048 bytes", TerminatedFileBytes(1, 4), 3, kOk, 4, 512, 3},
      {"100 bytes as type 2", Sized(HeadedFileBytes(512, 1, 1), 100), 2, kOk, 1,
       512, 2},
      {"23 bytes as type 2", Sized(HeadedFileBytes(512, 1, 1), 23), 2,
       kNotDbtFormat},
      {"type 4", TerminatedFileBytes(1, 2), 4, kInvalidVersion},
      {"type 8", TerminatedFileBytes(1, 2), 8, kInvalidVersion},
      {"block size 16384", Sized(WithBlockSize(16384), 3 * 16384), 2, kOk, 3,
       16384, 2},
      {"block size 1024", Sized(WithBlockSize(1024), 5000), 2, kOk, 4, 1024, 2},
      {"block size 16385", WithBlockSize(16385), 2, kInvalidBlockSize},
      {"block size 0", WithBlockSize(0), 2, kInvalidBlockSize},
      {"block size -512", WithBlockSize(0xFE00), 2, kInvalidBlockSize},
      {"block size 0x8000", WithBlockSize(0x8000), 2, kInvalidBlockSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("m.dbt", c.bytes);
    StatusCode status = kOk;
    const int32_t handle = Open("m.dbt", c.flags, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(SysStatusGet(), c.status);
    // A refused open must give its slot back as well as report -1.
    if (c.status != kOk) {
      EXPECT_EQ(handle, -1);
      EXPECT_EQ(SysSlotsInUse(), 0);
      continue;
    }
    ASSERT_GE(handle, 0);
    const MemoFile* memo = Block(handle);
    EXPECT_EQ(memo->block_count, c.block_count);
    EXPECT_EQ(memo->block_size, c.block_size);
    EXPECT_EQ(memo->memo_type, c.type);
    EXPECT_EQ(memo->next_free_block, 1);
    EXPECT_EQ(DbtClose(handle), kOk);
    EXPECT_EQ(SysSlotsInUse(), 0);
  }
}

TEST_F(DbtOpenTest, FlagsGiveAccessSharingFlushAndAutomaticLocking) {
  struct Case {
    int32_t flags;
    uint32_t memo_flags;
    uint16_t flush;
  };
  // The low digit 2 is the headed type. 0x100 asks for read-only, 0x200 for flushing, 0x400 for
  // sharing and 0x800 for automatic locking, which brings sharing and flushing with it. In 0x902
  // read-only access cancels the locking but not those two.
  const Case cases[] = {
      {0x002, kMemoOpen, 0},
      {0x102, kMemoOpen | kMemoReadOnly, 0},
      {0x202, kMemoOpen, 1},
      {0x402, kMemoOpen | kMemoShared, 0},
      {0x802, kMemoOpen | kMemoShared | kMemoAutoLock, 1},
      {0x902, kMemoOpen | kMemoShared | kMemoReadOnly, 1},
  };
  WriteFile("m.dbt", HeadedFileBytes(512, 1, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const int32_t handle = Open("m.dbt", c.flags);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(Block(handle)->flags, c.memo_flags);
    EXPECT_EQ(Block(handle)->flush_each_write, c.flush);
    EXPECT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(DbtOpenTest, RefusesMissingFilesAndNullArguments) {
  // Starts at a value no failed open leaves behind, so the -1 below must have been written by
  // DbtOpen.
  int32_t handle = 7;
  EXPECT_EQ(DbtOpen(&handle, dir_.Name("none.dbt").c_str(), 2), kCouldNotOpen);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(DbtOpen(&handle, u"", 2), kInvalidFilename);
  EXPECT_EQ(DbtOpen(nullptr, dir_.Name("none.dbt").c_str(), 2), kParameterNull);
  EXPECT_EQ(DbtOpen(&handle, nullptr, 2), kParameterNull);
  EXPECT_EQ(SysSlotsInUse(), 0);
}

TEST_F(DbtOpenTest, HandlesAreCheckedByKind) {
  WriteFile("m.dbt", HeadedFileBytes(512, 1, 1));
  const int32_t handle = Open("m.dbt");
  ASSERT_EQ(handle, 0);
  // With only handle 0 open, these are a negative handle, a slot not in use, and two values past
  // the end of the slot table.
  for (int32_t bad : {-1, 1, SysSlotCount(), SysSlotCount() + 1}) {
    EXPECT_EQ(DbtSelect(bad), kInvalidHandle) << bad;
    EXPECT_EQ(DbtClose(bad), kInvalidHandle) << bad;
  }
  EXPECT_EQ(DbtSelect(handle), kOk);
  EXPECT_EQ(DbtState().current, Block(handle));
  EXPECT_EQ(DbtClose(handle), kOk);
  EXPECT_EQ(DbtClose(handle), kInvalidHandle);
  // Closing clears the selection, and the refused second close does not bring it back.
  EXPECT_EQ(DbtState().current, nullptr);
  // The handle given back is the next one handed out.
  EXPECT_EQ(Open("m.dbt"), 0);
}

TEST_F(DbtOpenTest, ShutdownClosesMemoFilesLeftOpen) {
  WriteFile("m.dbt", HeadedFileBytes(512, 1, 1));
  ASSERT_GE(Open("m.dbt"), 0);
  // Ends the runtime with the memo still open; the functions registered by DbtOpen have to close
  // it.
  SysTerm();
  ASSERT_EQ(SysInit(2000, 0x100), kOk);
  // Closed, so an exclusive open succeeds again.
  const int32_t handle = Open("m.dbt");
  EXPECT_GE(handle, 0);
}

TEST_F(DbtOpenTest, HeaderLockTakesTheRangeAndRefreshes) {
  WriteFile("m.dbt", TerminatedFileBytes(1, 1));
  // Type 1, shared. At this point the MemoFile holds next free block 1 and a block count of 1.
  const int32_t handle = Open("m.dbt", 0x401);
  ASSERT_GE(handle, 0);
  MemoFile* memo = Block(handle);
  // Another writer moved the header on.
  std::vector<uint8_t> bytes = TerminatedFileBytes(9, 8);
  WriteFile("m.dbt", bytes);

  ASSERT_EQ(DbtSelect(handle), kOk);
  ASSERT_EQ(DbtHeaderLock(), kOk);
  EXPECT_EQ(memo->header_lock, kMemoHeaderLocked);
  // The terminated layout locks the 24 header bytes from offset 0.
  EXPECT_EQ(SysLockHeld(memo->file, 0, 24), 1);
  // These are the rewritten file's values, which shows that taking the lock also refreshed the
  // fields.
  EXPECT_EQ(memo->next_free_block, 9);
  EXPECT_EQ(memo->block_count, 8);

  ASSERT_EQ(DbtHeaderUnlock(), kOk);
  EXPECT_EQ(memo->header_lock, 0);
  EXPECT_EQ(SysLockCount(), 0);

  // Close gives a held lock back.
  ASSERT_EQ(DbtHeaderLock(), kOk);
  EXPECT_EQ(DbtClose(handle), kOk);
  EXPECT_EQ(SysLockCount(), 0);
}

TEST_F(DbtOpenTest, RefreshKeepsNoMinimumBlockCount) {
  WriteFile("m.dbt", HeadedFileBytes(512, 1, 1));
  const int32_t handle = Open("m.dbt", 0x402);
  ASSERT_GE(handle, 0);
  std::vector<uint8_t> bytes = HeadedFileBytes(512, 3, 1);
  // 100 / 512 is 0. Open would have raised this to 1, but a refresh stores it as it is.
  bytes.resize(100);
  WriteFile("m.dbt", bytes);
  ASSERT_EQ(DbtSelect(handle), kOk);
  ASSERT_EQ(DbtHeaderRefresh(), kOk);
  EXPECT_EQ(Block(handle)->next_free_block, 3);
  EXPECT_EQ(Block(handle)->block_count, 0);
}

}  // namespace
}  // namespace xdb
