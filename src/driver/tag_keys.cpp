// The host's form of a key turned into the index family's.
#include "driver/tag_keys.h"

#include <cstring>

#include "runtime/sys.h"

namespace xdb {

// Refuses a null key or an unusable tag before it touches the buffer, then clears the whole
// buffer, so that bytes past the key length are always zero.
StatusCode TagKeyFromHost(int32_t tag, const void* host_key, KeyBuffer* key) {
  if (host_key == nullptr) return SysStatusSet(kParameterNull);
  TagInfo info;
  if (MdxTagKeyForm(tag, &info) < 0 || info.key_length < 0 ||
      info.key_length > kMdxKeyMax) {
    return SysStatusSet(kInvalidTagHandle);
  }
  const auto length = static_cast<size_t>(info.key_length);
  std::memset(key->bytes, 0, sizeof key->bytes);
  const auto* bytes = static_cast<const uint8_t*>(host_key);
  if (info.key_type == kKeyCharacter) {
    size_t given = strnlen(static_cast<const char*>(host_key), length);
    std::memcpy(key->bytes, bytes, given);
    // With a length of 10 and "AB", given is 2 and eight spaces follow; text that fills the length
    // gets none.
    std::memset(key->bytes + given, ' ', length - given);
  } else {
    std::memcpy(key->bytes, bytes, length);
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
