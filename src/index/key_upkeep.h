// Keeping the tags of an index file in step with the records of its table:
// a record's key made, added, moved from its former key and removed, and
// tags emptied, for one tag or for a set of tags with what happened in each.
// The driver's write exports and the tool's write commands both keep their
// tags through these operations, so that both follow one policy for entries
// that other programs wrote.
#ifndef XDB_INDEX_KEY_UPKEEP_H_
#define XDB_INDEX_KEY_UPKEEP_H_

#include <cstdint>

#include "index/index.h"
#include "runtime/status.h"

namespace xdb {

// A key as the index family takes it: key length bytes and a terminator.
struct KeyBuffer {
  uint8_t bytes[kMdxKeyBufferSize];
};

// Which entries the removal of a record's key takes.
enum class KeyRemoval : uint8_t {
  // The entry of exactly this key and record. In a unique tag, where an
  // entry is found by its key alone, only when it names the record, so that
  // another record's key stays. In a date tag without that entry, the
  // record's entry of the same date under the other day-number rule
  // (MdxDateKeyOldRule): a tag written by the earlier rule holds dates
  // before 1901 and after 2100 under other keys, and a host may name a date
  // by either rule. A key read as a day number and as a key of the earlier
  // rule may name two dates; the entry of each is looked for. This takes at
  // most two more searches, and only when the entry is missing.
  kExact,
  // As kExact; when the tag holds none of those entries, every entry that
  // names the record, whatever its key. Other programs build some keys by other rules
  // (another encoding of a zero or of an empty date) and leave the keys of
  // the records they delete in the tags: the record's entries are found by
  // a walk of the tag.
  kRecordEntries,
};

// ---- One tag -----------------------------------------------------------------

// The key of the table's current record for tag, into *key (zero-filled
// past the key length). The status of building it.
StatusCode KeyUpkeepMake(int32_t table, int32_t tag, KeyBuffer* key);

// True when two keys of tag are the same bytes over its key length.
bool KeyUpkeepSame(int32_t tag, const KeyBuffer& a, const KeyBuffer& b);

// True when two keys of a tag of this key type and length stand for the
// same value: equal by the tag's comparison, or both a zero or both an empty
// date in another writer's encoding.
bool KeyUpkeepEquivalent(const uint8_t* a, const uint8_t* b, uint8_t key_type,
                         int16_t length);

// Enters key for record: 0, or kAlreadyExists when the tag holds an equal
// entry (in a unique tag: an entry of that key, whichever record it names).
StatusCode KeyUpkeepAdd(int32_t tag, const KeyBuffer& key, uint32_t record);

// Removes the record's entry of key, as how says: 0, kKeyNotFound when the
// tag holds no such entry, kFileEmpty when it holds no keys afterwards (or
// held none).
StatusCode KeyUpkeepRemove(int32_t tag, const KeyBuffer& key, uint32_t record,
                           KeyRemoval how);

// Removes every entry that names record, whatever its key (a walk of the
// tag): 0 when at least one went, kKeyNotFound when there was none,
// kFileEmpty when the tag holds no keys (afterwards, or before).
StatusCode KeyUpkeepRemoveRecord(int32_t tag, uint32_t record);

// Moves the record's entry from former to key: a former key that differs is
// removed as how says (a tag without it is as it should be), then key is
// entered. 0, or kAlreadyExists when the tag holds the entry already (the
// key is unchanged, or in a unique tag another record holds it). An
// unchanged date key is not entered beside the record's entry of that date
// under the other day-number rule (kAlreadyExists).
StatusCode KeyUpkeepMove(int32_t tag, const KeyBuffer& former,
                         const KeyBuffer& key, uint32_t record,
                         KeyRemoval how);

// Removes every key of tag. kFileCorrupted when a key the tag gives cannot
// be found again to be removed: the walk would never end.
StatusCode KeyUpkeepEmpty(int32_t tag);

// Empties every tag of the index file: the tags held open through it, and
// the others opened for the purpose and closed again.
StatusCode KeyUpkeepEmptyIndex(int32_t index);

// ---- A set of tags -----------------------------------------------------------

// How a set operation treats a tag whose key did not change.
enum class KeyUnchanged : uint8_t {
  kLeave,   // the tag is not touched
  kEnsure,  // the key is entered again (kAlreadyExists when it is there)
};

// How an addition treats entries that already name the record.
enum class KeyAddition : uint8_t {
  // The record is new: no entry can name it.
  kNewRecord,
  // The record was there before (recalled, or rewritten while deleted):
  // every entry naming it is removed first, so that it keeps exactly one.
  kReplaceEntries,
};

// One tag of a set, with what the last operation did in it.
struct KeyUpkeepTag {
  int32_t handle;
  // Over a rewrite: the key is not needed. A tag whose former key cannot be
  // made is dropped from the set instead of failing the operation.
  bool optional;
  KeyUnchanged unchanged;
  KeyBuffer former;   // the record's key before a change (KeyUpkeepRemember)
  KeyBuffer key;      // the key the last operation made
  bool made;          // the last operation made key
  // What the last operation did here: 0, kAlreadyExists (the entry was
  // there; in a unique tag, another record's key), kKeyNotFound (nothing to
  // remove), or the failure that stopped it. Tags after a failure keep 0.
  StatusCode result;
};

// The tags of one index file kept together for a table. Every set
// operation goes through the tags in order, records each tag's result and
// stops at the first failure, whose tag is failed; with undo, it first takes
// back what it did in the tags before (as far as that goes).
struct KeyUpkeepSet {
  int32_t table;
  KeyRemoval removal;
  bool undo;
  int32_t count;
  int32_t failed;  // the tag where the last operation stopped, -1 none
  KeyUpkeepTag tags[kMdxTagSlots];
};

// An empty set for table: tags are then appended with KeyUpkeepSetAppend.
void KeyUpkeepSetStart(KeyUpkeepSet* set, int32_t table, KeyRemoval removal,
                       bool undo);
// Appends tag (required, kEnsure unless given). False when the set is full.
bool KeyUpkeepSetAppend(KeyUpkeepSet* set, int32_t tag, bool optional = false,
                        KeyUnchanged unchanged = KeyUnchanged::kEnsure);

// The current record's keys added for record in every tag. The status of the
// last tag on success (0 or kAlreadyExists; 0 for an empty set).
StatusCode KeyUpkeepSetAdd(KeyUpkeepSet* set, uint32_t record,
                           KeyAddition addition);
// The current record's keys kept as the former keys of a rewrite. Optional
// tags whose key cannot be made are dropped from the set; after a failure
// the set is to be started again.
StatusCode KeyUpkeepSetRemember(KeyUpkeepSet* set);
// After the rewrite: each remembered key moves to the current record's key
// (a key that stayed is treated as the tag's unchanged says, and entered
// again as KeyUpkeepMove enters it). With
// held_only, a tag where the record had no entry gets none (a deleted
// record that only another writer's tags keep). The status of the last tag.
StatusCode KeyUpkeepSetMove(KeyUpkeepSet* set, uint32_t record,
                            bool held_only);
// The current record's keys removed for record in every tag (a tag without
// them is as it should be).
StatusCode KeyUpkeepSetRemove(KeyUpkeepSet* set, uint32_t record);
// Every tag emptied.
StatusCode KeyUpkeepSetEmpty(KeyUpkeepSet* set);

}  // namespace xdb

#endif  // XDB_INDEX_KEY_UPKEEP_H_
