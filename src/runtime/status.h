// Status codes: every code the engine and the driver return, as a named
// constant. The numbers and texts live in messages.inc.
#ifndef XDB_RUNTIME_STATUS_H_
#define XDB_RUNTIME_STATUS_H_

#include <cstdint>

namespace xdb {

using StatusCode = int32_t;

constexpr StatusCode kOk = 0;
// A warning is returned as this base plus its message row.
constexpr StatusCode kWarningBase = 200;

// Internal to the key search; never leave the engine.
constexpr StatusCode kSearchFoundGreater = 100;
constexpr StatusCode kSearchPastEnd = 101;

#define XDB_ERROR(name, code, text) constexpr StatusCode name = code;
#define XDB_WARNING(name, row, text) \
  constexpr StatusCode name = kWarningBase + row;
#define XDB_HOST_MESSAGE(code, text)
#include "runtime/messages.inc"
#undef XDB_ERROR
#undef XDB_WARNING
#undef XDB_HOST_MESSAGE

inline bool IsFailure(StatusCode s) { return s < 0; }

}  // namespace xdb

#endif  // XDB_RUNTIME_STATUS_H_
