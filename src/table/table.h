// The table family: open tables (.dbf) with their record cache, record
// reading and writing, field values, table creation and zap.
//
// Every operation that takes a handle first selects the table it names
// (DbfSelect) and then works on the current table (DbfCurrent). Every
// operation stores its result as the last status and returns it.
#ifndef XDB_TABLE_TABLE_H_
#define XDB_TABLE_TABLE_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"
#include "runtime/bytes.h"
#include "runtime/status.h"
#include "table/table_format.h"

namespace xdb {

// ---- Control block ----------------------------------------------------------

// Control flags of a TableFile.
constexpr uint32_t kTableReadOnly = 0x01;
constexpr uint32_t kTableUncached = 0x02;
constexpr uint32_t kTableShared = 0x04;
constexpr uint32_t kTableCountStale = 0x20;

// Bits of TableFile::table_modified (and cache_modified).
constexpr uint8_t kModifiedDeletion = 0x01;
constexpr uint8_t kModifiedAppended = 0x20;
constexpr uint8_t kModifiedUpdated = 0x40;

// The lock dialect the driver opens with, and the one a header with a padded
// terminator slot switches to.
constexpr uint8_t kLockDialectDriver = 2;
constexpr uint8_t kLockDialectPaddedTerminator = 9;
constexpr int32_t kLockDialectMax = 9;

// The control block of an open table; owned by its handle slot (kind 1).
// Zero-filled means empty.
struct TableFile {
  uint32_t control_flags;
  FileHandle file;  // kInvalidFile when not open
  int16_t flush_each_write;
  uint8_t lock_state;   // shared mode only
  uint16_t lock_count;  // shared mode only
  // The record last brought into the record buffer; 0 after open.
  uint32_t current_record;
  // The record cache: cached_records consecutive records from cache_first
  // (0 when the cache holds nothing), back to back; place i begins at
  // cache_offsets[i] = i x record length.
  uint32_t cache_first;
  uint8_t* cache;
  uint16_t* cache_offsets;
  uint32_t cache_bytes;
  uint32_t cache_capacity;
  uint32_t cached_records;
  uint8_t cache_modified;
  // The current record's image, record length bytes.
  uint8_t* record;
  uint8_t record_owned;
  // The header as read, kept current in memory (record count above all).
  uint8_t header[kHeaderSize];
  // Nonzero when the header must be rewritten; see kModified*.
  uint8_t table_modified;
  // field_count descriptors of kDescriptorSize bytes, completed at open.
  uint8_t* fields;
  uint16_t field_count;
  uint16_t widest_field;
  uint8_t lock_dialect;
  // Set at open: no other table opened in this process has the same.
  uint32_t serial;
  // The header bytes the file holds, while no one else can change them
  // (header_on_file_known 0 for a shared table and after a header write
  // that failed or wrote part of it): a flush that would write the same
  // bytes again leaves them.
  uint8_t header_on_file[kHeaderSize];
  uint8_t header_on_file_known;
};

// The table last selected (null before any); every table operation works on
// it after selecting.
TableFile* DbfCurrent();

// Record length and record count of a table, from its header copy.
inline uint32_t TableRecordLength(const TableFile& table) {
  return static_cast<uint32_t>(HeaderRecordLength(table.header));
}
inline uint32_t TableRecordCount(const TableFile& table) {
  return HeaderRecordCount(table.header);
}
// Descriptor of field f (from 0); f must lie below the field count.
inline uint8_t* TableField(const TableFile& table, uint32_t f) {
  return table.fields + f * kDescriptorSize;
}

// ---- Descriptions
// -------------------------------------------------------------

// One field as DbfFieldInfoAll describes it.
struct FieldInfo {
  char name[12];     // upper case, zero-terminated
  int32_t type;      // the type letter (or binary type byte)
  int32_t width;     // for C including the high byte
  int32_t decimals;  // the decimal count byte, 0 to 255
};

// The record as DbfRecordInfo describes it.
struct RecordInfo {
  int32_t record_length;
  int32_t field_count;
  uint8_t* record;  // the table's record buffer, valid until close
  // The table's open serial: a caller that keeps what it learnt of a table
  // between calls knows by it when the handle has come to name another.
  uint32_t serial;
};

// Where one field's stored bytes lie in the record buffer.
struct FieldPlace {
  uint16_t offset;  // from the record's start (byte 0 is the deletion flag)
  uint16_t width;
  uint8_t type;  // the type letter (or binary type byte)
};

// One field of a table to create (24 bytes). DbfCreate upper-cases the name
// and the type letter in place and overwrites fixed widths and decimals.
struct FieldShape {
  char name[12];  // zero-terminated, 1 to 10 characters
  int32_t type;   // low byte: the type letter or binary type
  int32_t width;
  int32_t decimals;
};

// ---- Open, close, cache (C_ALL\DOPEN)
// ----------------------------------------

// DbfOpen flag: reading only, shared with other opens of the file (the
// driver never asks for it). Record writes and zap then fail with kReadOnly.
constexpr int32_t kDbfOpenReadOnly = 0x100;

// Opens a table file. open_flags: low byte the lock dialect (the driver passes
// 2); exclusive, cached, read-write opening unless kDbfOpenReadOnly is given
// (other flag bits give kInvalidCommand). On success *handle is the new handle
// and *memo_indication (may be null) the version byte's bit 0x08; on failure
// *handle is -1 and no slot stays taken. kFileLengthIncorrect when the file's
// size does not match its header (the table is open).
StatusCode DbfOpen(int32_t* handle, const char16_t* name, int32_t open_flags,
                   uint32_t* memo_indication);
// Writes back the cache and header, closes the file and frees the slot. When
// the write-back fails the table stays open.
StatusCode DbfClose(int32_t handle);
// Closes the file and frees the table without writing anything back (the
// engine's shutdown, after a close that failed).
void DbfDiscard(int32_t handle);
// Releases the table's locks (none in exclusive mode): checks the handle.
StatusCode DbfUnlock(int32_t handle);
// Makes the table of handle current: 0, or kInvalidHandle (current table
// unchanged).
StatusCode DbfSelect(int32_t handle);
// Writes back the changed cache, today's date in the header, the header and,
// after appends, the end-of-file byte. 0 when nothing is to be written.
StatusCode DbfFlush(TableFile* table);
// Makes sure record n (1 to the record count, checked by the caller) is in
// the cache, flushing a changed cache first.
StatusCode DbfBufferLoad(TableFile* table, uint32_t record);
// Whether the record cache holds record n.
inline bool DbfCacheHolds(const TableFile& table, uint32_t n) {
  return table.cache_first != 0 && n >= table.cache_first &&
         n - table.cache_first < table.cached_records;
}

// ---- Reading and description
// ---------------------------------------------------

// Brings record n into the record buffer: 0, kRecordDeleted when it is marked
// deleted, kFilePointerRepositionFailed when n is not 1 to the record count.
StatusCode DbfRecordRead(int32_t handle, int32_t record);
// As DbfRecordRead for a selected table and a checked number: loads the
// record into destination (the table's record buffer) and makes it current.
StatusCode DbfRecordFetch(TableFile* table, uint8_t* destination,
                          uint32_t record);
// As DbfRecordRead for the current table (the one the last call on a handle
// selected), for a caller that has just described it; with stored, also
// where the record's stored bytes lie in the record cache: the same bytes as
// the record buffer, for a caller that takes every field of each record it
// reads (the cache's copy, written long before, reads without waiting for
// the copy into the record buffer to settle).
StatusCode DbfCurrentRecordRead(int32_t record, const uint8_t** stored);
// The header's record count, deleted records included.
StatusCode DbfRecordCount(int32_t handle, uint32_t* count);
StatusCode DbfRecordInfo(int32_t handle, RecordInfo* info);
// A copy of the table's header as it stands in memory (the last change
// date and record count as they will reach the file).
StatusCode DbfHeaderGet(int32_t handle, uint8_t header[kHeaderSize]);
// The current record number (0 before any record was read).
StatusCode DbfRecordNumber(int32_t handle, uint32_t* number);
// Fills fields (room for field count entries) and the widest field width.
StatusCode DbfFieldInfoAll(int32_t handle, uint32_t* widest, FieldInfo* fields);
// Fills places (room for field count entries), for a caller that takes
// every field of many records straight from the record buffer.
StatusCode DbfFieldPlaces(int32_t handle, FieldPlace* places);
// The first field whose name equals name regardless of case; kFieldNameInvalid
// (and *number = field count) when there is none.
StatusCode DbfFieldNumber(int32_t handle, uint32_t* number, const char* name);
// 0 when 0 <= field < field count, else kInvalidFieldCount. Makes the table
// current.
StatusCode DbfFieldCheck(int32_t handle, int16_t field);

// ---- Field values (C_ALL\DFGET, C_ALL\DFPUT)
// -------------------------------------
//
// Caller forms by type: C width stored bytes + a zero byte; D the date text
// in the current date format, zero-terminated (at most 11 bytes); N and F a
// double; L one byte (1, 0, or '?' when blank); M and B a 4-byte integer (the
// memo block number); binary types 1-6 their 8, 4, 4, 4, 2, 2 raw bytes.

// Converts field f of the current record of handle into its caller form.
StatusCode DbfFieldGet(int32_t handle, uint16_t field, void* out);
// Converts field f of the current table's record buffer as the given type.
StatusCode DbfFieldConvert(void* out, int16_t field, char type);
// The steps of that conversion on a field's stored bytes (width of them at
// stored), for a caller that reads every field of many records: whether
// the field is blank (every byte a space; width 0 never is), the double of
// an N or F field and the block number of an M or B field that is not
// blank, and the truth value of an L field that is not blank: 1, 0, or -1
// for a first byte that means neither (no output is written then).
inline bool DbfStoredBlank(const uint8_t* stored, uint32_t width) {
  if (width == 0) return false;
  uint32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    if (LoadWord(stored + i) != kEightSpaces) return false;
  }
  for (; i < width; ++i) {
    if (stored[i] != ' ') return false;
  }
  return true;
}
double DbfStoredNumber(const uint8_t* stored, uint32_t width);
// The common stored number alone (blanks, an optional sign, at most 15
// digits with an optional point) into *value, as DbfStoredNumber reads it;
// false, *value untouched, for any other text, a blank field among them.
bool DbfStoredPlainNumber(const uint8_t* stored, uint32_t width,
                          double* value);
