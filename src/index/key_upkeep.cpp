// Key upkeep over the index family's operations: the keys of a table's
// records kept in its tags, one tag at a time or a set of tags together.
#include "index/key_upkeep.h"

#include <cstring>

#include "runtime/sys.h"

namespace xdb {
namespace {

// The key length and kind of an open tag; false when it is none.
bool TagShape(int32_t tag, int32_t* length, bool* unique) {
  TagInfo info;
  if (MdxTagKeyForm(tag, &info) < 0) return false;
  *length = info.key_length;
  *unique = (info.options & kMdxUnique) != 0;
  return info.key_length >= 0 && info.key_length <= kMdxKeyMax;
}

// A decimal key of value zero, whatever its sign and digit count bytes.
bool DecimalZero(const uint8_t* key, int16_t length) {
  for (int16_t i = 2; i < length; ++i) {
    if (key[i] != 0) return false;
  }
  return true;
}

// A date key past the last day a date names: an empty date, in this
// writer's encoding or another's.
bool EmptyDate(const uint8_t* key, int16_t length) {
  if (length != static_cast<int16_t>(kMdxDateKeySize)) return false;
  return MdxDateKeyValue(key) > kMdxLastDayNumber;
}

// The entries of record found in one walk of a tag are taken out this many
// at a time; a record has one entry in a sound tag, rarely two.
constexpr int32_t kRecordEntriesPerWalk = 8;

// Removes every entry naming record; *removed tells whether any went.
StatusCode RemoveRecordEntries(int32_t tag, uint32_t record, bool* removed) {
  *removed = false;
  int32_t length = 0;
  bool unique = false;
  if (!TagShape(tag, &length, &unique)) {
    return SysStatusSet(kInvalidTagHandle);
  }
  for (;;) {
    KeyBuffer found[kRecordEntriesPerWalk];
    int32_t count = 0;
    KeyBuffer key;
    uint32_t at = 0;
    StatusCode status = MdxKeyFirst(tag, key.bytes, &at);
    while (status == kOk && count < kRecordEntriesPerWalk) {
      if (at == record) found[count++] = key;
      status = MdxKeyNext(tag, key.bytes, &at);
    }
    if (IsFailure(status)) return status;
    if (count == 0) {
      return SysStatusSet(*removed ? kOk
                                   : status == kFileEmpty ? kFileEmpty
                                                          : kKeyNotFound);
    }
    for (int32_t i = 0; i < count; ++i) {
      status = MdxKeyDelete(tag, found[i].bytes, record);
      if (IsFailure(status)) return status;
      // An entry the walk gave that cannot be found again would make the
      // next walk find it once more, and so on without end.
      if (status == kKeyNotFound) return SysStatusSet(kFileCorrupted);
      *removed = true;
      if (status == kFileEmpty) return status;
    }
    if (count < kRecordEntriesPerWalk) return SysStatusSet(kOk);
  }
}

// KeyUpkeepRemove, telling in *removed whether an entry went (a removal
// that leaves the tag empty counts as one: the caller knows whether it held
// any keys before).
StatusCode RemoveKey(int32_t tag, const KeyBuffer& key, uint32_t record,
                     KeyRemoval how, bool* removed) {
  *removed = false;
  int32_t length = 0;
  bool unique = false;
  if (!TagShape(tag, &length, &unique)) {
    return SysStatusSet(kInvalidTagHandle);
  }
  StatusCode status = kOk;
  if (unique) {
    KeyBuffer found = key;
    uint32_t found_record = record;
    status = MdxKeySeek(tag, found.bytes, &found_record, kMdxSeekExact);
    if (status < 0) return status;
    if (status != kOk) {
      status = status == kFileEmpty ? kFileEmpty : kKeyNotFound;
    }
  }
  if (status == kOk) {
    status = MdxKeyDelete(tag, key.bytes, record);
    if (IsFailure(status)) return status;
    *removed = status != kKeyNotFound;
  }
  if (status == kKeyNotFound && how == KeyRemoval::kRecordEntries) {
    return RemoveRecordEntries(tag, record, removed);
  }
  return SysStatusSet(status);
}

}  // namespace

// ---- One tag -----------------------------------------------------------------

StatusCode KeyUpkeepMake(int32_t table, int32_t tag, KeyBuffer* key) {
  uint8_t* made = nullptr;
  StatusCode status = MdxKeyMake(table, tag, &made);
  if (status < 0) return status;
  int32_t length = 0;
  bool unique = false;
  std::memset(key->bytes, 0, sizeof key->bytes);
  if (!TagShape(tag, &length, &unique)) {
    SysFree(made);
    return SysStatusSet(kInvalidTagHandle);
  }
  std::memcpy(key->bytes, made, static_cast<size_t>(length));
  SysFree(made);
  return SysStatusSet(status);
}

bool KeyUpkeepSame(int32_t tag, const KeyBuffer& a, const KeyBuffer& b) {
  int32_t length = 0;
  bool unique = false;
  if (!TagShape(tag, &length, &unique)) return false;
  return std::memcmp(a.bytes, b.bytes, static_cast<size_t>(length)) == 0;
}

bool KeyUpkeepEquivalent(const uint8_t* a, const uint8_t* b, uint8_t key_type,
                         int16_t length) {
  if (MdxKeyCompare(a, b, key_type, length) == 0) return true;
  if (key_type == kKeyNumeric) {
    return DecimalZero(a, length) && DecimalZero(b, length);
  }
  if (key_type == kKeyDate) return EmptyDate(a, length) && EmptyDate(b, length);
  return false;
}

StatusCode KeyUpkeepAdd(int32_t tag, const KeyBuffer& key, uint32_t record) {
  return MdxKeyAdd(tag, key.bytes, record);
}

StatusCode KeyUpkeepRemove(int32_t tag, const KeyBuffer& key, uint32_t record,
                           KeyRemoval how) {
  bool removed = false;
  return RemoveKey(tag, key, record, how, &removed);
}

StatusCode KeyUpkeepRemoveRecord(int32_t tag, uint32_t record) {
  bool removed = false;
  return RemoveRecordEntries(tag, record, &removed);
}

StatusCode KeyUpkeepMove(int32_t tag, const KeyBuffer& former,
                         const KeyBuffer& key, uint32_t record,
                         KeyRemoval how) {
  if (!KeyUpkeepSame(tag, former, key)) {
    // The former key must not stay behind, naming the record with values it
    // no longer holds; a tag without it is as it should be.
    StatusCode status = KeyUpkeepRemove(tag, former, record, how);
    if (status < 0) return status;
  }
  return MdxKeyAdd(tag, key.bytes, record);
}

StatusCode KeyUpkeepEmpty(int32_t tag) {
  for (;;) {
    KeyBuffer key;
    uint32_t record = 0;
    StatusCode status = MdxKeyFirst(tag, key.bytes, &record);
    if (status == kFileEmpty) return SysStatusSet(kOk);
    if (status < 0) return status;
    status = MdxKeyDelete(tag, key.bytes, record);
    if (status < 0) return status;
    // A key that cannot be found again would be given first once more, and
    // so on without end.
    if (status == kKeyNotFound) return SysStatusSet(kFileCorrupted);
  }
}

StatusCode KeyUpkeepEmptyIndex(int32_t index) {
  // The tags held open through this file first: their places in the tag
  // table cannot be opened a second time below.
  for (int32_t slot = 1; slot < kMdxTagSlots; ++slot) {
    int32_t tag = MdxTagHandle(slot, index);
    if (!MdxTagIsOpen(tag)) continue;
    StatusCode status = KeyUpkeepEmpty(tag);
    if (status < 0) return status;
  }
  for (int32_t position = 1;; ++position) {
    int32_t tag = -1;
    StatusCode status = MdxTagOpenByNumber(&tag, index, position);
    if (status == kTagInUse) continue;
    if (status == kInvalidTagName) break;  // past the last tag
    if (status < 0) return status;
    status = KeyUpkeepEmpty(tag);
    StatusCode closed = MdxTagClose(tag);
    if (status < 0) return status;
    if (closed < 0) return closed;
  }
  return SysStatusSet(kOk);
}

// ---- A set of tags -----------------------------------------------------------

void KeyUpkeepSetStart(KeyUpkeepSet* set, int32_t table, KeyRemoval removal,
                       bool undo) {
  set->table = table;
  set->removal = removal;
  set->undo = undo;
  set->count = 0;
  set->failed = -1;
}

bool KeyUpkeepSetAppend(KeyUpkeepSet* set, int32_t tag, bool optional,
                        KeyUnchanged unchanged) {
  if (set->count >= kMdxTagSlots) return false;
  KeyUpkeepTag& entry = set->tags[set->count++];
  std::memset(&entry, 0, sizeof entry);
  entry.handle = tag;
  entry.optional = optional;
  entry.unchanged = unchanged;
  return true;
}

namespace {

// Clears each tag's result before a set operation.
void SetBegin(KeyUpkeepSet* set) {
  set->failed = -1;
  for (int32_t i = 0; i < set->count; ++i) {
    set->tags[i].result = kOk;
    set->tags[i].made = false;
  }
}

// Records the failure of tag i and returns it (as the last status).
StatusCode SetFailed(KeyUpkeepSet* set, int32_t i, StatusCode status) {
  set->tags[i].result = status;
  set->failed = i;
  return SysStatusSet(status);
}

// Stops a set operation at tag i. With undo, what it did in the tags before
// is taken back: the keys it added removed, or the keys it removed added.
StatusCode SetStop(KeyUpkeepSet* set, int32_t i, StatusCode status,
                   uint32_t record, bool added) {
  for (int32_t u = 0; set->undo && u < i; ++u) {
    const KeyUpkeepTag& done = set->tags[u];
    if (added) {
      KeyUpkeepRemove(done.handle, done.key, record, set->removal);
    } else {
      KeyUpkeepAdd(done.handle, done.key, record);
    }
  }
  return SetFailed(set, i, status);
}

// Makes tag i's key of the current record.
StatusCode MakeKey(KeyUpkeepSet* set, int32_t i) {
  KeyUpkeepTag& tag = set->tags[i];
  StatusCode status = KeyUpkeepMake(set->table, tag.handle, &tag.key);
  tag.made = !IsFailure(status);
  return status;
}

}  // namespace

StatusCode KeyUpkeepSetAdd(KeyUpkeepSet* set, uint32_t record,
                           KeyAddition addition) {
  SetBegin(set);
  StatusCode last = kOk;
  for (int32_t i = 0; i < set->count; ++i) {
    KeyUpkeepTag& tag = set->tags[i];
    StatusCode status = MakeKey(set, i);
    if (!IsFailure(status) && addition == KeyAddition::kReplaceEntries) {
      status = KeyUpkeepRemoveRecord(tag.handle, record);
    }
    if (!IsFailure(status)) status = KeyUpkeepAdd(tag.handle, tag.key, record);
    if (IsFailure(status)) return SetStop(set, i, status, record, true);
    tag.result = status;
    last = status;
  }
  return SysStatusSet(last);
}

StatusCode KeyUpkeepSetRemember(KeyUpkeepSet* set) {
  SetBegin(set);
  int32_t kept = 0;
  for (int32_t i = 0; i < set->count; ++i) {
    KeyUpkeepTag& tag = set->tags[i];
    StatusCode status = KeyUpkeepMake(set->table, tag.handle, &tag.former);
    if (IsFailure(status)) {
      if (tag.optional) continue;
      return SetFailed(set, i, status);
    }
    if (kept != i) set->tags[kept] = tag;
    ++kept;
  }
  set->count = kept;
  return SysStatusSet(kOk);
}

StatusCode KeyUpkeepSetMove(KeyUpkeepSet* set, uint32_t record,
                            bool held_only) {
  SetBegin(set);
  StatusCode last = kOk;
  for (int32_t i = 0; i < set->count; ++i) {
    KeyUpkeepTag& tag = set->tags[i];
    StatusCode status = MakeKey(set, i);
    if (IsFailure(status)) return SetFailed(set, i, status);
    const bool same = KeyUpkeepSame(tag.handle, tag.former, tag.key);
    if (same && (tag.unchanged == KeyUnchanged::kLeave || held_only)) {
      tag.result = kOk;
      continue;
    }
    bool removed = false;
    if (held_only) {
      // A tag without keys holds no entry of the record.
      KeyBuffer first;
      uint32_t at = 0;
      status = MdxKeyFirst(tag.handle, first.bytes, &at);
      if (IsFailure(status)) return SetFailed(set, i, status);
      if (status == kFileEmpty) {
        tag.result = kKeyNotFound;
        continue;
      }
    }
    if (!same) {
      // The former key must not stay behind, naming the record with
      // values it no longer holds; a tag without it is as it should be.
      status = RemoveKey(tag.handle, tag.former, record, set->removal,
                         &removed);
      if (IsFailure(status)) return SetFailed(set, i, status);
    }
    if (held_only && !removed) {
      tag.result = kKeyNotFound;
      continue;
    }
    status = KeyUpkeepAdd(tag.handle, tag.key, record);
    if (IsFailure(status)) return SetFailed(set, i, status);
    tag.result = status;
    last = status;
  }
  return SysStatusSet(last);
}

StatusCode KeyUpkeepSetRemove(KeyUpkeepSet* set, uint32_t record) {
  SetBegin(set);
  for (int32_t i = 0; i < set->count; ++i) {
    KeyUpkeepTag& tag = set->tags[i];
    StatusCode status = MakeKey(set, i);
    if (!IsFailure(status)) {
      status = KeyUpkeepRemove(tag.handle, tag.key, record, set->removal);
    }
    if (IsFailure(status)) return SetStop(set, i, status, record, false);
    tag.result = status == kFileEmpty ? kOk : status;
  }
  return SysStatusSet(kOk);
}

StatusCode KeyUpkeepSetEmpty(KeyUpkeepSet* set) {
  SetBegin(set);
  for (int32_t i = 0; i < set->count; ++i) {
    StatusCode status = KeyUpkeepEmpty(set->tags[i].handle);
    if (IsFailure(status)) return SetFailed(set, i, status);
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
