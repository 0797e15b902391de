// XDBGetMsgFromResource: the text of a status code from the library's own
// string table.
#include <cstring>

#include "platform/platform.h"
#include "xdb/xdb.h"

namespace {

constexpr uint32_t kMessageIdOffset = 400;
constexpr int kMessageBufferUnits = 255;
// Resource identifiers are 16-bit: a larger one names no row.
constexpr uint32_t kLargestResourceId = 0xFFFF;
constexpr char kNotFoundText[] = "zorbtab error: Message resource not found.";

}  // namespace

extern "C" XDB_API uint32_t XDB_CALL XDBGetMsgFromResource(uint32_t code,
                                                           char16_t* buffer) {
  if (buffer == nullptr) return 1;
  uint32_t id = code + kMessageIdOffset;
  if (id <= kLargestResourceId &&
      xdb::PlatformGet().MessageLoad(id, buffer, kMessageBufferUnits) > 0) {
    return 0;
  }
  // The fallback is single-byte text, as the host expects it.
  std::memcpy(buffer, kNotFoundText, sizeof kNotFoundText);
  return 1;
}
