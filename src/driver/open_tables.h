// Which index file the host opened with each table, so that emptying a
// table can empty that file's tags too.
#ifndef XDB_DRIVER_OPEN_TABLES_H_
#define XDB_DRIVER_OPEN_TABLES_H_

#include <cstdint>

namespace xdb {

// Records that index was opened with table (handles of open files).
void OpenTableIndexSet(int32_t table, int32_t index);
// The index file opened with table, or -1 for none.
int32_t OpenTableIndex(int32_t table);
// Forgets a table that is closed, and every table of an index file that is
// closed.
void OpenTableForget(int32_t table);
void OpenTableForgetIndex(int32_t index);
// Forgets every table (at start-up and shutdown).
void OpenTablesForgetAll();

}  // namespace xdb

#endif  // XDB_DRIVER_OPEN_TABLES_H_
