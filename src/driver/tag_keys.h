// Keeping a tag's keys in step with the records the host writes: the key of
// the current record added, a record's former key removed, a tag emptied.
#ifndef XDB_DRIVER_TAG_KEYS_H_
#define XDB_DRIVER_TAG_KEYS_H_

#include <cstdint>

#include "index/index.h"
#include "runtime/status.h"

namespace xdb {

// A key as the index family takes it: key length bytes and a terminator.
struct KeyBuffer {
  uint8_t bytes[kMdxKeyBufferSize];
};

// The key of the table's current record for tag, into *key. The status of
// building it.
StatusCode TagKeyOfCurrent(int32_t table, int32_t tag, KeyBuffer* key);

// Adds the key of the table's current record to tag for record: 0, 211 when
// the tag holds that entry already, or the failure of building or adding it.
StatusCode TagKeyAddCurrent(int32_t table, int32_t tag, uint32_t record);

// Removes key with record from tag: 0, 204 when the tag holds no such entry,
// 202 when the tag holds no keys afterwards. In a unique tag, where an entry
// is found by its key alone, the entry is removed only when it names record,
// so that another record's key stays.
StatusCode TagKeyRemove(int32_t tag, const KeyBuffer& key, uint32_t record);

// The key a host names for tag, read within what the host gives: for a
// character tag its text up to its terminator, at most the key length,
// padded with spaces; for other tags the key length bytes of the key.
StatusCode TagKeyFromHost(int32_t tag, const void* host_key, KeyBuffer* key);

// True when two keys of tag are the same bytes over its key length.
bool TagKeysEqual(int32_t tag, const KeyBuffer& a, const KeyBuffer& b);

// Removes every key of tag.
StatusCode TagEmpty(int32_t tag);

// Removes every key of every tag of the index file: the tags the host holds
// open through it, and the others opened for the purpose and closed again.
StatusCode IndexTagsEmpty(int32_t index);

}  // namespace xdb

#endif  // XDB_DRIVER_TAG_KEYS_H_
