// Output writers for rows of cells: CSV (RFC 4180), JSON (one array of
// objects) and an aligned table for a terminal.
#ifndef XDB_TOOLS_XDB_OUTPUT_H_
#define XDB_TOOLS_XDB_OUTPUT_H_

#include <memory>
#include <string>
#include <vector>

#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

struct Column {
  std::string name;
  bool right_align = false;  // numbers
};

// Writers of rows: Begin, then each row either whole (Row) or value by value
// (BeginRow, one Value per column, EndRow), then End. CSV and JSON are laid
// out in one kept buffer that goes out in large blocks (at once, row by row,
// when a terminal watches); End writes what is left.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void Begin(const std::vector<Column>& columns) = 0;
  virtual void Row(const std::vector<Cell>& cells);
  virtual void BeginRow() = 0;
  virtual void Value(const CellView& cell) = 0;
  virtual void EndRow() = 0;
  virtual void End() = 0;
};

// "table", "csv" or "json"; null for any other name.
std::unique_ptr<RowWriter> MakeRowWriter(const std::string& format,
                                         Stream& out);

// The cell of a record's deletion mark: "*" or nothing in the aligned
// table, true or false in CSV and JSON.
Cell DeletedCell(bool deleted, bool aligned);

// Pieces the writers share, open for tests.
std::string CsvField(const std::string& text);
std::string JsonString(const std::string& text);
// Appends text as one CSV field (quoted when it needs it) or as a JSON string.
void AppendCsvField(std::string* out, std::string_view text);
void AppendJsonString(std::string* out, std::string_view text);

// Output the CSV and JSON writers gather before they write it.
constexpr size_t kOutputBlockSize = 64 * 1024;

// The longest memo line the aligned table shows.
constexpr size_t kTableMemoWidth = 40;
// The longest text column of the aligned table.
constexpr size_t kTableTextWidth = 60;
// Rows the aligned table measures before it prints (later rows keep those
// widths as far as they fit).
constexpr size_t kTableMeasureRows = 1000;

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_OUTPUT_H_
