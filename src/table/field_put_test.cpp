// Tests of writing field values: every type's stored text from its caller
// form, truncation, rounding, bad data and foreign widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "date/date.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/field_fixture.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::FormDouble;
using testing::FormInt32;
using testing::FormText;

class FieldPutTest : public testing::OneFieldTest {};

struct PutCase {
  char type;
  uint32_t width;
  uint32_t decimals;
  std::string value;  // the caller form
  int32_t format;     // the current date format
  StatusCode status;
  std::string stored;  // the field afterwards; "" when it must not change
};

std::string Blanks(size_t n) { return std::string(n, ' '); }
std::string Byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }
std::string FormU32(uint32_t value) {
  return FormInt32(static_cast<int32_t>(value));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST_F(FieldPutTest, EveryTypeStoresItsText) {
  const PutCase cases[] = {
      {'C', 5, 0, FormText("AB"), 15, kOk, "AB   "},
      {'C', 5, 0, FormText("ABCDEFG"), 15, kFieldTruncated, "ABCDE"},
      {'C', 5, 0, FormText("ABCDE"), 15, kOk, "ABCDE"},
      {'C', 5, 0, FormText(""), 15, kOk, Blanks(5)},
      // Width 6, 2 decimals: the largest value is 999.99.
      {'N', 6, 2, FormDouble(12.5), 15, kOk, " 12.50"},
      {'N', 6, 2, FormDouble(3.14159), 15, kNumericRounded, "  3.14"},
      {'N', 6, 2, FormDouble(999.994), 15, kNumericRounded, "999.99"},
      {'N', 6, 2, FormDouble(999.996), 15, kBadData, ""},
      {'N', 6, 2, FormDouble(0.0), 15, kOk, "  0.00"},
      {'N', 6, 2, FormDouble(-12.5), 15, kOk, "-12.50"},
      {'N', 6, 2, FormDouble(-99.996), 15, kBadData, ""},
      // Negative numbers too wide for the field are refused, not cut.
      {'N', 6, 2, FormDouble(-123.45), 15, kBadData, ""},
      {'N', 4, 0, FormDouble(7), 15, kOk, "   7"},
      {'N', 4, 0, FormDouble(7.4), 15, kNumericRounded, "   7"},
      {'N', 4, 0, FormDouble(12345), 15, kBadData, ""},
      {'N', 4, 0, FormDouble(-999), 15, kOk, "-999"},
      {'N', 4, 0, FormDouble(-1000), 15, kBadData, ""},
      {'N', 20, 18, FormDouble(9.5), 15, kOk, "9.500000000000000000"},
      // Halves round away from zero on the decimal text; no negative zero.
      {'N', 5, 0, FormDouble(2.5), 15, kNumericRounded, "    3"},
      {'N', 5, 0, FormDouble(-2.5), 15, kNumericRounded, "   -3"},
      {'N', 12, 2, FormDouble(0.125), 15, kNumericRounded, "        0.13"},
      {'N', 12, 2, FormDouble(1.005), 15, kNumericRounded, "        1.01"},
      {'N', 12, 2, FormDouble(-0.004), 15, kNumericRounded, "        0.00"},
      {'N', 5, 0, FormDouble(-0.0), 15, kOk, "    0"},
      // However large the value, its text never overruns the work area.
      {'N', 10, 2, FormDouble(1e308), 15, kBadData, ""},
      {'N', 10, 2, FormDouble(-1e308), 15, kBadData, ""},
      {'N', 255, 200, FormDouble(-1e308), 15, kBadData, ""},
      {'N', 255, 0, FormDouble(1e22), 15, kOk,
       Blanks(232) + "1" + std::string(22, '0')},
      {'N', 255, 0, FormDouble(1e300), 15, kBadData, ""},
      {'N', 10, 2, FormDouble(kInf), 15, kBadData, ""},
      {'N', 10, 2, FormDouble(-kInf), 15, kBadData, ""},
      {'N', 10, 2, FormDouble(kNan), 15, kBadData, ""},
      // F fields hold anything up to 1e308, so only their width limits them.
      {'F', 10, 2, FormDouble(1234.5), 15, kOk, "   1234.50"},
      {'F', 10, 2, FormDouble(1e7), 15, kBadData, ""},
      {'F', 10, 2, FormDouble(-1e6), 15, kBadData, ""},
      {'F', 10, 2, FormDouble(1e308), 15, kBadData, ""},
      {'D', 8, 0, FormText("19990131"), 15, kOk, "19990131"},
      {'D', 8, 0, FormText(""), 15, kOk, Blanks(8)},
      {'D', 8, 0, FormText(Blanks(8)), 15, kOk, Blanks(8)},
      {'D', 8, 0, FormText(" "), 15, kOk, Blanks(8)},
      {'D', 8, 0, FormText("00000229"), 15, kOk, "00000229"},
      {'D', 8, 0, FormText("00991231"), 15, kOk, "00991231"},
      {'D', 8, 0, FormText("99991231"), 15, kOk, "99991231"},
      {'D', 8, 0, FormText("20000229"), 15, kOk, "20000229"},
      {'D', 8, 0, FormText("19000229"), 15, kInvalidDate, ""},
      {'D', 8, 0, FormText("19990100"), 15, kInvalidDate, ""},
      {'D', 8, 0, FormText("19991301"), 15, kInvalidDate, ""},
      {'D', 8, 0, FormText("1999131"), 15, kInvalidDate, ""},
      {'D', 8, 0, FormText("01/31/99"), 2, kOk, "19990131"},
      {'D', 8, 0, FormText("  /  /  "), 2, kOk, Blanks(8)},
      {'D', 8, 0, FormText("31.01.1999"), 7, kOk, "19990131"},
      {'D', 8, 0, FormText("1999/031"), 19, kOk, "19990131"},
      {'D', 8, 0, FormText("19990131"), 14, kInvalidCommand, ""},
      // A date text is at most ten characters: a longer one is none.
      {'D', 8, 0, "19990131" + std::string(20, '1'), 15, kInvalidDate, ""},
      {'D', 8, 0, FormText("01/31/1999xx"), 3, kInvalidDate, ""},
      // A foreign table's date field of another width takes no date.
      {'D', 10, 0, FormText("19990131"), 15, kBadFieldLength, ""},
      {'D', 4, 0, FormText("19990131"), 15, kBadFieldLength, ""},
      {'D', 4, 0, FormText(""), 15, kOk, Blanks(4)},
      {'D', 10, 0, FormText("  "), 15, kOk, Blanks(10)},
      {'L', 1, 0, "y", 15, kOk, "T"},
      {'L', 1, 0, "N", 15, kOk, "F"},
      {'L', 1, 0, "?", 15, kOk, " "},
      {'L', 1, 0, " ", 15, kOk, " "},
      {'L', 1, 0, Byte(1), 15, kOk, "T"},
      {'L', 1, 0, Byte(0), 15, kOk, "F"},
      {'L', 1, 0, "X", 15, kBadData, ""},
      {'M', 10, 0, FormU32(17), 15, kOk, "        17"},
      {'M', 10, 0, FormU32(0), 15, kOk, "         0"},
      {'M', 10, 0, FormU32(2147483647), 15, kOk, "2147483647"},
      {'M', 10, 0, FormU32(2147483648u), 15, kBadData, ""},
      {'M', 10, 0, FormU32(4294967295u), 15, kBadData, ""},
      {'B', 10, 0, FormU32(5), 15, kOk, "         5"},
      // A foreign table's memo field of another width: right-aligned in
      // its own width, never past it.
      {'M', 4, 0, FormU32(17), 15, kOk, "  17"},
      {'M', 4, 0, FormU32(12345), 15, kBadData, ""},
      {'M', 12, 0, FormU32(17), 15, kOk, Blanks(10) + "17"},
      {1, 8, 0, FormDouble(2.5), 15, kOk, FormDouble(2.5)},
      {2, 4, 0, "\x01\x02\x03\x04", 15, kOk, "\x01\x02\x03\x04"},
      {5, 2, 0, "\xFF\x7F", 15, kOk, "\xFF\x7F"},
      {6, 3, 0, "\x01\x02", 15, kOk, "\x01\x02#"},
      // A binary field narrower than its value cannot take it.
      {1, 4, 0, FormDouble(2.5), 15, kBadFieldLength, ""},
      {4, 2, 0, FormInt32(7), 15, kBadFieldLength, ""},
      {'G', 10, 0, FormText("anything"), 15, kOk, ""},
      {14, 3, 0, "abc", 15, kOk, ""},
  };
  for (const PutCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.type < ' ' ? '0' + c.type : c.type) +
                 std::to_string(c.width) + "." + std::to_string(c.decimals) +
                 " case of '" + c.stored + "' format " +
                 std::to_string(c.format));
    // The field holds marks beforehand, so a refused value is seen to leave
    // it as it was.
    const std::string before(c.width, '#');
    OpenField(c.type, c.width, c.decimals, before);
    SysDateFormatSet(c.format);
    StatusCode status = DbfFieldPut(handle_, 0, c.value.data());
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(SysStatusGet(), c.status);
    EXPECT_EQ(Stored(), c.stored.empty() ? before : c.stored);
    EXPECT_EQ(Flag(), ' ');
  }
}

