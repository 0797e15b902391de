// XDBReadRecordByRecnoOrKey: one record by its number, delivered into the
// host's record area.
#include "driver/deliver.h"
#include "runtime/sys.h"
#include "xdb/xdb.h"

namespace xdb {

extern "C" XDB_API StatusCode XDB_CALL XDBReadRecordByRecnoOrKey(
    int32_t* tableHandle, uint32_t /*r1*/, uint32_t /*r2*/, uint32_t /*r3*/,
    uint32_t /*r4*/, uint32_t /*r5*/, uint8_t* recordArea,
    FieldBinding** bindings, uint16_t* emptyFlags, uint32_t* recordNumber,
    uint16_t* found) {
  if (tableHandle == nullptr || recordNumber == nullptr || found == nullptr) {
    return kParameterNull;
  }
  return DeliverRecord(*tableHandle, *recordNumber,
                       HostRecord{recordArea, bindings, emptyFlags},
                       HostReading::kByNumber, found);
}

}  // namespace xdb
