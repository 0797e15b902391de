// Index files built whole: the definitions of a file's tags, a new file made
// beside the old one (anew, or from a copy of it) with tags created and
// filled from the table's records, and the rename that puts it in the old
// one's place. The old file is never changed: a failure, an interrupt or a
// kill leaves it as it was.
#ifndef XDB_TOOLS_XDB_INDEX_BUILD_H_
#define XDB_TOOLS_XDB_INDEX_BUILD_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// "xdb: WHAT: DONE of TOTAL" on standard error when it is a terminal.
void ShowProgress(Context& context, const std::string& what, uint32_t done,
                  uint32_t total, bool last);

// A tag to build: what tag creation needs.
struct TagDefinition {
  std::string name;
  int32_t key_type;  // the type letter or binary type, with the flags
  int32_t key_length;
  std::string expression;
};

// The definitions of the tags of an open index file, in tag table order:
// every tag when wanted is empty, else those named (each name found is
// taken out of wanted). A tag whose header cannot be read is reported.
bool ReadTagDefinitions(Context& context, int32_t index, const std::string& path,
                        std::set<std::string>* wanted, std::vector<TagDefinition>* defs);
// The same from the index file at path, opened for reading and closed again.
bool ReadTagDefinitions(Context& context, const std::string& path,
                        std::vector<TagDefinition>* defs);

// The name a new file is built under before it replaces path: beside it,
// with ".new-" before its extension's letters ("people.new-mdx").
std::string NewFilePath(const std::string& path);

// How a new index file begins.
enum class IndexStart { kEmpty, kCopy };

class IndexBuild {
 public:
  // The new file for the index file at path (subject of the messages) of
  // table.
  IndexBuild(Context& context, Table& table, const std::string& path)
      : IndexBuild(context, table, path, NewFilePath(path)) {}
  // The same, built under the name new_path.
  IndexBuild(Context& context, Table& table, const std::string& path,
             const std::string& new_path)
      : context_(context), table_(table), path_(path), new_path_(new_path) {}
  ~IndexBuild();
  IndexBuild(const IndexBuild&) = delete;
  IndexBuild& operator=(const IndexBuild&) = delete;

  // Makes the new file (a leftover of an earlier run is replaced) and opens
  // it: empty, or a copy of the old file.
  bool Begin(IndexStart start);
  int32_t index() const { return index_; }
  // Creates the tag (replacing one of its name) and, when fill, adds the key
  // of every record that is not deleted and prints the count of keys.
  // False on failure (reported) or at an interrupt (interrupted() tells).
  bool AddTag(const TagDefinition& def, bool fill);
  bool interrupted() const { return interrupted_; }
  // Closes the new file, which then stays when this goes. False (reported)
  // on failure.
  bool Finish();
  // Finish, then the new file takes the old one's name in one step.
  bool Replace();
  // Removes the new file (nothing else changed).
  void Abandon();

 private:
  bool FillTag(const TagDefinition& def, uint32_t* count);

  Context& context_;
  Table& table_;
  std::string path_;
  std::string new_path_;
  int32_t index_ = -1;
  bool interrupted_ = false;
  bool begun_ = false;
};

// Gives the file at from the name to, replacing it (a rename in one step);
// the file reaches the disk first. False (reported) on failure, to unchanged.
bool ReplaceFileWith(Context& context, const std::string& from, const std::string& to);
// Writes the file's bytes through to the disk. False (reported) on failure.
bool MakeDurable(Context& context, const std::string& path);
// A byte copy of a closed file, written through to the disk.
bool CopyFileWhole(Context& context, const std::string& from, const std::string& to);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INDEX_BUILD_H_