TEST_F(FieldPutTest, RefusesBadHandlesFieldsNamesAndValues) {
  OpenField('C', 4, 0, "ABCD");
  EXPECT_EQ(DbfFieldPut(handle_, 1, "x"), kInvalidFieldCount);
  EXPECT_EQ(DbfFieldPut(handle_, 0xFFFF, "x"), kInvalidFieldCount);
  EXPECT_EQ(DbfFieldPut(handle_ + 1, 0, "x"), kInvalidHandle);
  EXPECT_EQ(DbfFieldPut(handle_, 0, nullptr), kParameterNull);
  EXPECT_EQ(DbfFieldPutByName(handle_, "NONE", "x"), kFieldNameInvalid);
  EXPECT_EQ(DbfFieldPutByName(handle_ + 1, "VALUE", "x"), kInvalidHandle);
  EXPECT_EQ(DbfFieldPutByName(handle_, "VALUE", nullptr), kParameterNull);
  EXPECT_EQ(DbfFieldStore("x", 1, 'C'), kInvalidFieldCount);
  EXPECT_EQ(DbfFieldStore("x", -1, 'C'), kInvalidFieldCount);
  EXPECT_EQ(Stored(), "ABCD");
  // Names are found regardless of case.
  EXPECT_EQ(DbfFieldPutByName(handle_, "value", "xy"), kOk);
  EXPECT_EQ(Stored(), "xy  ");
}

