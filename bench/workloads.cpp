// What the engines' workloads share.
#include "bench/workloads.h"

#include <cstring>

namespace xdb::bench {

// Seeds a fresh generator from k, so any seek can be repeated alone; names are compared bytewise,
// and equal neighbours pass.
uint64_t SeekRow(uint64_t k, uint64_t rows) {
  Random random(0x7365656bULL + k * 0x100000001b3ULL);
  return random.Below(rows);
}

bool InOrder(const char* name, std::string* previous) {
  if (name == nullptr || std::strcmp(previous->c_str(), name) > 0) return false;
  previous->assign(name);
  return true;
}

}  // namespace xdb::bench
