// Test fixtures for key expressions: the people table and byte spellings of
// values.
#include "tests/support/expr_fixture.h"

#include <algorithm>
#include <cstring>

#include "date/date.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb::testing {
namespace {

// Lays out a small table file in memory, writes it to disk and opens it through the engine, so
// that key expressions can be tested against known record bytes. SetUp hands its columns and value
// strings to TableFileBytes, with the spelling helpers supplying the binary fields. It leaves the
// open handle in table_, which Read and TearDown then use, and record 1 as the last one read.
void Put16(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  (*bytes)[at] = static_cast<uint8_t>(value);
  (*bytes)[at + 1] = static_cast<uint8_t>(value >> 8);
}

template <typename T>
std::string Bytes(T value) {
  // Copies the value as it lies in memory, so the bytes follow the host's order, while Int32 and
  // Int16 shift theirs out low byte first.
  std::string out(sizeof value, '\0');
  std::memcpy(&out[0], &value, sizeof value);
  return out;
}

}  // namespace

std::vector<uint8_t> TableFileBytes(
    const std::vector<TableColumn>& columns,
    const std::vector<std::vector<std::string>>& records) {
  // Starts at 1 for the deletion flag byte. The people columns add up to 76, so their records are
  // 77 bytes long.
  uint32_t record_length = 1;
  for (const TableColumn& column : columns) record_length += column.width;
  uint32_t header_length = 32 + 32 * static_cast<uint32_t>(columns.size()) + 1;
  std::vector<uint8_t> bytes(header_length, 0);
  bytes[0] = 0x03;
  bytes[1] = 99;  // 1999-01-01
  bytes[2] = 1;
  bytes[3] = 1;
  uint32_t count = static_cast<uint32_t>(records.size());
  Put16(&bytes, 4, count & 0xFFFF);
  Put16(&bytes, 6, count >> 16);
  Put16(&bytes, 8, header_length);
  Put16(&bytes, 10, record_length);
  for (size_t i = 0; i < columns.size(); ++i) {
    size_t at = 32 + 32 * i;
    // Copies at most 10 of the 11 name bytes, so the zero fill always leaves a terminator.
    std::memcpy(&bytes[at], columns[i].name,
                std::min<size_t>(std::strlen(columns[i].name), 10));
    bytes[at + 11] = columns[i].type;
    bytes[at + 16] = static_cast<uint8_t>(columns[i].width);
    // For type C this byte carries the high half of the width: 300 is stored as 0x2C above and
    // 0x01 here.
    bytes[at + 17] = columns[i].type == 'C'
                         ? static_cast<uint8_t>(columns[i].width >> 8)
                         : columns[i].decimals;
  }
  bytes[header_length - 1] = 0x0D;
  for (const std::vector<std::string>& record : records) {
    bytes.push_back(' ');
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string value = i < record.size() ? record[i] : std::string();
      // Short values are filled with blanks, not zeros, so SetUp has to spell out the zero bytes
      // of binary fields that should hold zero.
      value.resize(columns[i].width, ' ');
      bytes.insert(bytes.end(), value.begin(), value.end());
    }
  }
  bytes.push_back(0x1A);
  return bytes;
}

std::string Text(const std::string& text) { return text + '\0'; }
std::string Double(double value) { return Bytes(value); }
std::string Float(float value) { return Bytes(value); }
std::string Int32(int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(bits >> (8 * i));
  return out;
}
std::string Int16(int16_t value) {
  uint16_t bits = static_cast<uint16_t>(value);
  return std::string{static_cast<char>(bits & 0xFF),
                     static_cast<char>(bits >> 8)};
}

void ExprTest::SetUp() {
  EngineTest::SetUp();
  const std::vector<TableColumn> columns = {
      {"NAME", 'C', 10, 0}, {"CITY", 'C', 8, 0},  {"AMOUNT", 'N', 10, 2},
      {"TAX", 'N', 8, 2},   {"HIRED", 'D', 8, 0}, {"ABC", 'C', 3, 0},
      {"FLAG", 'L', 1, 0},  {"DBL1", 1, 8, 0},    {"BIN2", 2, 4, 0},
      {"BIN4", 4, 4, 0},    {"BIN6", 6, 2, 0},    {"NOTES", 'M', 10, 0},
  };
  const std::vector<std::vector<std::string>> records = {
      {"SMITH", "BOSTON", "   1234.50", "  100.25", "19990131", "QRS", "T",
       Double(2.5), Float(1.5f), Int32(-7), Int16(300), "        17"},
      {"JONES", "DENVER", "     12.60", "   -0.40", "", "", "",
       std::string(8, '\0'), std::string(4, '\0'), std::string(4, '\0'),
       std::string(2, '\0'), ""},
      {"BAD", "PARIS", "", "", "19990230", "", "F", std::string(8, '\0'),
       std::string(4, '\0'), std::string(4, '\0'), std::string(2, '\0'), ""},
  };
  WriteFileBytes(dir_.Path("people.dbf"), TableFileBytes(columns, records));
  std::u16string name = dir_.Name("people.dbf");
  ASSERT_EQ(DbfOpen(&table_, name.c_str(), 2, nullptr), kOk);
  ASSERT_EQ(DateSetFormat(kDateFormatStored), kOk);
  Read(1);
}

void ExprTest::TearDown() {
  // table_ is still -1 when set-up stopped before the open, and then there is nothing to close.
  if (table_ >= 0) DbfClose(table_);
  EngineTest::TearDown();
}

void ExprTest::Read(int32_t record) {
  ASSERT_EQ(DbfRecordRead(table_, record), kOk);
}

}  // namespace xdb::testing
