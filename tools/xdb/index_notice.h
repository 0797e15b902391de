// What the commands tell about a table's index file when they open it after
// an unclean end (a kill, a power loss, a host that died): in plain words,
// once per command, with the way to mend it.
#ifndef XDB_TOOLS_XDB_INDEX_NOTICE_H_
#define XDB_TOOLS_XDB_INDEX_NOTICE_H_

#include <string>

#include "runtime/status.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// How an index file's length stands to its header's next available block.
// A file longer than that (another writer's, or pages a dead host took past
// the block, which the mark of an unclean end speaks for) is read as it is.
enum class IndexLength { kUnknown, kShort, kLong };

// Learnt before the engine opens the file: while it holds the file
// exclusively (on Windows) no other open of it succeeds. kLong for a file
// as long as its header counts, too.
IndexLength IndexLengthAgainstHeader(const std::string& index_path);

// After the open of the index file at index_path (whose length is as learnt
// before it) or of one of its tags: when status shows a file that ends
// before what its header counts (or one whose length is not what it counts,
// when the length is unknown), or a tag that fails a structural step, says
// that the index may be out of date and that `xdb reindex TABLE` rebuilds it
// from the records.
void NoticeIndexStatus(Context& context, const std::string& index_path,
                       const std::string& table_path, StatusCode status,
                       IndexLength length = IndexLength::kUnknown);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INDEX_NOTICE_H_
