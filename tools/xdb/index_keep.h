// The index file beside a table as the tool's write commands keep it: every
// tag of it opened with the table, and each record's keys added, replaced
// or removed as the record is written, as a host using all the tags would.
#ifndef XDB_TOOLS_XDB_INDEX_KEEP_H_
#define XDB_TOOLS_XDB_INDEX_KEEP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/key_upkeep.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// The index file beside a table: NAME.mdx in the case of the table's
// extension, or in the other case when only that one exists.
std::string TableIndexPath(const std::string& table_path);

// The key bytes of a tag (key length).
using KeyBytes = std::string;

// True when two keys of a tag stand for the same value (KeyUpkeepEquivalent).
bool KeysEquivalent(const KeyBytes& a, const KeyBytes& b, uint8_t key_type);

class IndexKeeper {
 public:
  IndexKeeper(Context& context, Table& table)
      : context_(context), table_(table) {}
  ~IndexKeeper();
  IndexKeeper(const IndexKeeper&) = delete;
  IndexKeeper& operator=(const IndexKeeper&) = delete;

  // Opens the table's index file and all its tags when it has one. False
  // (reported) when it exists but cannot be opened, or when its header
  // names another table and force is not set.
  bool Open(bool force = false);
  bool Active() const { return index_ >= 0; }
  // Writes back and closes; false (reported) on failure.
  bool Close();

  // Each works on the record in the table's record buffer and, on failure,
  // names the tag, undoes what it did in the other tags and says so.
  // The keys of the record just appended.
  bool Add(uint32_t record);
  // The keys of the record just recalled: the entries that name it (another
  // writer keeps those of the records it deletes) give way to its keys.
  bool Recall(uint32_t record);
  // The keys of the record as read, before an update changes it.
  bool Remember();
  // After the update: the remembered keys that changed give way to the new.
  // For a deleted record only the tags that hold an entry of it (another
  // writer's) get its new key.
  bool Replace(uint32_t record, bool deleted = false);
  // The keys of the record as read (before it is deleted).
  bool Remove(uint32_t record);
  // Empties every tag (the table was zapped).
  bool Zap();

 private:
  struct TagName {
    std::string name;
    bool unique;
  };
  bool Added(uint32_t record, StatusCode status);
  bool Failed(uint32_t record, StatusCode status, const std::string& what);

  Context& context_;
  Table& table_;
  std::string path_;
  int32_t index_ = -1;
  std::vector<TagName> names_;
  // The tags in the order of the tag table, as the engine keeps them.
  std::unique_ptr<KeyUpkeepSet> tags_;
};

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INDEX_KEEP_H_
