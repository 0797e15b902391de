// The header's production index flag of an open table, set once a
// multiple-index file holds its tags: the one byte written where it lies,
// so that nothing else of the header (its date above all) changes.
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DPRODIX";

constexpr uint8_t kProductionIndexPresent = 1;

}  // namespace

StatusCode DbfProductionIndexSet(int32_t handle) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  TableFile* table = DbfCurrent();
  if ((table->control_flags & kTableReadOnly) != 0) {
    return SysFail(kModule, __LINE__, kReadOnly);
  }
  if (table->header[kHeaderProductionIndex] == kProductionIndexPresent) {
    return SysStatusSet(kOk);
  }
  status = SysFileSeek(table->file, kHeaderProductionIndex);
  if (status >= 0) {
    status = SysFileWrite(table->file, &kProductionIndexPresent, 1,
                          table->flush_each_write);
  }
  if (status < 0) {
    // The byte may or may not have reached the file: the header the file
    // holds is no longer known, and the flag stays unset here.
    table->header_on_file_known = 0;
    return SysFail(kModule, __LINE__, status);
  }
  table->header[kHeaderProductionIndex] = kProductionIndexPresent;
  table->header_on_file[kHeaderProductionIndex] = kProductionIndexPresent;
  return SysStatusSet(kOk);
}

}  // namespace xdb