TEST_F(FieldPutTest, TextIsReadNoFurtherThanTheField) {
  // A C value with no zero byte within width + 1 characters is cut; nothing
  // beyond its slot is looked at.
  OpenField('C', 3, 0, "");
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(DbfFieldPut(handle_, 0, unterminated), kFieldTruncated);
  EXPECT_EQ(Stored(), "abc");
  // A D value is read no further than its eleven bytes.
  OpenField('D', 8, 0, "");
  SysDateFormatSet(3);
  const char date[kDateTextSize] = {'0', '1', '/', '3', '1', '/',
                                    '1', '9', '9', '9', 'x'};
  EXPECT_EQ(DbfFieldPut(handle_, 0, date), kInvalidDate);
  EXPECT_EQ(Stored(), Blanks(8));
}

TEST_F(FieldPutTest, ValuesReadBackAsTheyWereWritten) {
  using testing::DbfField;
  const std::vector<DbfField> fields = {
      {"NAME", 'C', 6}, {"PRICE", 'N', 8, 3}, {"BORN", 'D', 8},
      {"OK", 'L', 1},   {"NOTES", 'M', 10},   {"RATE", 'F', 12, 4},
  };
  testing::WriteDbf(dir_.Path("r.dbf"), fields, {});
  int32_t handle = -1;
  uint32_t memo = 0;
  ASSERT_EQ(DbfOpen(&handle, dir_.Name("r.dbf").c_str(), 2, &memo), kOk);
  SysDateFormatSet(2);
  const double price = -12.125;
  const uint8_t ok = 'y';
  const uint32_t notes = 123456;
  const double rate = 0.0625;
  EXPECT_EQ(DbfFieldPut(handle, 0, "Bo"), kOk);
  EXPECT_EQ(DbfFieldPut(handle, 1, &price), kOk);
  EXPECT_EQ(DbfFieldPut(handle, 2, "02/29/96"), kOk);
  EXPECT_EQ(DbfFieldPut(handle, 3, &ok), kOk);
  EXPECT_EQ(DbfFieldPut(handle, 4, &notes), kOk);
  EXPECT_EQ(DbfFieldPut(handle, 5, &rate), kOk);

  RecordInfo info{};
  ASSERT_EQ(DbfRecordInfo(handle, &info), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.record),
                        static_cast<size_t>(info.record_length)),
            " Bo     -12.12519960229T    123456      0.0625");

  // Reading sees the record buffer as the writes left it.
  char name[7];
  double price_read = 0, rate_read = 0;
  char born[kDateTextSize];
  uint8_t ok_read = 9;
  int32_t notes_read = 0;
  EXPECT_EQ(DbfFieldGet(handle, 0, name), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 1, &price_read), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 2, born), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 3, &ok_read), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 4, &notes_read), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 5, &rate_read), kOk);
  EXPECT_STREQ(name, "Bo    ");
  EXPECT_EQ(price_read, price);
  EXPECT_STREQ(born, "02/29/96");
  EXPECT_EQ(ok_read, 1);
  EXPECT_EQ(notes_read, 123456);
  EXPECT_EQ(rate_read, rate);
  EXPECT_EQ(DbfClose(handle), kOk);
}

