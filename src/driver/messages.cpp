// XDBGetMsgFromResource: the text of a status code from the library's own
// string table.
#include <cstring>

#include "runtime/messages.h"
#include "xdb/xdb.h"

extern "C" XDB_API uint32_t XDB_CALL XDBGetMsgFromResource(uint32_t code,
                                                           char16_t* buffer) {
  if (buffer == nullptr) return 1;
  if (xdb::SysMessageLoad(code, buffer)) return 0;
  // The fallback is single-byte text, as the host expects it.
  std::memcpy(buffer, xdb::kMessageNotFoundText,
              sizeof xdb::kMessageNotFoundText);
  return 1;
}
