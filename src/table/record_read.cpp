// Reading a record by number into the table's record buffer, through the
// record cache.
#include <cstring>

#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DRGET";

}  // namespace

// A miss loads the cache before anything is copied, so a failed load leaves destination and
// current_record as they were. A deleted record is still copied in full; only the status tells it
// apart.
StatusCode DbfRecordFetch(TableFile* table, uint8_t* destination,
                          uint32_t record) {
  if (!DbfCacheHolds(*table, record)) {
    StatusCode status = DbfBufferLoad(table, record);
    if (status < 0) return SysFail(kModule, __LINE__, status);
  }
  // With a block that starts at record 52, record 60 lies at place 8.
  uint32_t place = record - table->cache_first;
  std::memcpy(destination, table->cache + table->cache_offsets[place],
              TableRecordLength(*table));
  table->current_record = record;
  return SysStatusSet(destination[0] == kFlagLive ? kOk : kRecordDeleted);
}

// Works on the table already selected. What stored receives points into the cache itself, so it
// holds good only until other records take that place.
StatusCode DbfCurrentRecordRead(int32_t record, const uint8_t** stored) {
  TableFile* table = DbfCurrent();
  if (table == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  // Compared as a signed number before the cast below, which would turn -1 into 4294967295.
  if (record < 1 || record > static_cast<int32_t>(TableRecordCount(*table))) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  const uint32_t number = static_cast<uint32_t>(record);
  StatusCode status = DbfRecordFetch(table, table->record, number);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  // The fetch left the record in the cache.
  if (stored != nullptr) {
    *stored = table->cache + table->cache_offsets[number - table->cache_first];
  }
  return status;
}

StatusCode DbfRecordRead(int32_t handle, int32_t record) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  return DbfCurrentRecordRead(record, nullptr);
}

}  // namespace xdb
