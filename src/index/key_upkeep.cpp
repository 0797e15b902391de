// Key upkeep over the index family's operations: the keys of a table's
// records kept in its tags, one tag at a time or a set of tags together.
#include "index/key_upkeep.h"

#include <cmath>
#include <cstring>

#include "runtime/sys.h"

namespace xdb {
namespace {

// The key length and kind of an open tag, and whether its keys are date
// keys; false when it is none.
bool TagShape(int32_t tag, int32_t* length, bool* unique,
              bool* dates = nullptr) {
  TagInfo info;
  if (MdxTagKeyForm(tag, &info) < 0) return false;
  *length = info.key_length;
  *unique = (info.options & kMdxUnique) != 0;
  if (dates != nullptr) {
    *dates = info.key_type == kKeyDate &&
             info.key_length == static_cast<int32_t>(kMdxDateKeySize);
  }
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

// ---- Date keys of the earlier day-number rule ----------------------------------

// The date whose key by the earlier day-number rule is value; false when
// there is none (the rule skips a number after each century year that is
// not a leap year, and names no date past 9999). The rule gives 0000-12-31
// and 0001-01-01 one key: it is taken as the later date.
bool OldRuleDate(double value, int32_t* year, int32_t* month, int32_t* day) {
  uint8_t origin[kMdxDateKeySize];
  if (!MdxDateKeyOldRule(1, 1, 1, origin)) return false;
  // The rule counts 365.25 days a year: the date lies in the year this
  // estimate gives or in one next to it.
  const double years = (value - MdxDateKeyValue(origin)) / 365.25;
  if (!(years > -2 && years < 10000)) return false;  // NaN among them
  const int32_t estimate = static_cast<int32_t>(std::floor(years)) + 1;
  for (int32_t y = estimate + 1; y >= estimate - 1; --y) {
    for (int32_t m = 12; m >= 1; --m) {
      uint8_t first[kMdxDateKeySize];
      if (!MdxDateKeyOldRule(y, m, 1, first)) break;  // no such year
      const double start = MdxDateKeyValue(first);
      if (start > value) continue;
      const double days = value - start;
      if (days != std::floor(days) || days > 31) break;
      const int32_t d = static_cast<int32_t>(days) + 1;
      uint8_t key[kMdxDateKeySize];
      if (!MdxDateKeyOldRule(y, m, d, key)) break;  // past the month's end
      *year = y;
      *month = m;
      *day = d;
      return true;
    }
  }
  return false;
}

// The other keys under which a date tag may hold the date that key names:
// read as a day number, the earlier rule's key of that date; read as a key
// of the earlier rule, that date's day number. Both readings give key
// itself from 1901-01-01 to 2100-12-31. The number of keys put in others
// that differ from key and from each other.
int32_t OtherRuleKeys(const KeyBuffer& key, KeyBuffer (&others)[2]) {
  int32_t count = 0;
  auto take = [&](const uint8_t* made) {
    if (std::memcmp(made, key.bytes, kMdxDateKeySize) == 0) return;
    if (count == 1 &&
        std::memcmp(made, others[0].bytes, kMdxDateKeySize) == 0) {
      return;
    }
    KeyBuffer& other = others[count++];
    std::memset(other.bytes, 0, sizeof other.bytes);
    std::memcpy(other.bytes, made, kMdxDateKeySize);
  };
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  uint8_t made[kMdxDateKeySize];
  if (MdxDateKeyToDate(key.bytes, &year, &month, &day) &&
      MdxDateKeyOldRule(year, month, day, made)) {
    // Where the rules agree, neither reading names another key.
    if (std::memcmp(made, key.bytes, kMdxDateKeySize) == 0) return 0;
    take(made);
  }
  if (OldRuleDate(MdxDateKeyValue(key.bytes), &year, &month, &day) &&
      MdxDateKeyFromDate(year, month, day, made)) {
    take(made);
  }
  return count;
}

// Looks for the entry of key that names record (in a unique tag too, whose
// deletion finds an entry by its key alone): 0 found, kKeyNotFound none,
// kFileEmpty the tag holds no keys.
StatusCode FindEntry(int32_t tag, const KeyBuffer& key, uint32_t record) {
  KeyBuffer found = key;
  uint32_t found_record = record;
  StatusCode status =
      MdxKeySeek(tag, found.bytes, &found_record, kMdxSeekExact);
  if (status < 0 || status == kOk) return status;
  return SysStatusSet(status == kFileEmpty ? kFileEmpty : kKeyNotFound);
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

// Removes the entry of key and record: 0, kKeyNotFound when the tag holds
// none, kFileEmpty when it holds no keys afterwards (or held none). In a
// unique tag only an entry that names the record, so that another record's
// key stays.
StatusCode RemoveEntry(int32_t tag, const KeyBuffer& key, uint32_t record,
                       bool unique) {
  if (unique) {
    StatusCode status = FindEntry(tag, key, record);
    if (status != kOk) return status;
  }
  return MdxKeyDelete(tag, key.bytes, record);
}

// KeyUpkeepRemove, telling in *removed whether an entry went (a removal
// that leaves the tag empty counts as one: the caller knows whether it held
// any keys before).
StatusCode RemoveKey(int32_t tag, const KeyBuffer& key, uint32_t record,
                     KeyRemoval how, bool* removed) {
  *removed = false;
  int32_t length = 0;
  bool unique = false;
  bool dates = false;
  if (!TagShape(tag, &length, &unique, &dates)) {
    return SysStatusSet(kInvalidTagHandle);
  }
  StatusCode status = RemoveEntry(tag, key, record, unique);
  if (IsFailure(status)) return status;
  if (status == kKeyNotFound && dates) {
    // A tag written by the earlier day-number rule holds the record's date
    // under that rule's key, and a host may name the date by either rule:
    // the record's entry of the same date by the other rule is its entry.
    KeyBuffer others[2];
    const int32_t count = OtherRuleKeys(key, others);
    for (int32_t i = 0; i < count && status == kKeyNotFound; ++i) {
      status = RemoveEntry(tag, others[i], record, unique);
      if (IsFailure(status)) return status;
    }
  }
  *removed = status != kKeyNotFound;
  if (status == kKeyNotFound && how == KeyRemoval::kRecordEntries) {
    return RemoveRecordEntries(tag, record, removed);
  }
  return SysStatusSet(status);
}

// Whether a date tag holds the record's date that key names under another
// rule's key (OtherRuleKeys); false for tags of other keys.
StatusCode HoldsOtherRuleEntry(int32_t tag, const KeyBuffer& key,
                               uint32_t record, bool* held) {
  *held = false;
  int32_t length = 0;
  bool unique = false;
  bool dates = false;
  if (!TagShape(tag, &length, &unique, &dates)) {
    return SysStatusSet(kInvalidTagHandle);
  }
  if (!dates) return SysStatusSet(kOk);
  KeyBuffer others[2];
  const int32_t count = OtherRuleKeys(key, others);
  for (int32_t i = 0; i < count && !*held; ++i) {
    StatusCode status = FindEntry(tag, others[i], record);
    if (status < 0) return status;
    *held = status == kOk;
  }
  return SysStatusSet(kOk);
}

// Enters the key a record kept: kAlreadyExists, adding nothing, when the tag
// holds it already, or holds the record's date under the other day-number
// rule's key (a second entry would name the record twice).
StatusCode EnsureKey(int32_t tag, const KeyBuffer& key, uint32_t record) {
  bool held = false;
  StatusCode status = HoldsOtherRuleEntry(tag, key, record, &held);
  if (status < 0) return status;
  if (held) return SysStatusSet(kAlreadyExists);
  return MdxKeyAdd(tag, key.bytes, record);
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
  if (KeyUpkeepSame(tag, former, key)) return EnsureKey(tag, key, record);
  // The former key must not stay behind, naming the record with values it
  // no longer holds; a tag without it is as it should be.
  StatusCode status = KeyUpkeepRemove(tag, former, record, how);
  if (status < 0) return status;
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
    status = same ? EnsureKey(tag.handle, tag.key, record)
                  : KeyUpkeepAdd(tag.handle, tag.key, record);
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
