// An index file beside a table may have been copied from another table: its
// header records the name of the table it was made for. What the commands
// make of an index file whose header names another table.
#ifndef XDB_TOOLS_XDB_INDEX_OWNER_H_
#define XDB_TOOLS_XDB_INDEX_OWNER_H_

#include <string>

#include "tools/xdb/tool.h"

namespace xdb::tool {

// The table name the index file's header records, up to its first zero byte
// and without trailing blanks; empty when it records none or cannot be read.
std::string IndexRecordedName(const std::string& index_path);

// A table's base name: its file name without directory and extension.
std::string TableBaseName(const std::string& table_path);

// True when a recorded name certainly names another table than the base
// name: they differ regardless of ASCII case, where a byte beyond ASCII
// matches any (its code page is not known), and a recorded name of 8
// characters (the most a header holds) matches a longer base name that
// begins with it. An empty recorded name names no table.
bool NamesAnotherTable(const std::string& recorded, const std::string& base);

// "its header names the table OTHER, not PEOPLE", or empty when the index
// file at index_path is the table's own (or does not say).
std::string IndexOwnerProblem(const std::string& index_path,
                              const std::string& table_path);

// The --force option of the commands that keep the index file, for their
// --help.
constexpr char kForceIndexHelp[] =
    "  --force           keep the index file up to date even when its header\n"
    "                    names another table (without it nothing is written)\n";

// "the index file name CUSTOMERS is longer than 8 characters" when the base
// name of a table or index file (path) is too long for a new index file,
// whose header holds at most 8; else empty.
std::string IndexNameProblem(const std::string& path);
// True when it fits; else tells the problem about index_path (false).
bool IndexNameFits(Context& context, const std::string& index_path);

// How a command uses the index file.
enum class IndexUse { kRead, kWrite, kForcedWrite };

// The warning line a command that only reads the index file gives when its
// header names another table; empty when not.
std::string IndexOwnerWarning(const std::string& index_path, const std::string& table_path);

// Tells of an index file made for another table: a warning when the command
// only reads it or was given --force; for a command that would write into it
// without --force a failure (false), and the index is not to be kept.
bool AcceptIndexOwner(Context& context, const std::string& index_path,
                      const std::string& table_path, IndexUse use);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INDEX_OWNER_H_
