// The POSIX stand-in for the library's string-table resource: the message
// texts compiled in from runtime/messages.inc, looked up as LoadStringW does.
#include <cstdint>

#include "platform/posix/posix_platform.h"

namespace xdb {
namespace {

struct MessageRow {
  uint32_t id;
  const char* text;
};

// Identifier = row code + 400, as in the Windows string table.
constexpr uint32_t kMessageIdBase = 400;

constexpr MessageRow kMessageRows[] = {
#define XDB_ERROR(name, code, text) \
  {static_cast<uint32_t>(code) + kMessageIdBase, text},
#define XDB_WARNING(name, row, text) \
  {static_cast<uint32_t>(row) + kMessageIdBase, text},
#define XDB_HOST_MESSAGE(code, text) \
  {static_cast<uint32_t>(code) + kMessageIdBase, text},
#include "runtime/messages.inc"
#undef XDB_ERROR
#undef XDB_WARNING
#undef XDB_HOST_MESSAGE
};

}  // namespace

int PosixPlatform::MessageLoad(uint32_t id, char16_t* buffer, int capacity) {
  // Without room for the terminator nothing can be returned (LoadStringW
  // would instead store a pointer into the buffer).
  if (buffer == nullptr || capacity <= 0) return 0;
  for (const MessageRow& row : kMessageRows) {
    if (row.id != id) continue;
    int copied = 0;
    while (copied < capacity - 1 && row.text[copied] != '\0') {
      buffer[copied] = static_cast<char16_t>(
          static_cast<unsigned char>(row.text[copied]));
      ++copied;
    }
    buffer[copied] = 0;
    return copied;
  }
  buffer[0] = 0;
  return 0;
}

}  // namespace xdb
