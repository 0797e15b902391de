// Start-up, the handle table and shutdown.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/sys.h"

namespace xdb {
namespace {

// Tests start-up, the handle table and shutdown through the runtime's own calls. The fixture
// starts the engine with 2000 handles and registers CloseRecording for three kinds; it notes the
// handle in g_closed and releases the slot, so a test can see what SysTerm closed and in what
// order. CloseFailing leaves its slot taken and so drives SysTerm into the discard path. TearDown
// shuts down and drops a planned allocation failure before the next test.
struct Block {
  int32_t value;
};

std::vector<int32_t> g_closed;

StatusCode CloseRecording(int32_t handle) {
  g_closed.push_back(handle);
  SysSlotRelease(handle);
  return kOk;
}

StatusCode CloseFailing(int32_t handle) { return kFileWriteFailure; }

class HandleTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_closed.clear();
    ASSERT_EQ(SysInit(2000, 0x100), kOk);
    // Shutdown gives every slot back through its kind's close.
    for (int32_t kind : {kSlotTable, kSlotMemo, kSlotIndex}) {
      // Has to follow SysInit, which clears the close functions.
      SysCloseRegister(kind, CloseRecording);
    }
  }
  void TearDown() override {
    SysTerm();
    SysAllocFailAt(0);
  }
  int32_t Take(int32_t kind) {
    int32_t handle = -1;
    Block* block = nullptr;
    EXPECT_EQ(SysSlotAllocOf(&handle, kind, &block), kOk);
    return handle;
  }
};

TEST_F(HandleTableTest, DriverStartGives1995Slots) {
  EXPECT_EQ(SysSlotCount(), 1995);
  EXPECT_EQ(SysSlotsInUse(), 0);
  EXPECT_EQ(SysDateFormatGet(), 2);
}

TEST_F(HandleTableTest, LowestFreeSlotIsGivenOut) {
  EXPECT_EQ(Take(kSlotTable), 0);
  EXPECT_EQ(Take(kSlotMemo), 1);
  EXPECT_EQ(Take(kSlotIndex), 2);
  SysSlotRelease(0);
  EXPECT_EQ(SysSlotsInUse(), 2);
  // The search starts at handle 0 again, so the gap is filled before 3 is given out.
  EXPECT_EQ(Take(kSlotTable), 0);
  EXPECT_EQ(Take(kSlotTable), 3);
}

TEST_F(HandleTableTest, BlocksAreZeroFilledAndKindChecked) {
  int32_t handle = -1;
  Block* block = nullptr;
  ASSERT_EQ(SysSlotAllocOf(&handle, kSlotMemo, &block), kOk);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->value, 0);
  EXPECT_EQ(SysSlotBlock(handle, kSlotMemo), block);
  EXPECT_EQ(SysSlotBlock(handle, kSlotTable), nullptr);
  EXPECT_EQ(SysSlotBlock(-1, kSlotMemo), nullptr);
  EXPECT_EQ(SysSlotBlock(SysSlotCount(), kSlotMemo), nullptr);
}

TEST_F(HandleTableTest, The1996thSlotIsRefused) {
  for (int32_t i = 0; i < 1995; ++i) ASSERT_EQ(Take(kSlotTable), i);
  int32_t handle = 0;
  Block* block = nullptr;
  EXPECT_EQ(SysSlotAllocOf(&handle, kSlotTable, &block), kNoHandlesAvailable);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(SysStatusGet(), kNoHandlesAvailable);
}

TEST_F(HandleTableTest, BadArgumentsOfSlotAlloc) {
  Block* block = nullptr;
  int32_t handle = 0;
  EXPECT_EQ(SysSlotAllocOf<Block>(nullptr, kSlotTable, &block), kParameterNull);
  EXPECT_EQ(SysSlotAlloc(&handle, kSlotTable, 4, nullptr), kParameterNull);
  for (int32_t kind : {0, 9, -1}) {
    handle = 7;
    EXPECT_EQ(SysSlotAllocOf(&handle, kind, &block), kUnknownSwitch) << kind;
    EXPECT_EQ(handle, 0);  // cleared before the kind is looked at
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(SysSlotsInUse(), 0);
  }
  SysAllocFailAt(1);
  EXPECT_EQ(SysSlotAllocOf(&handle, kSlotTable, &block), kMemoryAllocationError);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(SysSlotsInUse(), 0);
  // The failed allocation left slot 0 unmarked, so it is given out now.
  EXPECT_EQ(Take(kSlotTable), 0);
}

