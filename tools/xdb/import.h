// Reading CSV files (RFC 4180) for xdb import.
#ifndef XDB_TOOLS_XDB_IMPORT_H_
#define XDB_TOOLS_XDB_IMPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xdb::tool {

// Records of a CSV text one by one: fields separated by commas, records by
// CR LF, LF or CR alone, double quotes around fields that hold commas, quotes (doubled)
// or line breaks. A leading byte order mark is skipped.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text);
  // The next record; false at the end of the text or on a malformed one
  // (then error() says why).
  bool Next(std::vector<std::string>* fields);
  // The line the next record begins on, from 1.
  uint32_t line() const { return line_; }
  const std::string& error() const { return error_; }

 private:
  std::string_view text_;
  size_t position_ = 0;
  uint32_t line_ = 1;
  std::string error_;
};

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_IMPORT_H_
