// The record of blocks handed to the host, and the driver's own allocator.
#include "driver/host_memory.h"

#include <cstdlib>
#include <cstring>

#include "runtime/sys.h"

namespace xdb {
namespace {

struct HostBlock {
  void* block;
  uint32_t count;
  HostBlockOwner owner;
};

// The blocks handed out, in the driver's own memory so that the engine's
// planned allocation failures do not reach it.
struct HostBlocks {
  HostBlock* entries;
  uint32_t used;
  uint32_t room;
};

HostBlocks& Blocks() {
  static HostBlocks blocks;
  return blocks;
}

}  // namespace

void* DriverAlloc(size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

void DriverFree(void* block) { std::free(block); }

StatusCode HostBlockKeep(void* block, HostBlockOwner owner, uint32_t count) {
  HostBlocks& blocks = Blocks();
  if (blocks.used == blocks.room) {
    const uint32_t room = blocks.room == 0 ? 16 : blocks.room * 2;
    void* grown = std::realloc(blocks.entries, room * sizeof(HostBlock));
    if (grown == nullptr) return SysStatusSet(kMemoryAllocationError);
    blocks.entries = static_cast<HostBlock*>(grown);
    blocks.room = room;
  }
  blocks.entries[blocks.used++] = {block, count, owner};
  return kOk;
}

bool HostBlockTake(void* block, HostBlockOwner* owner, uint32_t* count) {
  if (block == nullptr) return false;
  HostBlocks& blocks = Blocks();
  // The host gives blocks back mostly in the order it got them, the latest
  // first: search from the end.
  for (uint32_t i = blocks.used; i-- > 0;) {
    if (blocks.entries[i].block != block) continue;
    if (owner != nullptr) *owner = blocks.entries[i].owner;
    if (count != nullptr) *count = blocks.entries[i].count;
    // The room stays for the next block: a host that fetches and frees one
    // memo per record would otherwise make it anew each time.
    blocks.entries[i] = blocks.entries[--blocks.used];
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