TEST_F(HandleTableTest, HandleCountsOutsideTheSlotRangeAreRefused) {
  // The old tables are dropped before the count is checked, so a refused start leaves 0 slots, not
  // 1995.
  EXPECT_EQ(SysInit(4, 0), kInvalidHandle);
  EXPECT_EQ(SysSlotCount(), 0);
  // Five handles are just the reserved ones: the start works but has no slot to give.
  EXPECT_EQ(SysInit(5, 0), kOk);
  EXPECT_EQ(SysSlotCount(), 0);
  // The slot count is 16-bit: one more would wrap it.
  EXPECT_EQ(SysInit(32767 + 5 + 1, 0), kInvalidHandle);
  EXPECT_EQ(SysSlotCount(), 0);
}

TEST_F(HandleTableTest, StartUpOptionsChooseTheDateFormat) {
  struct Case {
    int32_t options;
    int32_t format;
  };
  for (Case c : {Case{0x100, 2}, Case{3, 3}, Case{5, 5}, Case{6, 2},
                 Case{0x104, 4}, Case{1, 2}}) {
    ASSERT_EQ(SysInit(2000, c.options), kOk);
    EXPECT_EQ(SysDateFormatGet(), c.format) << c.options;
  }
}

TEST_F(HandleTableTest, ShutdownClosesEverySlotInHandleOrder) {
  Take(kSlotIndex);
  Take(kSlotTable);
  Take(kSlotMemo);
  SysSlotRelease(1);
  // Slot 1 is filled again last, so closing 0, 1, 2 follows the handles and not the order of
  // taking. The direct release above calls no close and leaves no entry in g_closed.
  Take(kSlotMemo);
  SysTerm();
  EXPECT_EQ(g_closed, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(SysSlotsInUse(), 0);
  EXPECT_EQ(SysSlotCount(), 0);
  EXPECT_EQ(SysStatusGet(), kOk);
  SysTerm();  // a second shutdown finds nothing to do
  EXPECT_EQ(g_closed.size(), 3u);
}

std::vector<int32_t> g_discarded;

void DiscardRecording(int32_t handle) {
  g_discarded.push_back(handle);
  SysSlotRelease(handle);
}

// A close that fails at shutdown cannot be retried: the slot is discarded
// (its file closed, its blocks freed) and the failure is the result.
TEST_F(HandleTableTest, ShutdownDiscardsWhatAFailingCloseKept) {
  g_discarded.clear();
  // Read while the two tables are allocated, hence the minus 2 once shutdown has freed them.
  int32_t outstanding = SysAllocOutstanding();
  SysCloseRegister(kSlotTable, CloseFailing, DiscardRecording);
  SysCloseRegister(kSlotIndex, CloseFailing);  // no discard: the block goes
  Take(kSlotTable);
  Take(kSlotMemo);
  Take(kSlotIndex);
  Take(kSlotTable);
  // A status left by earlier work must not show up as the result of the shutdown.
  SysStatusSet(kBadData);
  EXPECT_EQ(SysTerm(), kFileWriteFailure);
  EXPECT_EQ(SysStatusGet(), kFileWriteFailure);
  EXPECT_EQ(g_closed, (std::vector<int32_t>{1}));
  EXPECT_EQ(g_discarded, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(SysSlotsInUse(), 0);
  // Nothing left but what came before the handle and lock tables.
  EXPECT_EQ(SysAllocOutstanding(), outstanding - 2);
  EXPECT_EQ(SysTerm(), kOk);
}

TEST_F(HandleTableTest, StartUpSurvivesEveryAllocationFailure) {
  SysTerm();
  int32_t baseline = SysAllocOutstanding();
  // SysInit allocates twice, the slot table and then the lock list, so nth 1 and 2 fail and nth 3
  // goes through.
  for (uint32_t nth = 1;; ++nth) {
    SysAllocFailAt(nth);
    StatusCode status = SysInit(2000, 0x100);
    if (status == kOk) {
      EXPECT_GT(nth, 2u);
      break;
    }
    EXPECT_EQ(status, kMemoryAllocationError) << nth;
    // For nth 2 this shows that the slot table was freed when the lock list failed.
    EXPECT_EQ(SysAllocOutstanding(), baseline) << nth;
    ASSERT_LT(nth, 10u);
  }
  // The plan for the third allocation is still waiting; without this call the block taken below
  // would be that third one and fail.
  SysAllocFailAt(0);
  SysCloseRegister(kSlotTable, CloseRecording);
  EXPECT_EQ(Take(kSlotTable), 0);
}

}  // namespace
}  // namespace xdb
