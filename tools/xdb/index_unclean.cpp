// The tool's word on index files that were not closed cleanly.
#include "tools/xdb/index_unclean.h"

#include "index/index.h"

namespace xdb::tool {

// Acts on an index's unclean mark before a command goes on, telling the user on the error stream.
// The writing path rebuilds the tags and stops on failure; the reading path only warns.
bool MendUncleanIndex(Context& context, const std::string& path, int32_t table,
                      int32_t index) {
  if (!MdxFoundUnclean(index)) return true;
  int32_t tags = 0;
  StatusCode status = MdxRebuild(table, index, &tags);
  if (Report(context, path + ": the index was not closed cleanly; rebuilding its tags",
             status)) {
    return false;
  }
  // Reached only once the rebuild has succeeded, so the count is final: 1 gives "its 1 tag was", 3
  // gives "its 3 tags were".
  context.err.Write("xdb: warning: " + path +
                    ": the index was not closed cleanly; " +
                    (tags == 1 ? std::string("its 1 tag was")
                               : "its " + std::to_string(tags) + " tags were") +
                    " rebuilt from the records\n");
  return true;
}

bool TellUncleanIndex(Context& context, const std::string& path, int32_t index) {
  // Here false means a clean index, where MendUncleanIndex returns true.
  if (!MdxFoundUnclean(index)) return false;
  context.err.Write("xdb: warning: " + path +
                    ": the index was not closed cleanly, so its keys may be "
                    "wrong; `xdb reindex` rebuilds it\n");
  return true;
}

}  // namespace xdb::tool
