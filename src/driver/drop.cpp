// XDBDropTable: every record of a table removed, and every key of the index
// file opened with it, so that no tag names a record that is gone.
#include "driver/open_tables.h"
#include "index/key_upkeep.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb {

extern "C" XDB_API StatusCode XDB_CALL XDBDropTable(int32_t* tableHandle,
                                                    uint32_t /*reserved*/) {
  if (tableHandle == nullptr) return SysStatusSet(kParameterNull);
  // A handle that is no open table is refused before any tag loses a key.
  uint32_t count = 0;
  StatusCode status = DbfRecordCount(*tableHandle, &count);
  if (status < 0) return status;
  // The keys go first: should that fail, the records are all still there
  // and the tags can be rebuilt from them.
  int32_t index = OpenTableIndex(*tableHandle);
  if (index >= 0) {
    status = KeyUpkeepEmptyIndex(index);
    if (status < 0) return status;
  }
  return DbfZap(*tableHandle, 0);
}

}  // namespace xdb
