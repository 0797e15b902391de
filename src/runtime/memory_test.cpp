// Engine memory blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/sys.h"

namespace xdb {
namespace {

// Exercises the allocator's contract: new and grown bytes are zero, a failed request says so
// through its status, and the outstanding count ends where it began. The middle test plans
// failures with SysAllocFailAt, whose argument picks which of the following allocations fails; a
// resize counts as one of them.
TEST(MemoryTest, BlocksAreZeroFilledAndGrowZeroFilled) {
  int32_t before = SysAllocOutstanding();
  unsigned char* block = nullptr;
  ASSERT_EQ(SysAllocOf(&block, 16), kOk);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(block[i], 0);
  // The marker bytes let the checks after each resize tell kept bytes from the zeros that growth
  // adds.
  std::memset(block, 0xAB, 16);
  void* raw = block;
  ASSERT_EQ(SysRealloc(&raw, 4096), kOk);
  block = static_cast<unsigned char*>(raw);
  EXPECT_EQ(block[15], 0xAB);
  for (int i = 16; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  ASSERT_EQ(SysRealloc(&raw, 8), kOk);
  EXPECT_EQ(static_cast<unsigned char*>(raw)[7], 0xAB);
  EXPECT_EQ(SysFree(raw), kOk);
  EXPECT_EQ(SysFree(nullptr), kOk);
  EXPECT_EQ(SysAllocOutstanding(), before);
}

TEST(MemoryTest, PlannedFailuresLeaveTheOldBlock) {
  void* block = nullptr;
  ASSERT_EQ(SysAlloc(&block, 4), kOk);
  std::memcpy(block, "abc", 4);
  SysAllocFailAt(1);
  void* kept = block;
  EXPECT_EQ(SysRealloc(&block, 100), kMemoryAllocationError);
  EXPECT_EQ(block, kept);
  EXPECT_STREQ(static_cast<char*>(block), "abc");
  SysFree(block);

  SysAllocFailAt(2);
  void* first = nullptr;
  // Starts non-null, so the null seen below must have been stored by the failing call.
  void* second = reinterpret_cast<void*>(1);
  EXPECT_EQ(SysAlloc(&first, 1), kOk);
  EXPECT_EQ(SysAlloc(&second, 1), kMemoryAllocationError);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(SysStatusGet(), kMemoryAllocationError);
  EXPECT_EQ(SysAllocFailAt(0), 2u);
  SysFree(first);
}

TEST(MemoryTest, HugeSizesFailCleanly) {
  void* block = nullptr;
  EXPECT_EQ(SysAlloc(&block, UINT32_MAX), kMemoryAllocationError);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(SysAlloc(nullptr, 1), kParameterNull);
}

}  // namespace
}  // namespace xdb
