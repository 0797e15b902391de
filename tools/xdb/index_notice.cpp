// The tool's notices about index files left by an unclean end.
#include "tools/xdb/index_notice.h"

namespace xdb::tool {

void NoticeIndexStatus(Context& context, const std::string& index_path,
                       const std::string& table_path, StatusCode status) {
  const bool cut = status == kFileLengthIncorrect;
  // What a tag open refuses a tag header or page for.
  const bool damaged = status == kFileCorrupted || status == kFileReadFailure ||
                       status == kFilePointerRepositionFailed ||
                       status == kInvalidRootPage || status == kBadMaxKeysPerPage ||
                       status == kUnknownKeyFormat || status == kInvalidKeyLength;
  if ((!cut && !damaged) || context.index_notice_told) return;
  context.index_notice_told = true;
  context.err.Write("xdb: " + index_path + ": the index may be out of date: " +
                    (cut ? std::string("the file ends before what its header counts")
                         : std::string("a tag's pages fail a structural check")) +
                    ", as a kill or a power loss while it was written leaves it; "
                    "`xdb reindex " + table_path + "` rebuilds it from the records\n");
}

}  // namespace xdb::tool
