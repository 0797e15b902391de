// The description of an open table: record count (C_ALL\DSIZE), record
// length and field count (C_ALL\DRINFO), current record number
// (C_ALL\DRNUM) and the fields (C_ALL\DFINFO).
#include <cstring>

#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

// Each function here selects a table by its handle, checks the caller's output pointers and then
// copies values out of the table that DbfCurrent returns. DbfCurrent is read only after DbfSelect
// has given a non-negative status, and outputs are written only after both checks, so a failed
// call leaves the caller's variables as they were. Field offsets and widths come from the places
// in the in-memory descriptors that the open filled in.
constexpr char kModuleSize[] = "C_ALL\\DSIZE";
constexpr char kModuleRecordInfo[] = "C_ALL\\DRINFO";
constexpr char kModuleRecordNumber[] = "C_ALL\\DRNUM";
constexpr char kModuleFieldInfo[] = "C_ALL\\DFINFO";

// Makes the table of handle current for a query whose answer has a place
// to go (given false: a null place); a failure's trace line names module.
StatusCode QueryBegin(const char* module, int32_t handle, bool given) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(module, __LINE__, status);
  if (!given) return SysFail(module, __LINE__, kParameterNull);
  return kOk;
}

}  // namespace

StatusCode DbfRecordCount(int32_t handle, uint32_t* count) {
  const StatusCode status = QueryBegin(kModuleSize, handle, count != nullptr);
  if (status < 0) return status;
  *count = TableRecordCount(*DbfCurrent());
  return SysStatusSet(kOk);
}

StatusCode DbfRecordInfo(int32_t handle, RecordInfo* info) {
  const StatusCode status =
      QueryBegin(kModuleRecordInfo, handle, info != nullptr);
  if (status < 0) return status;
  TableFile* table = DbfCurrent();
  info->record_length = HeaderRecordLength(table->header);
  info->field_count = table->field_count;
  info->record = table->record;
  info->serial = table->serial;
  return SysStatusSet(kOk);
}

StatusCode DbfHeaderGet(int32_t handle, uint8_t header[kHeaderSize]) {
  const StatusCode status =
      QueryBegin(kModuleRecordInfo, handle, header != nullptr);
  if (status < 0) return status;
  std::memcpy(header, DbfCurrent()->header, kHeaderSize);
  return SysStatusSet(kOk);
}

StatusCode DbfRecordNumber(int32_t handle, uint32_t* number) {
  const StatusCode status =
      QueryBegin(kModuleRecordNumber, handle, number != nullptr);
  if (status < 0) return status;
  *number = DbfCurrent()->current_record;
  return SysStatusSet(kOk);
}

StatusCode DbfFieldInfoAll(int32_t handle, uint32_t* widest,
                           FieldInfo* fields) {
  const StatusCode status = QueryBegin(kModuleFieldInfo, handle,
                                       widest != nullptr && fields != nullptr);
  if (status < 0) return status;
  const TableFile& table = *DbfCurrent();
  for (uint32_t f = 0; f < table.field_count; ++f) {
    const uint8_t* field = TableField(table, f);
    FieldInfo& info = fields[f];
    std::memset(info.name, 0, sizeof info.name);
    // The name place always holds a zero byte within its 11 bytes (checked
    // at open).
    std::memcpy(info.name, field + kDescriptorName, kDescriptorNameSize);
    info.type = DescriptorType(field);
    info.width = DescriptorWidth(field);
    info.decimals = DescriptorDecimals(field);
  }
  *widest = table.widest_field;
  return SysStatusSet(kOk);
}

StatusCode DbfFieldPlaces(int32_t handle, FieldPlace* places) {
  const StatusCode status =
      QueryBegin(kModuleFieldInfo, handle, places != nullptr);
  if (status < 0) return status;
  const TableFile& table = *DbfCurrent();
  for (uint32_t f = 0; f < table.field_count; ++f) {
    const uint8_t* field = TableField(table, f);
    places[f] = FieldPlace{DescriptorOffset(field), DescriptorWidth(field),
                           DescriptorType(field)};
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
