// xdb check of a memo file as bytes: its header, the free chain of the
// headed layout and the memos that the table's records name.
#ifndef XDB_TOOLS_XDB_CHECK_MEMO_H_
#define XDB_TOOLS_XDB_CHECK_MEMO_H_

#include <cstdint>
#include <string>
#include <vector>

namespace xdb::tool {

// One finding of the file checks: the file's kind ("table" or "memo") and
// path, the record and memo block it concerns (0 for none) and a line of
// text. A note breaks no rule.
struct FileFinding {
  std::string kind;
  std::string path;
  uint32_t record;
  uint32_t block;
  std::string text;
  bool note;
};

// A memo that a record names: the record, the field's name and the block.
struct MemoReference {
  uint32_t record;
  std::string field;
  uint32_t block;
};

// Checks the memo file at path, of the headed layout (type 2) or the
// terminated one, against the memos the records name.
void CheckMemoFile(const std::string& path, bool headed,
                   const std::vector<MemoReference>& references,
                   std::vector<FileFinding>* findings);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_CHECK_MEMO_H_
