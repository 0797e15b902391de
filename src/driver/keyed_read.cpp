// XDBReadOrSearchRecordByKey: a record read through an index tag, by
// walking the tag in key order or by seeking a key assembled from the
// host's key parts, and delivered into the host's record area.
#include "driver/deliver.h"
#include "driver/key_parts.h"
#include "index/index.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb {
namespace {

// Walk the tag and read the record that each key names.
constexpr int32_t kModeWalkByKey = 'A';
// Walk the tag and read the record after the table's current one.
constexpr int32_t kModeWalkByRecord = 'B';
// With the restart flag, put the tag on its first key before seeking.
constexpr int32_t kModeRestartSeek = 13;

bool IsWalk(int32_t mode) {
  return mode == kModeWalkByKey || mode == kModeWalkByRecord;
}

// The walking step: the first key (the key area left as it is), or the
// next key with its parts decoded into the key area. Returns the step's
// status; anything but 0 ends the call.
StatusCode Walk(int32_t table, int32_t tag, int32_t mode, bool restart,
                const KeyDescription* parts, uint8_t* area, uint8_t* key,
                uint32_t* record) {
  if (restart) {
    StatusCode status = MdxKeyFirst(tag, key, record);
    if (status != kOk) return status;
    if (mode == kModeWalkByRecord) *record = 1;
    return SysStatusSet(kOk);
  }
  StatusCode status = MdxKeyNext(tag, key, record);
  if (status != kOk) return status;
  TagInfo info{};
  status = MdxTagKeyForm(tag, &info);
  if (status != kOk) return status;
  KeyPartsDecode(info, key, parts, area);
  if (mode == kModeWalkByRecord) {
    uint32_t current = 0;
    status = DbfRecordNumber(table, &current);
    if (status != kOk) return status;
    *record = current + 1;
  }
  return SysStatusSet(kOk);
}

}  // namespace

extern "C" XDB_API StatusCode XDB_CALL XDBReadOrSearchRecordByKey(
    int32_t* tableHandle, int32_t* tagHandle, void* keyArea,
    uint32_t /*reserved*/, int32_t mode, KeyDescription* keyDescription,
    uint16_t* keyFound, uint8_t* recordArea, FieldBinding** bindings,
    uint16_t* emptyFlags, uint32_t* recordNumber, uint16_t* recordFound,
    int16_t restart) {
  if (tableHandle == nullptr || tagHandle == nullptr || keyFound == nullptr ||
      recordNumber == nullptr || recordFound == nullptr) {
    return kParameterNull;
  }
  StatusCode status = KeyPartsCheck(keyDescription, keyArea);
  if (IsFailure(status)) return status;
  if (!IsWalk(mode) && (keyDescription == nullptr || keyArea == nullptr)) {
    return kParameterNull;
  }
  auto* area = static_cast<uint8_t*>(keyArea);
  // The longest key of any tag and its terminator.
  uint8_t key[kMdxKeyBufferSize] = {};
  SysStatusSet(kOk);

  if (mode == kModeRestartSeek && restart != 0) {
    status = MdxKeyFirst(*tagHandle, key, recordNumber);
    if (IsFailure(status)) {
      *keyFound = 0;
      *recordFound = 0;
      return status;
    }
  }
  if (IsWalk(mode)) {
    status = Walk(*tableHandle, *tagHandle, mode, restart != 0, keyDescription,
                  area, key, recordNumber);
    if (status != kOk) {
      *keyFound = 0;
      *recordFound = 0;
      return status;
    }
    *keyFound = 1;
  } else {
    TagInfo info{};
    status = MdxTagKeyForm(*tagHandle, &info);
    if (!IsFailure(status)) {
      const bool whole = (mode & ~kMdxSeekContinue) == kMdxSeekExact;
      status = KeyPartsAssemble(info, keyDescription, area, whole, key);
    }
    if (!IsFailure(status)) {
      status = MdxKeySeek(*tagHandle, key, recordNumber, mode);
    }
    if (IsFailure(status)) {
      *keyFound = 0;
      *recordFound = 0;
      return status;
    }
    if (status == kFileEmpty) {
      // An empty tag names no record: the host's number is not found.
      *keyFound = 0;
      *recordFound = 0;
      return status;
    }
    *keyFound = 1;
    SysStatusSet(kOk);
  }
  return DeliverRecord(*tableHandle, *recordNumber,
                       HostRecord{recordArea, bindings, emptyFlags},
                       HostReading::kByKey, recordFound);
}

}  // namespace xdb
