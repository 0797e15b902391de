// What the fuzz targets of the exported functions share: the driver started
// once over the fuzz engine, file names in the platform's form, and the
// blocks the driver keeps from one call to the next.
#ifndef XDB_FUZZ_FUZZ_DRIVER_H_
#define XDB_FUZZ_FUZZ_DRIVER_H_

#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/driver_state.h"
#include "fuzz/fuzz_engine.h"
#include "xdb/xdb.h"

namespace xdb::fuzz {

// The driver started once over the engine the fuzz targets share.
inline void DriverStart() {
  static const bool started = [] {
    Engine();
    if (XDBInitXbase(0) != kOk) std::abort();
    return true;
  }();
  (void)started;
}

inline std::u16string Wide(const char* name) {
  std::u16string wide;
  for (const char* c = name; *c != 0; ++c) wide.push_back(static_cast<char16_t>(*c));
  return wide;
}

// Blocks the driver keeps from one call to the next.
inline int32_t DriverScratchBlocks() {
  const DriverState& state = DriverStateGet();
  return (state.fields != nullptr ? 1 : 0) + (state.value != nullptr ? 1 : 0) +
         (state.layout.places != nullptr ? 1 : 0);
}

}  // namespace xdb::fuzz

#endif  // XDB_FUZZ_FUZZ_DRIVER_H_
