// Looking a status code's row up in the library's string resource.
#include "runtime/messages.h"

#include "platform/platform.h"

namespace xdb {
namespace {

constexpr uint32_t kLargestResourceId = 0xFFFF;

}  // namespace

bool SysMessageLoad(uint32_t row_code, char16_t* buffer) {
  if (buffer == nullptr) return false;
  uint32_t id = row_code + kMessageIdOffset;
  return id <= kLargestResourceId &&
         PlatformGet().MessageLoad(id, buffer, kMessageUnits) > 0;
}

}  // namespace xdb