int32_t DbfStoredBlock(const uint8_t* stored, uint32_t width);
// The truth value of each first byte of a logical field (1, 0 or -1),
// looked up rather than tested: a table's values follow no pattern a branch
// could learn.
struct StoredTruths {
  int8_t of[256];
};
constexpr StoredTruths MakeStoredTruths() {
  StoredTruths truths{};
  for (int8_t& truth : truths.of) truth = -1;
  for (uint8_t yes : {'T', 't', 'Y', 'y', '\1'}) truths.of[yes] = 1;
  for (uint8_t no : {'F', 'f', 'N', 'n', '\0'}) truths.of[no] = 0;
  return truths;
}
inline constexpr StoredTruths kStoredTruths = MakeStoredTruths();
inline int32_t DbfStoredTruth(const uint8_t* stored, uint32_t width) {
  return width == 0 ? -1 : kStoredTruths.of[stored[0]];
}
// Stores a caller form into field f of the record buffer.
StatusCode DbfFieldPut(int32_t handle, uint16_t field, const void* value);
StatusCode DbfFieldPutByName(int32_t handle, const char* name,
                             const void* value);
// Stores value into field f of the current table's record buffer, converting
// as the given type. Never writes outside the field's width, whatever the
// width of a foreign table's field, and never reads more of value than its
// caller form (DbfImageSlotSize gives the room a record image provides).
StatusCode DbfFieldStore(const void* value, int16_t field, char type);

