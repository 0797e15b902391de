// The driver's key maintenance over the index family's operations.
#include "driver/tag_keys.h"

#include <cstring>

#include "runtime/sys.h"

namespace xdb {
namespace {

// The key length and kind of an open tag; false when it is none.
bool TagShape(int32_t tag, int32_t* length, bool* character, bool* unique) {
  TagInfo info;
  if (MdxTagKeyForm(tag, &info) < 0) return false;
  *length = info.key_length;
  *character = info.key_type == 'C';
  *unique = (info.options & kMdxUnique) != 0;
  // The range check lets every caller cast the length to size_t and copy that many bytes into a
  // KeyBuffer. A negative length would otherwise become a huge size.
  return info.key_length >= 0 && info.key_length <= kMdxKeyMax;
}

}  // namespace

StatusCode TagKeyOfCurrent(int32_t table, int32_t tag, KeyBuffer* key) {
  // MdxKeyMake hands over a block that this function must free, on the invalid tag path as well as
  // after the copy.
  uint8_t* made = nullptr;
  StatusCode status = MdxKeyMake(table, tag, &made);
  if (status < 0) return status;
  int32_t length = 0;
  bool character = false;
  bool unique = false;
  std::memset(key->bytes, 0, sizeof key->bytes);
  if (!TagShape(tag, &length, &character, &unique)) {
    SysFree(made);
    return SysStatusSet(kInvalidTagHandle);
  }
  std::memcpy(key->bytes, made, static_cast<size_t>(length));
  SysFree(made);
  // Not always kOk: a non-negative status from building the key reaches the caller, and
  // TagKeyAddCurrent goes on to add the key in that case.
  return SysStatusSet(status);
}

StatusCode TagKeyAddCurrent(int32_t table, int32_t tag, uint32_t record) {
  KeyBuffer key;
  StatusCode status = TagKeyOfCurrent(table, tag, &key);
  if (status < 0) return status;
  return MdxKeyAdd(tag, key.bytes, record);
}

StatusCode TagKeyRemove(int32_t tag, const KeyBuffer& key, uint32_t record) {
  int32_t length = 0;
  bool character = false;
  bool unique = false;
  if (!TagShape(tag, &length, &character, &unique)) {
    return SysStatusSet(kInvalidTagHandle);
  }
  if (unique) {
    // The seek takes key and record through writable pointers, so it gets copies; the delete below
    // still needs the caller's own values.
    KeyBuffer found = key;
    uint32_t found_record = record;
    StatusCode status =
        MdxKeySeek(tag, found.bytes, &found_record, kMdxSeekExact);
    if (status < 0) return status;
    // Nothing is deleted unless the seek matched exactly. An empty tag keeps its own status, and
    // every other non-negative outcome becomes kKeyNotFound.
    if (status != kOk)
      return SysStatusSet(status == kFileEmpty ? kFileEmpty : kKeyNotFound);
  }
  return MdxKeyDelete(tag, key.bytes, record);
}

StatusCode TagKeyFromHost(int32_t tag, const void* host_key, KeyBuffer* key) {
  if (host_key == nullptr) return SysStatusSet(kParameterNull);
  int32_t length = 0;
  bool character = false;
  bool unique = false;
  if (!TagShape(tag, &length, &character, &unique)) {
    return SysStatusSet(kInvalidTagHandle);
  }
  std::memset(key->bytes, 0, sizeof key->bytes);
  const auto* bytes = static_cast<const uint8_t*>(host_key);
  if (character) {
    // The scan stops at the key length, so host text without a terminator is not read past it.
    // With length 10, "AB" gives 2 bytes and 8 spaces; text of 10 or more characters fills the key
    // and gets no padding.
    size_t given = strnlen(static_cast<const char*>(host_key),
                           static_cast<size_t>(length));
    std::memcpy(key->bytes, bytes, given);
    std::memset(key->bytes + given, ' ', static_cast<size_t>(length) - given);
  } else {
    // Zero bytes are ordinary data here, so the host must supply the full key length.
    std::memcpy(key->bytes, bytes, static_cast<size_t>(length));
  }
  return SysStatusSet(kOk);
}

bool TagKeysEqual(int32_t tag, const KeyBuffer& a, const KeyBuffer& b) {
  int32_t length = 0;
  bool character = false;
  bool unique = false;
  // False also means that the tag is not usable, not only that the keys differ.
  if (!TagShape(tag, &length, &character, &unique)) return false;
  return std::memcmp(a.bytes, b.bytes, static_cast<size_t>(length)) == 0;
}

StatusCode TagEmpty(int32_t tag) {
  for (;;) {
    KeyBuffer key;
    uint32_t record = 0;
    // Starts from the first key again after each deletion, so no position in the tag has to
    // survive one. Deleting the last key may return kFileEmpty, which passes both checks below;
    // the next round then ends with kOk.
    StatusCode status = MdxKeyFirst(tag, key.bytes, &record);
    if (status == kFileEmpty) return SysStatusSet(kOk);
    if (status < 0) return status;
    status = MdxKeyDelete(tag, key.bytes, record);
    if (status < 0) return status;
    // A key that cannot be found again would make this loop endless.
    if (status == kKeyNotFound) return SysStatusSet(kFileCorrupted);
  }
}

StatusCode IndexTagsEmpty(int32_t index) {
  // The tags held open through this file first: their places in the tag
  // table cannot be opened a second time below.
  for (int32_t slot = 1; slot < kMdxTagSlots; ++slot) {
    int32_t tag = MdxTagHandle(slot, index);
    if (!MdxTagIsOpen(tag)) continue;
    StatusCode status = TagEmpty(tag);
    if (status < 0) return status;
  }
  for (int32_t position = 1;; ++position) {
    int32_t tag = -1;
    StatusCode status = MdxTagOpenByNumber(&tag, index, position);
    // A tag in use was already emptied by the loop above.
    if (status == kTagInUse) continue;
    if (status == kInvalidTagName) break;  // past the last tag
    if (status < 0) return status;
    status = TagEmpty(tag);
    // Closed before the emptying's status is looked at, so a failure does not leave the tag open.
    // When both fail, the emptying's status is returned.
    StatusCode closed = MdxTagClose(tag);
    if (status < 0) return status;
    if (closed < 0) return closed;
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
