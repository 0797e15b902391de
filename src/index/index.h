// Multiple-index files (.mdx): open and close files and tags, build keys,
// seek and walk a tag in key order, insert and delete keys, create files and
// tags, describe a tag: what callers of the index family use. The control
// blocks of open files and tags and the page-level services that search,
// insertion and deletion share are in index/index_internal.h.
#ifndef XDB_INDEX_INDEX_H_
#define XDB_INDEX_INDEX_H_

#include <cstdint>

#include "runtime/status.h"

namespace xdb {

// ---- Open modes --------------------------------------------------------------

// The low byte is the index kind: 0 or 2, both the multiple-index kind.
constexpr int32_t kMdxOpenKindMask = 0xFF;
constexpr int32_t kMdxKindMultiple = 2;
constexpr int32_t kMdxOpenReadOnly = 0x100;
// Every changed page is written at once and each write flushed.
constexpr int32_t kMdxOpenWriteFlush = 0x200;
// Read and write sharing; changes need the file's lock.
constexpr int32_t kMdxOpenShared = 0x400;
// Takes the lock around each change; implies kMdxOpenWriteFlush and
// kMdxOpenShared. With kMdxOpenReadOnly it is dropped, the two stay.
constexpr int32_t kMdxOpenAutoLock = 0x800;
// Every changed page is written at once, without flushing.
constexpr int32_t kMdxOpenWriteThrough = 0x1000;

// Tag options.
constexpr uint16_t kMdxUnique = 0x80;
constexpr uint16_t kMdxDescending = 0x100;

// Key types as a tag holds them (a numeric tag is 'F' whether its header
// says 'N' or 'F').
constexpr uint8_t kKeyCharacter = 0;
constexpr uint8_t kKeyDate = 'D';
constexpr uint8_t kKeyNumeric = 'F';
constexpr uint8_t kKeyNumericN = 'N';
constexpr uint8_t kKeyLogical = 'L';
constexpr uint8_t kKeyBinaryDouble = 1;
constexpr uint8_t kKeyBinaryFloat = 2;
constexpr uint8_t kKeyBinaryU32 = 3;
constexpr uint8_t kKeyBinaryI32 = 4;
constexpr uint8_t kKeyBinaryU16 = 5;
constexpr uint8_t kKeyBinaryI16 = 6;

// Longest key; a caller's key buffer holds the key length + 1 bytes.
constexpr int32_t kMdxKeyMax = 100;
constexpr uint32_t kMdxKeyBufferSize = kMdxKeyMax + 1;
constexpr uint32_t kMdxTagNameSize = 11;
constexpr uint32_t kMdxExpressionSize = 221;

// Tag slots of an index file: a tag handle names slot 1 to kMdxTagSlots - 1.
constexpr int32_t kMdxTagSlots = 48;

// The tag handle: the tag slot in the high 16 bits, the index file handle
// in the low 16. Made and taken apart only by these three.
constexpr int32_t kMdxTagHandleShift = 16;
constexpr int32_t kMdxTagHandlePart = 0xFFFF;
inline int32_t MdxTagHandle(int32_t slot, int32_t index_handle) {
  return slot * (1 << kMdxTagHandleShift) + index_handle;
}
inline int32_t MdxTagHandleIndex(int32_t tag) {
  return tag & kMdxTagHandlePart;
}
inline int32_t MdxTagHandleSlot(int32_t tag) {
  return (tag >> kMdxTagHandleShift) & kMdxTagHandlePart;
}

// ---- Open and close ------------------------------------------------------------

// Opens an existing index file. On failure *handle is -1 and no slot stays
// in use; kFileLengthIncorrect leaves it open.
StatusCode MdxOpen(int32_t* handle, const char16_t* name, int32_t mode);
// Closes every open tag, writes every changed page and the counters, closes
// the file and frees the slot. Also the index kind's close function.
StatusCode MdxClose(int32_t handle);
// Closes the file and frees its tags, pages and slot without writing
// anything (the engine's shutdown, after a close that failed).
void MdxDiscard(int32_t handle);
// True when the index file was found marked open for writing when it was
// opened: the last program that changed it did not close it, and its tags
// may lack keys or name the wrong records. Stores no status.
bool MdxFoundUnclean(int32_t handle);
// Marks the index file open for writing (once per open; each time for a
// shared file) ahead of a change to the table it indexes, so that a program
// that dies between the table's change and the keys' leaves the mark.
// kReadOnly for a read-only file; the write's failure.
StatusCode MdxOpenMark(int32_t handle);
// Rebuilds every tag of the index file from the records of table: each
// tag keeps its name, place in the tag table, stored expression and unique
// and descending options, and receives the key of every record that is not
// deleted (in a unique tag, the first record of each key). The pages are
// laid out anew, so the free list and every page past the header's counts
// are reclaimed. The table's record buffer is kept (its current record
// becomes another). No tag of the file may be open (kTagInUse). *tags (when
// not null) receives the number of tags rebuilt. A failure leaves the file
// marked, so that the next open rebuilds it again.
StatusCode MdxRebuild(int32_t table, int32_t handle, int32_t* tags);
// What a fill of tags from the records did.
struct MdxFillResult {
  uint32_t added[kMdxTagSlots] = {};     // keys entered, by place in the set
  uint32_t repeated[kMdxTagSlots] = {};  // unique-tag keys another record holds
  uint32_t record = 0;     // the record where a failure came, 0 none
  int32_t failed_tag = -1; // its place in the set; -1 the read of the record
  bool stopped = false;    // go_on said to stop
};
// Watches a fill between records: go_on (when not null) is asked before
// each record is read, and false stops the fill there; done (when not null)
// is told of each record that is not deleted once its keys are in.
struct MdxFillWatch {
  void* context;
  bool (*go_on)(void* context);
  void (*done)(void* context, uint32_t record, uint32_t records);
};
// Adds to each of the count open tags the key of every record of table that
// is not deleted, reading each record once; in a unique tag the first
// record of a key keeps it, and later ones are counted as repeated. The
// table's record buffer is as it was afterwards. A failure to read a record,
// make or enter a key stops the fill with that status (result, when not
// null, tells where); a stop by the watch returns 0.
StatusCode MdxTagsFill(int32_t table, const int32_t* tags, int32_t count,
                       MdxFillResult* result, const MdxFillWatch* watch);
// Opens the tag of this name (1 to 10 characters, any case) in the lowest
// free tag slot; *tag receives the tag handle, -1 when the load fails.
StatusCode MdxTagOpenByName(int32_t* tag, int32_t index_handle,
                            const char* name);
// As by name, for the tag table entry at position (1 to tags in use).
StatusCode MdxTagOpenByNumber(int32_t* tag, int32_t index_handle,
                              int32_t position);
// Writes the tag's changed pages and root, drops its pages and closes it. A
// failed write keeps the tag open with its changed pages.
StatusCode MdxTagClose(int32_t tag);

// ---- Keys ----------------------------------------------------------------------

// Builds the key of the table's current record for the tag into a new
// engine block (*key; the caller frees it with SysFree, null on failure) of
// at least key length + 1 bytes: a character key padded with spaces to the
// key length, other keys zero-filled behind their value.
StatusCode MdxKeyMake(int32_t table, int32_t tag, uint8_t** key);
// Negative, 0 or positive as a sorts before, with or after b in ascending
// order, over length bytes, by key type.
int32_t MdxKeyCompare(const uint8_t* a, const uint8_t* b, int16_t key_type,
                      int16_t length);
// The 8-byte date key of a date text in the date format; an empty date is
// the empty-date key 1.0E100.
StatusCode MdxDateKeyMake(uint8_t* key, const char* text, int32_t format);
// The 12-byte decimal key of a value / of a number text.
StatusCode MdxNumKeyMake(uint8_t* key, double value);
StatusCode MdxNumKeyEncode(uint8_t* key, const char* text);

constexpr uint32_t kMdxDateKeySize = 8;
constexpr uint32_t kMdxDecimalKeySize = 12;
// A decimal key as text ("-1.5", "0.05", "120"): at most a sign, 255
// integer places or "0." with 52 zeros and 20 digits, and the zero.
constexpr uint32_t kMdxDecimalTextSize = 280;
StatusCode MdxNumKeyText(const uint8_t* key, char* out, uint32_t size);

// Date keys. The key of a date from 0000-01-01 to 9999-12-31 is the date's
// Julian Day Number in the proleptic Gregorian calendar (2000-01-01 is
// 2451545, 0001-01-01 1721426) as a little-endian double, as other writers
// store it; the empty date is 1.0E100. Every date key the engine, the driver
// and the tool make or read goes through this pair.
// Writes the 8-byte key of the date; false (nothing written) for a date
// that does not exist. Sets February of the month lengths for the year.
bool MdxDateKeyFromDate(int32_t year, int32_t month, int32_t day,
                        uint8_t* key);
// The date a key names; false for the empty date, another writer's empty
// date and any value that names no date from 0000-01-01 to 9999-12-31.
bool MdxDateKeyToDate(const uint8_t* key, int32_t* year, int32_t* month,
                      int32_t* day);
// The key the earlier day-number rule gave the date,
// floor((y - 1) x 365.25) + the days before it in its year + 1721410: the
// same as the day number from 1901-01-01 to 2100-12-31, a day or more off
// outside. Tags written by that rule still read in date order; a check tells
// their entries by it. False for a date that does not exist.
bool MdxDateKeyOldRule(int32_t year, int32_t month, int32_t day,
                       uint8_t* key);
// The value of a stored date key.
double MdxDateKeyValue(const uint8_t* key);

// The empty date key, and the largest value a key of a date holds by either
// rule (9999-12-31 by the earlier one; its day number is 5373484); keys
// beyond it are other writers' empty dates.
constexpr double kMdxEmptyDate = 1.0E100;
constexpr double kMdxLastDayNumber = 5373544.0;

// ---- Search and navigation -------------------------------------------------------

// Seek modes; kMdxSeekContinue added to a mode sets the continue flag.
constexpr int32_t kMdxSeekEqualOrBefore = 1;
constexpr int32_t kMdxSeekExact = 2;       // key and record number
constexpr int32_t kMdxSeekLess = 11;
constexpr int32_t kMdxSeekLessOrEqual = 12;
constexpr int32_t kMdxSeekEqualOrLess = 13;
constexpr int32_t kMdxSeekGreaterOrEqual = 14;
constexpr int32_t kMdxSeekGreater = 15;
constexpr int32_t kMdxSeekContinue = 64;

// Skip operations (the value + 1 acts the same).
constexpr int32_t kMdxSkipFirst = 32;
constexpr int32_t kMdxSkipLast = 48;
constexpr int32_t kMdxSkipNext = 64;
constexpr int32_t kMdxSkipPrevious = 80;

// Every operation that lands on an entry copies its key (key length bytes,
// then a zero for character tags) into key, which holds key length + 1
// bytes, and its record number into *record. kFileEmpty the tag holds no
// keys, kNoMoreKeys no more keys, kKeyNotFound key not found.
StatusCode MdxKeySeek(int32_t tag, uint8_t* key, uint32_t* record,
                      int32_t mode);
StatusCode MdxKeySkip(int32_t tag, uint8_t* key, uint32_t* record,
                      int32_t operation);
StatusCode MdxKeyFirst(int32_t tag, uint8_t* key, uint32_t* record);
StatusCode MdxKeyNext(int32_t tag, uint8_t* key, uint32_t* record);

// ---- Insertion and deletion --------------------------------------------------------

// Enters key with its record number: 0, or kAlreadyExists when an equal
// entry exists.
StatusCode MdxKeyAdd(int32_t tag, const uint8_t* key, uint32_t record);
// Removes the entry: 0, kKeyNotFound no such entry, kFileEmpty the tag holds
// no keys.
// Afterwards the position rests on the entry that followed the removed one
// (on the last entry when there is none): a caller that walks the tag and
// deletes as it goes takes that entry next, with no step in between.
StatusCode MdxKeyDelete(int32_t tag, const uint8_t* key, uint32_t record);

// ---- Creation and description ------------------------------------------------------

// Writes a new, empty index file (header and empty tag table) with 1 to 32
// blocks per page; create mode bit kMdxCreateProduction sets the production
// flag.
constexpr int32_t kMdxCreateProduction = 0x200;
StatusCode MdxCreate(const char16_t* name, int32_t blocks_per_page,
                     int32_t mode);

// Tag creation key type flags (added to the key type character).
constexpr int32_t kMdxTagUnique = 0x80;
constexpr int32_t kMdxTagDescending = 0x100;
// Adds an empty tag (replacing one of the same name).
StatusCode MdxTagCreate(int32_t index_handle, const char* name,
                        int32_t key_type, const char* expression,
                        int32_t key_length);
// The key expression as a tag stores it: its blanks removed, the rest in
// capitals (the system's upper-casing), zero-terminated in stored, which holds
// kMdxTagExpressionSize bytes. kBadKeyExpression when that is longer than a tag
// holds (kMdxExpressionMax), kParameterNull for a null argument.
StatusCode MdxTagExpressionStored(const char* expression, char* stored);
// Removes a tag that is not open and frees its pages.
StatusCode MdxTagErase(int32_t index_handle, const char* name);

// A tag's description.
constexpr uint32_t kTagInfoNameSize = 12;
constexpr uint32_t kTagInfoExpressionSize = 100;
struct TagInfo {
  char name[kTagInfoNameSize];
  int32_t key_length;
  int32_t key_type;           // kKeyCharacter ... kKeyBinaryI16, not kKeyNumericN
  int32_t options;            // kMdxUnique, kMdxDescending
  int32_t expression_length;
  int32_t descending;         // 1 or 0
  char expression[kTagInfoExpressionSize];  // cut to 100 bytes
};
StatusCode MdxTagInfo(int32_t tag, TagInfo* info);
// The letter a key type is shown by and a tag of it is created with: 'C',
// 'N' (both numeric key types), 'D', 'L'; 0 for a binary type (1 to 6),
// which is shown and created by its number.
char MdxKeyTypeLetter(int32_t key_type);
// Fills only the key type, key length, options and descending flag of *info,
// as MdxTagInfo gives them: for callers that walk or build keys per call.
StatusCode MdxTagKeyForm(int32_t tag, TagInfo* info);
// True when tag names a tag open on an open index file. Selects nothing,
// stores no status and traces nothing: for callers that look for the open
// tags of a file slot by slot.
bool MdxTagIsOpen(int32_t tag);

}  // namespace xdb

#endif  // XDB_INDEX_INDEX_H_