// The size of a field's slot in a record image: byte 0 of an image is the
// deletion flag, then one slot per field in descriptor order. C width + 1; D
// 11; N and F 8; M 4; any other type its width, but never less than its
// caller form (a binary field narrower than its raw value, or a B field
// narrower than 4, gets room for the whole caller form).
uint32_t DbfImageSlotSize(const uint8_t* descriptor);

// ---- Writing (C_ALL\DRPUT)
// ----------------------------------------------------------

constexpr int32_t kRecordPutAppend = 0;
constexpr int32_t kRecordPutUpdate = 256;

// Fills the record buffer from image (null: as field puts left it), then
// appends it (mode 0; *record receives the new number) or writes it over record
// *record (mode 256; kFilePointerRepositionFailed unless 1 to the record
// count).
StatusCode DbfRecordPut(int32_t handle, const uint8_t* image, uint32_t* record,
                        int32_t mode);
// Sets record n's deletion flag to flag ('*' deletes, ' ' recalls).
StatusCode DbfRecordSetDeleted(int32_t handle, uint32_t record, int32_t flag);
StatusCode DbfDelete(int32_t handle, uint32_t record);

// ---- Creation (C_ALL\DCREATE) and zap (C_ALL\DZAP)
// ------------------------------------

// Writes a new empty table of count fields (replacing any file of that
// name). dialect 0 to 9 selects limits and the version byte; the driver
// passes 2. production_index sets the header's production index flag, for
// a table created with a multiple-index file that holds its tags.
StatusCode DbfCreate(const char16_t* name, int32_t count, FieldShape* fields,
                     int32_t dialect, bool production_index = false);
// The checks of DbfCreate without writing anything: completes the fields in
// place as DbfCreate does and returns the status it would refuse them with.
StatusCode DbfCreateCheck(int32_t count, FieldShape* fields, int32_t dialect);
// Removes every record: record count 0, file cut after the header.
StatusCode DbfZap(int32_t handle, int32_t unused);

// Sets the header's production index flag of an open table (a
// multiple-index file of the table's name now holds its tags), writing that
// one byte at once and nothing else: 0 (also when it is set already),
// kReadOnly for a table opened for reading only, or the write's failure.
StatusCode DbfProductionIndexSet(int32_t handle);

}  // namespace xdb

#endif  // XDB_TABLE_TABLE_H_
