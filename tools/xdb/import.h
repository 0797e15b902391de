// Reading CSV files (RFC 4180) for xdb import.
#ifndef XDB_TOOLS_XDB_IMPORT_H_
#define XDB_TOOLS_XDB_IMPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace xdb::tool {

// Records of a CSV text one by one: fields separated by commas (or another
// delimiter), records by CR LF, LF or CR alone, double quotes around fields
// that hold the delimiter, quotes (doubled) or line breaks. A leading UTF-8
// byte order mark is skipped.
class CsvReader {
 public:
  // Reads the records of text.
  explicit CsvReader(std::string_view text, char delimiter = ',');
  // Reads the records of an open file (standard input too), a piece at a
  // time, so that a file of any size takes the same memory. The file stays
  // the caller's.
  explicit CsvReader(std::FILE* file, char delimiter = ',');
  // The next record; false at the end of the text or on a malformed one
  // (then error() says why).
  bool Next(std::vector<std::string>* fields);
  // The line the next record begins on, from 1.
  uint32_t line() const { return line_; }
  const std::string& error() const { return error_; }

 private:
  // The next byte without taking it, or -1 at the end.
  int Peek() {
    if (position_ >= text_.size() && !Refill()) return -1;
    return static_cast<unsigned char>(text_[position_]);
  }
  // Takes the next piece of the file into view; false at its end.
  bool Refill();

  bool EndsUnquotedRun(char c) const {
    return c == '"' || c == delimiter_ || c == '\r' || c == '\n';
  }

  std::FILE* file_ = nullptr;
  char delimiter_;
  std::string piece_;
  bool read_failed_ = false;
  std::string_view text_;
  size_t position_ = 0;
  uint32_t line_ = 1;
  std::string error_;
};

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_IMPORT_H_
