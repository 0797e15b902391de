// The index file beside a table as the tool's write commands keep it: every
// tag of it opened with the table, and each record's keys added, replaced
// or removed as the record is written, as a host using all the tags would.
#ifndef XDB_TOOLS_XDB_INDEX_KEEP_H_
#define XDB_TOOLS_XDB_INDEX_KEEP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// The index file beside a table: NAME.mdx in the case of the table's
// extension, or in the other case when only that one exists.
std::string TableIndexPath(const std::string& table_path);

// The key bytes of a tag (key length).
using KeyBytes = std::string;

// True when two keys of a tag stand for the same value: equal by the tag's
// comparison, or both a zero or both an empty date in another writer's
// encoding.
bool KeysEquivalent(const KeyBytes& a, const KeyBytes& b, uint8_t key_type);

class IndexKeeper {
 public:
  IndexKeeper(Context& context, Table& table)
      : context_(context), table_(table) {}
  ~IndexKeeper();
  IndexKeeper(const IndexKeeper&) = delete;
  IndexKeeper& operator=(const IndexKeeper&) = delete;

  // Opens the table's index file and all its tags when it has one. False
  // (reported) when it exists but cannot be opened.
  bool Open();
  bool Active() const { return index_ >= 0; }
  // Writes back and closes; false (reported) on failure.
  bool Close();

  // Each works on the record in the table's record buffer and, on failure,
  // names the tag, undoes what it did in the other tags and says so.
  // The keys of the record just appended (or recalled).
  bool Add(uint32_t record);
  // The keys of the record as read, before an update changes it.
  bool Remember();
  // After the update: the remembered keys that changed give way to the new.
  bool Replace(uint32_t record);
  // The keys of the record as read (before it is deleted).
  bool Remove(uint32_t record);
  // Empties every tag (the table was zapped).
  bool Zap();

 private:
  struct OpenTag {
    int32_t handle;
    std::string name;
    uint8_t key_type;
    int32_t key_length;
    KeyBytes remembered;
  };
  bool KeyOf(const OpenTag& tag, KeyBytes* key);
  // Removes the record's entry with key (or one with an equivalent key in
  // another writer's encoding): 0, 204 when there is none, or a failure.
  StatusCode RemoveEntry(const OpenTag& tag, const KeyBytes& key,
                         uint32_t record);
  bool Failed(const OpenTag& tag, uint32_t record, StatusCode status,
              const std::string& what);

  Context& context_;
  Table& table_;
  std::string path_;
  int32_t index_ = -1;
  std::vector<OpenTag> tags_;
};

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INDEX_KEEP_H_
