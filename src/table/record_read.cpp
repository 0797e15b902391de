// Reading a record by number into the table's record buffer, through the
// record cache.
#include <cstring>

#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DRGET";

}  // namespace

StatusCode DbfRecordFetch(TableFile* table, uint8_t* destination,
                          uint32_t record) {
  StatusCode status = DbfBufferLoad(table, record);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  uint32_t place = record - table->cache_first;
  std::memcpy(destination, table->cache + table->cache_offsets[place],
              TableRecordLength(*table));
  table->current_record = record;
  return SysStatusSet(destination[0] == kFlagLive ? kOk : kRecordDeleted);
}

const uint8_t* DbfRecordCached() {
  const TableFile* table = DbfCurrent();
  const uint32_t record = table->current_record;
  if (table->cache_first != 0 && record >= table->cache_first &&
      record - table->cache_first < table->cached_records) {
    return table->cache + table->cache_offsets[record - table->cache_first];
  }
  return table->record;
}

StatusCode DbfRecordRead(int32_t handle, int32_t record) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  TableFile* table = DbfCurrent();
  if (record < 1 || record > static_cast<int32_t>(TableRecordCount(*table))) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  status = DbfRecordFetch(table, table->record, static_cast<uint32_t>(record));
  if (status < 0) return SysFail(kModule, __LINE__, status);
  return status;
}

}  // namespace xdb
