// The record of blocks handed to the host, and the driver's own allocator.
#include "driver/host_memory.h"

#include <cstdlib>
#include <cstring>

#include "runtime/sys.h"

namespace xdb {
namespace {

struct HostBlock {
  void* block;  // null: a free slot
  uint32_t count;
  HostBlockOwner owner;
};

// The blocks handed out, by address in an open-addressed table that is at
// most half full, in the driver's own memory so that the engine's planned
// allocation failures do not reach it. A host may hold many blocks and give
// them back in any order: each is found within a few slots.
struct HostBlocks {
  HostBlock* slots;
  uint32_t used;
  uint32_t room;  // a power of two; 0 before the first block
};

HostBlocks& Blocks() {
  static HostBlocks blocks;
  return blocks;
}

constexpr uint32_t kFirstRoom = 32;
constexpr uint32_t kMostRoom = uint32_t{1} << 31;

// The slot where the search for block begins.
uint32_t Home(const void* block, uint32_t room) {
  const uint64_t address = reinterpret_cast<uintptr_t>(block);
  return static_cast<uint32_t>((address * 0x9E3779B97F4A7C15u) >> 32) &
         (room - 1);
}

void Place(HostBlock* slots, uint32_t room, const HostBlock& entry) {
  uint32_t i = Home(entry.block, room);
  while (slots[i].block != nullptr) i = (i + 1) & (room - 1);
  slots[i] = entry;
}

// Doubles the table's room; false when there is no memory for it.
bool Grow(HostBlocks& blocks) {
  if (blocks.room >= kMostRoom) return false;
  const uint32_t room = blocks.room == 0 ? kFirstRoom : blocks.room * 2;
  auto* slots = static_cast<HostBlock*>(std::calloc(room, sizeof(HostBlock)));
  if (slots == nullptr) return false;
  for (uint32_t i = 0; i < blocks.room; ++i) {
    if (blocks.slots[i].block != nullptr) Place(slots, room, blocks.slots[i]);
  }
  std::free(blocks.slots);
  blocks.slots = slots;
  blocks.room = room;
  return true;
}

// Empties slot i, moving up the entries after it whose search would
// otherwise stop at the gap.
void Vacate(HostBlocks& blocks, uint32_t i) {
  const uint32_t mask = blocks.room - 1;
  for (uint32_t j = (i + 1) & mask; blocks.slots[j].block != nullptr;
       j = (j + 1) & mask) {
    const uint32_t home = Home(blocks.slots[j].block, blocks.room);
    // The entry at j may move to i when i lies on its way from home to j.
    if (((j - home) & mask) >= ((j - i) & mask)) {
      blocks.slots[i] = blocks.slots[j];
      i = j;
    }
  }
  blocks.slots[i] = HostBlock{};
}

}  // namespace

void* DriverAlloc(size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

void DriverFree(void* block) { std::free(block); }

StatusCode HostBlockKeep(void* block, HostBlockOwner owner, uint32_t count) {
  HostBlocks& blocks = Blocks();
  if (block == nullptr) return SysStatusSet(kParameterNull);
  if (uint64_t{blocks.used + 1} * 2 > blocks.room && !Grow(blocks)) {
    return SysStatusSet(kMemoryAllocationError);
  }
  Place(blocks.slots, blocks.room, HostBlock{block, count, owner});
  ++blocks.used;
  return kOk;
}

bool HostBlockTake(void* block, HostBlockOwner* owner, uint32_t* count) {
  HostBlocks& blocks = Blocks();
  if (block == nullptr || blocks.used == 0) return false;
  const uint32_t mask = blocks.room - 1;
  for (uint32_t i = Home(block, blocks.room); blocks.slots[i].block != nullptr;
       i = (i + 1) & mask) {
    if (blocks.slots[i].block != block) continue;
    if (owner != nullptr) *owner = blocks.slots[i].owner;
    if (count != nullptr) *count = blocks.slots[i].count;
    Vacate(blocks, i);
    --blocks.used;
    return true;
  }
  return false;
}

void HostBlockRelease(void* block, HostBlockOwner owner) {
  if (owner == HostBlockOwner::kEngine) {
    SysFree(block);
  } else {
    DriverFree(block);
  }
}

uint32_t HostBlocksOutstanding() { return Blocks().used; }

}  // namespace xdb
