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

}  // namespace

StatusCode DbfRecordCount(int32_t handle, uint32_t* count) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModuleSize, __LINE__, status);
  // Tested after the select, so a bad handle together with a null pointer reports the handle's
  // error.
  if (count == nullptr) return SysFail(kModuleSize, __LINE__, kParameterNull);
  *count = TableRecordCount(*DbfCurrent());
  return SysStatusSet(kOk);
}

StatusCode DbfRecordInfo(int32_t handle, RecordInfo* info) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModuleRecordInfo, __LINE__, status);
  if (info == nullptr) {
    return SysFail(kModuleRecordInfo, __LINE__, kParameterNull);
  }
  TableFile* table = DbfCurrent();
  info->record_length = HeaderRecordLength(table->header);
  info->field_count = table->field_count;
  // Hands out the table's own record buffer, not a copy: bytes stored there are what DbfRecordPut
  // takes when its record argument is null.
  info->record = table->record;
  info->serial = table->serial;
  return SysStatusSet(kOk);
}

// The array bound in the parameter is not enforced by the language; the caller must provide
// kHeaderSize bytes. The field descriptors are not included.
StatusCode DbfHeaderGet(int32_t handle, uint8_t header[kHeaderSize]) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModuleRecordInfo, __LINE__, status);
  if (header == nullptr) {
    return SysFail(kModuleRecordInfo, __LINE__, kParameterNull);
  }
  std::memcpy(header, DbfCurrent()->header, kHeaderSize);
  return SysStatusSet(kOk);
}

StatusCode DbfRecordNumber(int32_t handle, uint32_t* number) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModuleRecordNumber, __LINE__, status);
  if (number == nullptr) {
    return SysFail(kModuleRecordNumber, __LINE__, kParameterNull);
  }
  *number = DbfCurrent()->current_record;
  return SysStatusSet(kOk);
}

StatusCode DbfFieldInfoAll(int32_t handle, uint32_t* widest,
                           FieldInfo* fields) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModuleFieldInfo, __LINE__, status);
  if (widest == nullptr || fields == nullptr) {
    return SysFail(kModuleFieldInfo, __LINE__, kParameterNull);
  }
  const TableFile& table = *DbfCurrent();
  // Writes one entry per field, so the array needs room for field_count entries; DbfRecordInfo
  // gives that number.
  for (uint32_t f = 0; f < table.field_count; ++f) {
    const uint8_t* field = TableField(table, f);
    FieldInfo& info = fields[f];
    std::memset(info.name, 0, sizeof info.name);
    // The name place always holds a zero byte within its 11 bytes (checked
    // at open).
    std::memcpy(info.name, field + kDescriptorName, kDescriptorNameSize);
    info.type = DescriptorType(field);
    info.width = DescriptorWidth(field);
    // The raw decimal byte: a C field 300 wide (44 + 256 x 1) reports decimals 1 here.
    info.decimals = DescriptorDecimals(field);
  }
  *widest = table.widest_field;
  return SysStatusSet(kOk);
}

StatusCode DbfFieldPlaces(int32_t handle, FieldPlace* places) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModuleFieldInfo, __LINE__, status);
  if (places == nullptr) {
    return SysFail(kModuleFieldInfo, __LINE__, kParameterNull);
  }
  const TableFile& table = *DbfCurrent();
  for (uint32_t f = 0; f < table.field_count; ++f) {
    const uint8_t* field = TableField(table, f);
    // Offsets count from the deletion flag at byte 0, so the first field has offset 1.
    places[f] = FieldPlace{DescriptorOffset(field), DescriptorWidth(field),
                           DescriptorType(field)};
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
