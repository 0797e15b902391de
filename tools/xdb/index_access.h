// The index file beside a table as the index commands see it: open for
// reading, its tags by position, one tag's keys as text and search keys made
// from the command line.
#ifndef XDB_TOOLS_XDB_INDEX_ACCESS_H_
#define XDB_TOOLS_XDB_INDEX_ACCESS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "index/index.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

class Index {
 public:
  explicit Index(Context& context) : context_(context) {}
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  enum class Opened { kOpen, kNone, kFailed };
  // Opens the index file beside the table (its name with ".mdx") for
  // reading only, shared. kNone when there is no such file (nothing
  // reported), kFailed when it cannot be opened (reported).
  // quiet: a failure is not reported either (for commands to which the
  // index file is a side matter).
  Opened Open(const std::string& table_path, bool quiet = false);
  void Close();
  const std::string& path() const { return path_; }

  // The descriptions of every tag, in tag table order. False (reported)
  // when one cannot be read.
  bool Tags(std::vector<TagInfo>* tags);
  // Opens the tag of that name (any case); false (reported) on failure.
  bool OpenTag(const std::string& name);
  int32_t tag() const { return tag_; }
  const TagInfo& info() const { return info_; }

  // The key of the tag's type as text: character keys without trailing
  // blanks, numbers in decimal, dates as YYYY-MM-DD ("" for an empty date),
  // logicals as T or F, binary keys as numbers.
  std::string KeyText(const uint8_t* key) const;
  // The search key of a command-line value for the tag: text, a number, or
  // a date as YYYY-MM-DD or YYYYMMDD. False when the value is none of the
  // tag's type. *length is the number of bytes the search compares: a
  // character value is a prefix of the keys it finds, or with whole set
  // the whole key, padded with blanks to the key length.
  bool SearchKey(const std::string& value, bool whole,
                 std::vector<uint8_t>* key, int16_t* length) const;

 private:
  Context& context_;
  std::string path_;
  std::string table_path_;
  int32_t handle_ = -1;
  int32_t tag_ = -1;
  TagInfo info_ = {};
};

// The tag's key type as the tool names it: C, N, D, L, or a binary type's
// number.
std::string KeyTypeName(int32_t key_type);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INDEX_ACCESS_H_
