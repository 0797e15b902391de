// The record cache of an open table: loading a block of consecutive records
// and writing the changed cache, the header and the end-of-file byte back.
#include <cstring>

#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DOPEN";

// File offsets stay below 2^31.
constexpr uint64_t kOffsetLimit = 0x80000000u;

// Seeks to the place of the record with this index (from 0; the record
// count for the place after the last record).
StatusCode SeekRecord(const TableFile& table, uint64_t index) {
  uint64_t offset = static_cast<uint64_t>(HeaderLength(table.header)) +
                    index * TableRecordLength(table);
  if (offset >= kOffsetLimit) {
    return SysFail(kModule, __LINE__, kFilePositionError);
  }
  return SysFileSeek(table.file, static_cast<uint32_t>(offset));
}

}  // namespace

StatusCode DbfBufferLoad(TableFile* table, uint32_t n) {
  if (DbfCacheHolds(*table, n)) return SysStatusSet(kOk);
  uint32_t count = TableRecordCount(*table);
  if (n < 1 || n > count) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  StatusCode status = kOk;
  if (table->cache_modified != 0) {
    status = DbfFlush(table);
    if (status < 0) return SysFail(kModule, __LINE__, status);
  }
  uint32_t length = TableRecordLength(*table);
  uint32_t records = table->cache_capacity;
  // Fewer records remain than the cache holds.
  if (count - n + 1 < records) {
    records = count + 1 - n;
  }
  // Whatever happens below, the cache no longer holds what it held.
  table->cache_first = 0;
  table->cached_records = 0;
  status = SeekRecord(*table, n - 1);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  status = SysFileRead(table->file, table->cache, records * length);
  if (status == kFileReadFailure) {
    // A file cut short (its last record incomplete, or records missing
    // that the header counts): the complete records it holds still read;
    // only a record the file does not hold whole fails.
    uint32_t complete = SysLastReadCount() / length;
    if (complete >= 1 && complete < records) {
      records = complete;
      status = SysStatusSet(kOk);
    }
  }
  if (status < 0) return SysFail(kModule, __LINE__, status);
  table->cache_first = n;
  table->cached_records = records;
  return SysStatusSet(kOk);
}

StatusCode DbfFlush(TableFile* table) {
  if (table->table_modified == 0 || table->cache_first == 0) {
    return SysStatusSet(kOk);
  }
  uint32_t length = TableRecordLength(*table);
  StatusCode status = SeekRecord(*table, table->cache_first - 1);
  if (status >= 0) {
    uint32_t bytes = table->cached_records == table->cache_capacity
                         ? table->cache_bytes
                         : table->cached_records * length;
    status =
        SysFileWrite(table->file, table->cache, bytes, table->flush_each_write);
  }
  if (status < 0) return SysFail(kModule, __LINE__, status);

  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t weekday = 0;
  status = SysToday(&year, &month, &day, &weekday);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  table->header[kHeaderYear] = static_cast<uint8_t>(year - kYearBase);
  table->header[kHeaderMonth] = static_cast<uint8_t>(month);
  table->header[kHeaderDay] = static_cast<uint8_t>(day);
  // The same bytes as the file holds already (a flush that counted no new
  // record on the same day) are not written again.
  const bool unchanged =
      table->header_on_file_known &&
      std::memcmp(table->header_on_file, table->header, kHeaderSize) == 0;
  if (!unchanged) {
    table->header_on_file_known = 0;
    status = SysFileSeek(table->file, 0);
    if (status >= 0) {
      status = SysFileWrite(table->file, table->header, kHeaderSize,
                            table->flush_each_write);
    }
    if (status < 0) return SysFail(kModule, __LINE__, status);
    std::memcpy(table->header_on_file, table->header, kHeaderSize);
    table->header_on_file_known =
        (table->control_flags & kTableShared) != 0 ? 0 : 1;
  }

  if ((table->table_modified & kModifiedAppended) != 0) {
    status = SeekRecord(*table, TableRecordCount(*table));
    if (status >= 0) {
      status =
          SysFileWrite(table->file, &kEndOfFile, 1, table->flush_each_write);
    }
    if (status < 0) return SysFail(kModule, __LINE__, status);
  }
  table->table_modified = 0;
  table->cache_modified = 0;
  return SysStatusSet(kOk);
}

}  // namespace xdb
