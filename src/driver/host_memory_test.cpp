// The record of blocks handed to the host: every block is found again once,
// with its owner and count, in whatever order the host gives them back.
#include "driver/host_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace xdb {
namespace {

// Addresses that are only recorded, never touched, spaced as an allocator
// spaces small blocks, in an order that makes their searches meet.
std::vector<void*> FakeBlocks(uint32_t count) {
  std::mt19937 random(11);
  std::set<uintptr_t> taken;
  std::vector<void*> blocks;
  while (blocks.size() < count) {
    const uintptr_t address = 0x10000 + 16 * static_cast<uintptr_t>(random() % (1u << 24));
    if (taken.insert(address).second) blocks.push_back(reinterpret_cast<void*>(address));
  }
  return blocks;
}

TEST(HostBlocksTest, EachBlockComesBackOnceInAnyOrder) {
  const uint32_t before = HostBlocksOutstanding();
  constexpr uint32_t kCount = 5000;
  const std::vector<void*> blocks = FakeBlocks(kCount + 1);
  auto FakeBlock = [&blocks](uint32_t i) { return blocks[i]; };
  std::vector<uint32_t> order(kCount);
  for (uint32_t i = 0; i < kCount; ++i) order[i] = i;
  std::mt19937 random(7);
  // In the order given, the reverse, and shuffled; each time with blocks
  // given back and kept again among the others, as a host does.
  for (int round = 0; round < 3; ++round) {
    for (uint32_t i : order) {
      const auto owner = i % 2 ? HostBlockOwner::kEngine : HostBlockOwner::kDriver;
      ASSERT_EQ(HostBlockKeep(FakeBlock(i), owner, i * 3), kOk);
    }
    EXPECT_EQ(HostBlocksOutstanding(), before + kCount);
    if (round == 1) std::reverse(order.begin(), order.end());
    if (round == 2) std::shuffle(order.begin(), order.end(), random);
    for (size_t k = 0; k < order.size(); ++k) {
      const uint32_t i = order[k];
      HostBlockOwner owner;
      uint32_t count = 0;
      ASSERT_TRUE(HostBlockTake(FakeBlock(i), &owner, &count)) << i;
      EXPECT_EQ(owner, i % 2 ? HostBlockOwner::kEngine : HostBlockOwner::kDriver);
      EXPECT_EQ(count, i * 3);
      EXPECT_FALSE(HostBlockTake(FakeBlock(i), &owner, &count)) << i;
      if (k % 7 == 0) {
        // Kept again at once and taken again: the others stay findable.
        ASSERT_EQ(HostBlockKeep(FakeBlock(i), owner, count), kOk);
        ASSERT_TRUE(HostBlockTake(FakeBlock(i), nullptr, nullptr)) << i;
      }
    }
    EXPECT_EQ(HostBlocksOutstanding(), before);
  }
  EXPECT_FALSE(HostBlockTake(FakeBlock(kCount), nullptr, nullptr));
  EXPECT_FALSE(HostBlockTake(nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace xdb
