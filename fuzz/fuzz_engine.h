// What every fuzz target shares: the engine started once over the in-memory
// platform, and the check after each input that it left nothing behind.
#ifndef XDB_FUZZ_FUZZ_ENGINE_H_
#define XDB_FUZZ_FUZZ_ENGINE_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/memory_platform.h"
#include "runtime/sys.h"

namespace xdb::fuzz {

// The platform in force, with the engine started as the driver starts it.
inline MemoryPlatform& Engine() {
  static MemoryPlatform* platform = [] {
    auto* made = new MemoryPlatform();
    PlatformSet(made);
    if (SysInit(2000, 0x100) != kOk) std::abort();
    return made;
  }();
  return *platform;
}

// Blocks held by the engine itself once started (the handle table, the
// lock list).
inline int32_t EngineBaseline() {
  static const int32_t baseline = (Engine(), SysAllocOutstanding());
  return baseline;
}

// Stops the run when an input left a slot, a file or a block behind.
inline void ExpectClean(MemoryPlatform& platform) {
  if (SysSlotsInUse() != 0) {
    std::fprintf(stderr, "slots left in use: %d\n", SysSlotsInUse());
    std::abort();
  }
  if (platform.OpenCount() != 0) {
    std::fprintf(stderr, "files left open: %zu\n", platform.OpenCount());
    std::abort();
  }
  if (SysAllocOutstanding() != EngineBaseline()) {
    std::fprintf(stderr, "blocks leaked: %d\n",
                 SysAllocOutstanding() - EngineBaseline());
    std::abort();
  }
}

}  // namespace xdb::fuzz

#endif  // XDB_FUZZ_FUZZ_ENGINE_H_
