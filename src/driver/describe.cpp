// XDBFetchDataFileInfo, XDBFreeSavedDataInfo and XDBNRecurringRecordsToRead:
// a table's fields, record size and record count for the host.
#include <cstring>

#include "driver/driver_state.h"
#include "driver/host_memory.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb {
namespace {

// An N field this wide without decimals is reported as this type.
constexpr uint32_t kWideIntegerWidth = 20;
constexpr uint32_t kWideIntegerType = 'T';

uint32_t HostType(const FieldInfo& field) {
  if (field.type == 'N' && field.width == static_cast<int32_t>(kWideIntegerWidth) &&
      field.decimals == 0) {
    return kWideIntegerType;
  }
  return static_cast<uint32_t>(field.type);
}

// The room a field takes in the host's record area: its width, plus a
// terminator for the types delivered as text or converted from it.
uint32_t HostRoom(const FieldInfo& field) {
  const uint32_t width = static_cast<uint32_t>(field.width);
  const bool terminated =
      field.type == 'C' || field.type == 'D' || field.type == 'L';
  return width + (terminated ? 1 : 0);
}

void FreeEntries(XdbField** entries, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i] == nullptr) continue;
    DriverFree(entries[i]->name);
    DriverFree(entries[i]);
    entries[i] = nullptr;
  }
}

// A new SavedDataInfo array of count entries described by fields.
XdbField** MakeSavedDataInfo(const FieldInfo* fields, uint32_t count) {
  auto** entries =
      static_cast<XdbField**>(DriverAlloc(count * sizeof(XdbField*)));
  if (entries == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    auto* entry = static_cast<XdbField*>(DriverAlloc(sizeof(XdbField)));
    const size_t length = strnlen(fields[i].name, sizeof fields[i].name - 1);
    char* name = entry != nullptr ? static_cast<char*>(DriverAlloc(length + 1))
                                  : nullptr;
    if (name == nullptr) {
      DriverFree(entry);
      FreeEntries(entries, i);
      DriverFree(entries);
      return nullptr;
    }
    std::memcpy(name, fields[i].name, length);
    entry->name = name;
    entry->type = HostType(fields[i]);
    entry->width = static_cast<uint32_t>(fields[i].width);
    entry->decimals = 0;
    entries[i] = entry;
  }
  return entries;
}

}  // namespace

extern "C" XDB_API StatusCode XDB_CALL XDBFetchDataFileInfo(
    int32_t* tableHandle, uint32_t* fieldCount, uint32_t* recordSize,
    XdbField*** savedDataInfo, uint32_t /*reserved*/) {
  if (tableHandle == nullptr || fieldCount == nullptr ||
      recordSize == nullptr || savedDataInfo == nullptr) {
    return kParameterNull;
  }
  RecordInfo record{};
  StatusCode status = DbfRecordInfo(*tableHandle, &record);
  if (IsFailure(status)) return status;
  const uint32_t count = static_cast<uint32_t>(record.field_count);
  *fieldCount = count;
  status = DriverScratchReserve(count, 0);
  if (IsFailure(status)) return status;
  FieldInfo* fields = DriverStateGet().fields;
  uint32_t widest = 0;
  status = DbfFieldInfoAll(*tableHandle, &widest, fields);
  if (IsFailure(status)) return status;

  XdbField** entries = MakeSavedDataInfo(fields, count);
  if (entries == nullptr) return SysStatusSet(kMemoryAllocationError);
  status = HostBlockKeep(entries, HostBlockOwner::kDriver, count);
  if (IsFailure(status)) {
    FreeEntries(entries, count);
    DriverFree(entries);
    return status;
  }
  uint32_t size = 0;
  for (uint32_t i = 0; i < count; ++i) size += HostRoom(fields[i]);
  *savedDataInfo = entries;
  *recordSize = size;
  return SysStatusSet(kOk);
}

extern "C" XDB_API StatusCode XDB_CALL XDBFreeSavedDataInfo(
    int32_t /*fieldCount*/, XdbField** savedDataInfo, uint32_t /*reserved*/) {
  // Only an array that the driver handed out is released, with the count it
  // was made with, whatever count the host passes.
  HostBlockOwner owner;
  uint32_t count = 0;
  if (!HostBlockTake(savedDataInfo, &owner, &count)) return kOk;
  FreeEntries(savedDataInfo, count);
  DriverFree(savedDataInfo);
  return kOk;
}

extern "C" XDB_API StatusCode XDB_CALL XDBNRecurringRecordsToRead(
    int32_t tableHandle, uint32_t* recordCount, uint32_t /*reserved*/) {
  if (recordCount == nullptr) return kParameterNull;
  *recordCount = 0;
  uint32_t count = 0;
  StatusCode status = DbfRecordCount(tableHandle, &count);
  if (!IsFailure(status)) *recordCount = count;
  return status;
}

}  // namespace xdb