TEST_F(FieldPutTest, RecordImagesStoreEveryFieldFromItsSlot) {
  using testing::DbfField;
  const std::vector<DbfField> fields = {
      {"NAME", 'C', 4}, {"PRICE", 'N', 6, 2}, {"BORN", 'D', 8},
      {"OK", 'L', 1},   {"NOTES", 'M', 10},   {"RAW", 5, 2},
  };
  testing::WriteDbf(dir_.Path("i.dbf"), fields, {});
  int32_t handle = -1;
  uint32_t memo = 0;
  ASSERT_EQ(DbfOpen(&handle, dir_.Name("i.dbf").c_str(), 2, &memo), kOk);
  SysDateFormatSet(15);

  // Flag, then C width + 1, N 8, D 11, L its width, M 4, binary its width.
  auto image = [](const std::string& name, double price, const char* born) {
    std::string bytes = "*";
    bytes += name + std::string(5 - name.size(), '\0');
    bytes += FormDouble(price);
    std::string date(kDateTextSize, '\0');
    std::memcpy(&date[0], born, std::strlen(born));
    bytes += date;
    bytes += "T";
    bytes += FormInt32(42);
    bytes += "\x34\x12";
    return bytes;
  };
  uint32_t record = 0;
  std::string first = image("Anne", 1.5, "19991231");
  EXPECT_EQ(DbfRecordPut(handle, reinterpret_cast<const uint8_t*>(first.data()),
                         &record, kRecordPutAppend),
            kOk);
  EXPECT_EQ(record, 1u);
  // A warning of an early field is cleared by a later date field.
  std::string second = image("Ann", 2.346, "20000101");
  second.replace(1, 5, "Annie");  // a name one character too long, no zero
  EXPECT_EQ(
      DbfRecordPut(handle, reinterpret_cast<const uint8_t*>(second.data()),
                   &record, kRecordPutAppend),
      kOk);
  // A blank date leaves the rounding warning standing.
  std::string third = image("Bea", 2.346, " ");
  EXPECT_EQ(DbfRecordPut(handle, reinterpret_cast<const uint8_t*>(third.data()),
                         &record, kRecordPutAppend),
            kNumericRounded);
  // An invalid date in the third field leaves the first two changed and
  // appends nothing.
  std::string bad = image("Cid", 3, "19991301");
  EXPECT_EQ(DbfRecordPut(handle, reinterpret_cast<const uint8_t*>(bad.data()),
                         &record, kRecordPutAppend),
            kInvalidDate);
  RecordInfo info{};
  ASSERT_EQ(DbfRecordInfo(handle, &info), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.record), 11),
            "*Cid   3.00");
  uint32_t count = 0;
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(DbfClose(handle), kOk);

  const std::vector<uint8_t> file = testing::ReadFileBytes(dir_.Path("i.dbf"));
  const size_t header = 32 + 32 * fields.size() + 1;
  const size_t length = 1 + 4 + 6 + 8 + 1 + 10 + 2;
  ASSERT_EQ(file.size(), header + 3 * length + 1);
  auto stored = [&](int n) {
    return std::string(file.begin() + header + n * length,
                       file.begin() + header + (n + 1) * length);
  };
  EXPECT_EQ(stored(0), " Anne  1.5019991231T        42\x34\x12");
  EXPECT_EQ(stored(1), " Anni  2.3520000101T        42\x34\x12");
  EXPECT_EQ(stored(2), " Bea   2.35        T        42\x34\x12");
}

}  // namespace
}  // namespace xdb
