// The key a host names for a tag, in the form the index family takes: the
// keys themselves are kept through the engine's key upkeep (index/key_upkeep.h).
#ifndef XDB_DRIVER_TAG_KEYS_H_
#define XDB_DRIVER_TAG_KEYS_H_

#include <cstdint>

#include "index/key_upkeep.h"
#include "runtime/status.h"

namespace xdb {

// The key a host names for tag, read within what the host gives: for a
// character tag its text up to its terminator, at most the key length,
// padded with spaces; for other tags the key length bytes of the key.
StatusCode TagKeyFromHost(int32_t tag, const void* host_key, KeyBuffer* key);

}  // namespace xdb

#endif  // XDB_DRIVER_TAG_KEYS_H_
