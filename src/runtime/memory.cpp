// Engine memory: zero-filled blocks that any allocation can be made to fail
// for tests.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_WIN32\\MALOCW32";

// Each block carries its size in front, so growth can be zero-filled.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(uint32_t)
                               ? alignof(std::max_align_t)
                               : sizeof(uint32_t);

struct MemoryState {
  uint32_t fail_at;     // 0: no failure planned
  uint32_t calls;       // allocations since the last SysAllocFailAt
  int32_t outstanding;  // blocks not yet freed
};
MemoryState g_memory;

// True when this allocation is the one a test asked to fail.
bool PlannedFailure() {
  ++g_memory.calls;
  if (g_memory.fail_at != 0 && g_memory.calls == g_memory.fail_at) {
    g_memory.fail_at = 0;
    return true;
  }
  return false;
}

unsigned char* Base(void* block) {
  return static_cast<unsigned char*>(block) - kHeader;
}

uint32_t SizeOf(void* block) {
  uint32_t size;
  std::memcpy(&size, Base(block), sizeof size);
  return size;
}

}  // namespace

StatusCode SysAlloc(void** block, uint32_t size) {
  if (block == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  *block = nullptr;
  if (PlannedFailure() || size > UINT32_MAX - kHeader) {
    return SysFail(kModule, __LINE__, kMemoryAllocationError);
  }
  auto* base = static_cast<unsigned char*>(std::calloc(1, kHeader + size));
  if (base == nullptr) return SysFail(kModule, __LINE__, kMemoryAllocationError);
  std::memcpy(base, &size, sizeof size);
  ++g_memory.outstanding;
  *block = base + kHeader;
  return SysStatusSet(kOk);
}

StatusCode SysRealloc(void** block, uint32_t size) {
  if (block == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  if (*block == nullptr) return SysAlloc(block, size);
  if (PlannedFailure() || size > UINT32_MAX - kHeader) {
    return SysFail(kModule, __LINE__, kMemoryAllocationError);
  }
  uint32_t old_size = SizeOf(*block);
  auto* base =
      static_cast<unsigned char*>(std::realloc(Base(*block), kHeader + size));
  if (base == nullptr) return SysFail(kModule, __LINE__, kMemoryAllocationError);
  if (size > old_size) std::memset(base + kHeader + old_size, 0, size - old_size);
  std::memcpy(base, &size, sizeof size);
  *block = base + kHeader;
  return SysStatusSet(kOk);
}

StatusCode SysFree(void* block) {
  if (block != nullptr) {
    std::free(Base(block));
    --g_memory.outstanding;
  }
  return kOk;
}

uint32_t SysAllocFailAt(uint32_t nth) {
  uint32_t calls = g_memory.calls;
  g_memory.calls = 0;
  g_memory.fail_at = nth;
  return calls;
}

int32_t SysAllocOutstanding() { return g_memory.outstanding; }

}  // namespace xdb
