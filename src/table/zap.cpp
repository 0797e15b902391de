// Zap: removing every record of an open table at once.
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DZAP";

}  // namespace

StatusCode DbfZap(int32_t handle, int32_t /*unused*/) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  TableFile* table = DbfCurrent();
  if ((table->control_flags & kTableReadOnly) != 0) {
    return SysFail(kModule, __LINE__, kReadOnly);
  }
  status = SysFileSeek(table->file, kHeaderRecordCount);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  uint32_t count = TableRecordCount(*table);
  HeaderRecordCountSet(table->header, 0);
  // The header in the file is no longer known: the next flush writes it.
  table->header_on_file_known = 0;
  status = SysFileWrite(table->file, table->header + kHeaderRecordCount, 4, 0);
  if (status < 0) {
    // The count did not reach the file: the table keeps its records.
    HeaderRecordCountSet(table->header, count);
    return SysFail(kModule, __LINE__, status);
  }
  // With the count 0 in the file the records are gone, whether or not it
  // can be flushed or cut: unwritten records in the cache are dropped.
  table->cache_first = 0;
  table->cached_records = 0;
  table->cache_modified = 0;
  table->table_modified = 0;
  table->current_record = 0;
  status = SysFileFlush(table->file);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  status = SysFileTruncate(table->file,
                           static_cast<uint32_t>(HeaderLength(table->header)));
  if (status < 0) return SysFail(kModule, __LINE__, status);
  return SysStatusSet(kOk);
}

}  // namespace xdb
