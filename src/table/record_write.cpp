// Writing records through the record cache: filling the record buffer from a
// record image, appending, rewriting, and setting the deletion flag.
#include <cstring>

#include "runtime/sys.h"
#include "table/field_form.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DRPUT";

// Slot sizes of a record image that do not depend on the field's width.
constexpr uint32_t kImageSlotDate = 11;
constexpr uint32_t kImageSlotNumber = 8;
constexpr uint32_t kImageSlotMemo = 4;

// Stores every field of image into the record buffer, in descriptor order;
// the first failing field ends it.
StatusCode StoreImage(TableFile* table, const uint8_t* image) {
  table->record[0] = image[0];
  const uint8_t* slot = image + 1;
  for (uint32_t f = 0; f < table->field_count; ++f) {
    const uint8_t* field = TableField(*table, f);
    StatusCode status = DbfFieldStore(slot, static_cast<int16_t>(f),
                                      static_cast<char>(DescriptorType(field)));
    if (status < 0) return SysFail(kModule, __LINE__, status);
    slot += DbfImageSlotSize(field);
  }
  return SysStatusGet();
}

// Appends the record buffer as a new record at the end of the table.
StatusCode RecordAppend(TableFile* table, uint32_t* record) {
  uint32_t count = TableRecordCount(*table);
  uint32_t length = TableRecordLength(*table);
  // The new record and the end-of-file byte after it must lie within the
  // file offsets the file layer reaches.
  uint64_t end = static_cast<uint64_t>(HeaderLength(table->header)) +
                 (static_cast<uint64_t>(count) + 1) * length + 1;
  if (end > kFileSizeLimit) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  uint32_t n = count + 1;
  table->record[0] = kFlagLive;
  // A cache that is not full ends at the last record, so the new record is
  // its next place.
  bool next_place = table->cache_first != 0 &&
                    table->cached_records < table->cache_capacity &&
                    table->cache_first + table->cached_records == n;
  if (next_place) {
    std::memcpy(table->cache + table->cache_offsets[table->cached_records],
                table->record, length);
    ++table->cached_records;
  } else {
    // The count grows only once the cache has room: a failed flush leaves
    // the table as it was.
    if (table->cache_modified != 0) {
      StatusCode status = DbfFlush(table);
      if (status < 0) return SysFail(kModule, __LINE__, status);
    }
    std::memcpy(table->cache, table->record, length);
    table->cache_first = n;
    table->cached_records = 1;
  }
  HeaderRecordCountSet(table->header, n);
  *record = n;
  table->cache_modified |= kModifiedAppended;
  table->table_modified |= kModifiedAppended;
  table->current_record = n;
  return SysStatusGet();
}

// Writes the record buffer over the current record.
StatusCode RecordUpdate(TableFile* table) {
  StatusCode status = DbfBufferLoad(table, table->current_record);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  uint32_t place = table->current_record - table->cache_first;
  std::memcpy(table->cache + table->cache_offsets[place], table->record,
              TableRecordLength(*table));
  table->cache_modified |= kModifiedUpdated;
  table->table_modified |= kModifiedUpdated;
  return status;
}

}  // namespace

uint32_t DbfImageSlotSize(const uint8_t* descriptor) {
  uint8_t type = DescriptorType(descriptor);
  uint32_t width = DescriptorWidth(descriptor);
  switch (type) {
    case 'C':
      return width + 1;
    case 'D':
      return kImageSlotDate;
    case 'N':
    case 'F':
      return kImageSlotNumber;
    case 'M':
      return kImageSlotMemo;
    default: {
      uint32_t least = type == 'B' ? kFormBlockSize : FieldBinarySize(type);
      return width < least ? least : width;
    }
  }
}

StatusCode DbfRecordPut(int32_t handle, const uint8_t* image, uint32_t* record,
                        int32_t mode) {
  if (record == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  TableFile* table = DbfCurrent();
  if ((table->control_flags & kTableReadOnly) != 0) {
    return SysFail(kModule, __LINE__, kReadOnly);
  }
  if (image != nullptr) {
    status = StoreImage(table, image);
    if (status < 0) return SysFail(kModule, __LINE__, status);
  }
  if (mode == kRecordPutAppend) {
    status = RecordAppend(table, record);
  } else if (mode == kRecordPutUpdate) {
    // The number becomes the current record even when it is refused; only
    // a record the table holds can be rewritten.
    table->current_record = *record;
    if (*record < 1 || *record > TableRecordCount(*table)) {
      return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
    }
    status = RecordUpdate(table);
  } else {
    return SysFail(kModule, __LINE__, kInvalidCommand);
  }
  if (status < 0) return SysFail(kModule, __LINE__, status);
  return SysStatusGet();
}

StatusCode DbfRecordSetDeleted(int32_t handle, uint32_t record, int32_t flag) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  TableFile* table = DbfCurrent();
  if ((table->control_flags & kTableReadOnly) != 0) {
    return SysFail(kModule, __LINE__, kReadOnly);
  }
  if (record < 1 || record > TableRecordCount(*table)) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  status = DbfRecordFetch(table, table->record, record);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  if (table->record[0] == static_cast<uint8_t>(flag)) {
    return SysStatusSet(kOk);
  }
  table->record[0] = static_cast<uint8_t>(flag);
  table->table_modified |= kModifiedDeletion;
  SysStatusSet(kOk);
  status = RecordUpdate(table);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  return status;
}

StatusCode DbfDelete(int32_t handle, uint32_t record) {
  return DbfRecordSetDeleted(handle, record, kFlagDeleted);
}

}  // namespace xdb
