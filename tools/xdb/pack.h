// xdb pack: a table written anew without its deleted records, with a memo
// file holding only the memos its records name and every tag rebuilt, put in
// the old files' place as one step.
#ifndef XDB_TOOLS_XDB_PACK_H_
#define XDB_TOOLS_XDB_PACK_H_

#include <string>

#include "tools/xdb/tool.h"

namespace xdb::tool {

// Finishes or undoes a pack that a kill stopped while it put its files in
// place, before the table at table_path is opened; says which. Nothing is
// done (and nothing is asked of the disk but three names) when no pack was
// stopped so. False (reported) when the files cannot be put right.
bool SettleStoppedPack(Context& context, const std::string& table_path);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_PACK_H_
