// What the commands tell about a table's index file when they open it after
// an unclean end (a kill, a power loss, a host that died): in plain words,
// once per command, with the way to mend it.
#ifndef XDB_TOOLS_XDB_INDEX_NOTICE_H_
#define XDB_TOOLS_XDB_INDEX_NOTICE_H_

#include <string>

#include "runtime/status.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// After the open of the index file at index_path or of one of its tags:
// when status shows a file that ends before what its header counts, or a tag
// that fails a structural step, says that the index may be out of date and
// that `xdb reindex TABLE` rebuilds it from the records.
void NoticeIndexStatus(Context& context, const std::string& index_path,
                       const std::string& table_path, StatusCode status);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INDEX_NOTICE_H_
