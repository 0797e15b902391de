// The message table of the status codes, as the library's own string
// resource holds it.
#ifndef XDB_RUNTIME_MESSAGES_H_
#define XDB_RUNTIME_MESSAGES_H_

#include <cstdint>

namespace xdb {

// Rows are identified by their row code plus this offset (unsigned 32-bit).
constexpr uint32_t kMessageIdOffset = 400;
// The host's message buffer holds this many UTF-16 units.
constexpr int kMessageUnits = 255;
// What a code without a row gives.
constexpr char kMessageNotFoundText[] =
    "zorbtab error: Message resource not found.";

// Loads the text of the row with this row code (an error's code, a
// warning's row 1 to 13, a host row -99 to -102) into buffer, at most
// kMessageUnits units with the terminator. False when there is no such row:
// identifiers are 16-bit, so a code whose identifier passes 65535 names no
// row rather than a lower one.
bool SysMessageLoad(uint32_t row_code, char16_t* buffer);

}  // namespace xdb

#endif  // XDB_RUNTIME_MESSAGES_H_
