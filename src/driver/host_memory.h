// Memory handed to the host: every block the driver gives out is recorded
// with the allocator that made it, so that it goes back to that allocator
// alone, whatever the host says of it, and at most once.
#ifndef XDB_DRIVER_HOST_MEMORY_H_
#define XDB_DRIVER_HOST_MEMORY_H_

#include <cstddef>
#include <cstdint>

#include "runtime/status.h"

namespace xdb {

enum class HostBlockOwner : uint8_t {
  kDriver,  // the driver's own allocator (DriverAlloc)
  kEngine,  // the engine's (SysAlloc)
};

// The driver's own allocator: zero-filled blocks, null when out of memory.
void* DriverAlloc(size_t size);
void DriverFree(void* block);

// Records a block handed to the host, with a count the owner keeps beside it
// (entries of an array, for instance). kMemoryAllocationError when the record
// cannot be kept; the block is then not released.
StatusCode HostBlockKeep(void* block, HostBlockOwner owner, uint32_t count);
// Forgets a block handed out before: true with its owner and count, false
// when the driver never handed it out or took it back already.
bool HostBlockTake(void* block, HostBlockOwner* owner, uint32_t* count);
// Releases a block by the allocator of its owner.
void HostBlockRelease(void* block, HostBlockOwner owner);
// Blocks handed out and not taken back.
uint32_t HostBlocksOutstanding();

}  // namespace xdb

#endif  // XDB_DRIVER_HOST_MEMORY_H_
