// The indexes of an export: one for each tag of the table's index file
// whose expression names plain columns.
#ifndef XDB_TOOLS_XDB_EXPORT_INDEX_H_
#define XDB_TOOLS_XDB_EXPORT_INDEX_H_

#include <string>
#include <vector>

#include "tools/xdb/sqlite_writer.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// The columns a tag expression names when it is one field, or a sum of
// character fields ("LAST+FIRST"), regardless of case and spaces; false for
// any other expression.
bool IndexColumns(const std::string& expression,
                  const std::vector<Field>& fields,
                  std::vector<std::string>* columns);

// Makes the indexes of the table's tags on the SQL table, naming the tags
// it skips on the error stream. A missing index file makes none; one that
// cannot be read is warned about and makes none. False (reported) when
// SQLite refuses an index.
bool ExportIndexes(Context& context, Table& table, const std::string& sql_table,
                   SqliteWriter& db);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_EXPORT_INDEX_H_
