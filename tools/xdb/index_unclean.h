// An index file that the last program to change it did not close (its open
// mark is set): the tool's writing commands rebuild its tags from the
// records, its reading commands say so and go on.
#ifndef XDB_TOOLS_XDB_INDEX_UNCLEAN_H_
#define XDB_TOOLS_XDB_INDEX_UNCLEAN_H_

#include <cstdint>
#include <string>

#include "tools/xdb/tool.h"

namespace xdb::tool {

// For a writing command, once the index file at path is open (index) with
// its table (table): when it was not closed cleanly, rebuilds every tag
// from the records and says so. False (reported) when the rebuild fails.
bool MendUncleanIndex(Context& context, const std::string& path, int32_t table,
                      int32_t index);

// For a reading command: when the index file was not closed cleanly, says
// so and that `xdb reindex` rebuilds it; true then.
bool TellUncleanIndex(Context& context, const std::string& path, int32_t index);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INDEX_UNCLEAN_H_
