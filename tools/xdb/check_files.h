// xdb check of the table file and its memo file, beside the index check:
// the table's record count against its length, its deletion flags and end
// mark; the memo file's header, its free chain and the memo blocks that the
// records name.
#ifndef XDB_TOOLS_XDB_CHECK_FILES_H_
#define XDB_TOOLS_XDB_CHECK_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/xdb/check_memo.h"
#include "tools/xdb/check_report.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// Checks the open table's file and, when the table has memo fields and a
// memo file, that file; puts what it finds in the report.
void CheckTableAndMemo(Table& table, CheckReport* report);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_CHECK_FILES_H_
