// Test fixtures for key expressions: a small table written byte by byte,
// opened with the engine, and helpers that spell expected values as bytes.
#ifndef XDB_TESTS_SUPPORT_EXPR_FIXTURE_H_
#define XDB_TESTS_SUPPORT_EXPR_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace xdb::testing {

struct TableColumn {
  const char* name;
  uint8_t type;  // letter or binary type byte
  uint16_t width;
  uint8_t decimals;
};

// The bytes of a table file: header, descriptors, terminator, the records
// (live, each the concatenation of its fields' stored bytes, one string per
// column of exactly the column's width) and the end-of-file byte.
std::vector<uint8_t> TableFileBytes(
    const std::vector<TableColumn>& columns,
    const std::vector<std::vector<std::string>>& records);

// Stored bytes and caller forms, spelled as byte strings.
std::string Text(const std::string& text);  // the text and its zero byte
std::string Double(double value);
std::string Float(float value);
std::string Int32(int32_t value);  // little-endian
std::string Int16(int16_t value);

// The people table: NAME C 10, CITY C 8, AMOUNT N 10.2, TAX N 8.2, HIRED D,
// ABC C 3, FLAG L, DBL1 binary 1, BIN2 binary 2, BIN4 binary 4, BIN6
// binary 6, NOTES M. Record 1 holds SMITH of BOSTON, 1234.50 and 100.25,
// hired 1999-01-31; record 2 JONES of DENVER, 12.60 and -0.40, with blank
// date, logical and memo; record 3 a date that does not exist (1999-02-30).
class ExprTest : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Brings record n into the record buffer.
  void Read(int32_t record);

  int32_t table_ = -1;
};

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_EXPR_FIXTURE_H_
