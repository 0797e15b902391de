// The memo operations the tool calls. Until the engine has its memo family,
// stand-ins answer "Invalid command" so that the rest of the tool
// builds and works.
#ifndef XDB_TOOLS_XDB_MEMO_CALLS_H_
#define XDB_TOOLS_XDB_MEMO_CALLS_H_

#if __has_include("memo/memo.h")
#include "memo/memo.h"
#else
#include <cstdint>

#include "runtime/status.h"

namespace xdb {

constexpr uint16_t kDbtWriteNew = 0x0000;
inline StatusCode DbtOpen(int32_t* handle, const char16_t*, int32_t) {
  *handle = -1;
  return kInvalidCommand;
}
inline StatusCode DbtClose(int32_t) { return kInvalidCommand; }
inline StatusCode DbtCreate(const char16_t*, int32_t, int32_t) {
  return kInvalidCommand;
}
inline StatusCode DbtReadWithLength(int32_t, int32_t, char** text,
                                    uint32_t* length, int32_t) {
  *text = nullptr;
  *length = 0;
  return kInvalidCommand;
}
inline StatusCode DbtWrite(int32_t, uint32_t*, const char*, uint32_t,
                           uint16_t) {
  return kInvalidCommand;
}

}  // namespace xdb
#endif

#endif  // XDB_TOOLS_XDB_MEMO_CALLS_H_
