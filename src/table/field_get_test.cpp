// Tests of reading field values: every type's caller form from its stored
// text, blank fields, bad dates and foreign widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "date/date.h"
#include "runtime/number_text.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/field_fixture.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::FormDouble;
using testing::FormInt32;
using testing::FormText;

// The test bodies take OpenField, handle_, Stored and the scratch directory from the base class.
class FieldGetTest : public testing::OneFieldTest {};

// One read and its result. Stored text shorter than the width stands for a field padded with
// blanks, so "" is a blank field. The type is a letter or the number of a binary type.
struct GetCase {
  char type;
  uint32_t width;
  uint32_t decimals;
  std::string stored;
  int32_t format;  // the current date format
  StatusCode status;
  std::string out;  // the bytes written; "" when nothing is written
};

constexpr uint8_t kUntouched = 0xEE;

std::string Blanks(size_t n) { return std::string(n, ' '); }
// Built from a range, so zero bytes are kept; a C string would end at the first one.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(FieldGetTest, EveryTypeGivesItsCallerForm) {
  // Some results follow from the order of steps in the conversion. "9999999999" is held at
  // INT32_MAX. A date is copied out before it is checked, so a bad date or an unusable format
  // still leaves its eight characters behind. A date field of width 12 is cut to ten characters
  // plus the zero. Type 6 in a field of 3 gives only its first two bytes. For "X" in a logical
  // field, and for types G and 12, nothing is written although the status is kOk.
  const GetCase cases[] = {
      {'C', 10, 0, "ABC", 15, kOk, FormText("ABC       ")},
      {'C', 10, 0, "", 15, kFieldEmpty, FormText(Blanks(10))},
      {'C', 300, 1, "wide", 15, kOk, FormText("wide" + Blanks(296))},
      {'N', 8, 2, "   12.50", 15, kOk, FormDouble(12.5)},
      {'N', 8, 0, "      -3", 15, kOk, FormDouble(-3.0)},
      {'N', 8, 0, "***", 15, kOk, FormDouble(0.0)},
      {'N', 8, 0, "", 15, kFieldEmpty, FormDouble(0.0)},
      {'N', 8, 0, "  1.5e3", 15, kOk, FormDouble(1500.0)},
      {'N', 8, 0, "  12abc", 15, kOk, FormDouble(12.0)},
      {'F', 10, 2, " 1.25E+02", 15, kOk, FormDouble(125.0)},
      // Wider than any table the engine makes: the whole text is read.
      {'N', 255, 0, Blanks(250) + "12345", 15, kOk, FormDouble(12345.0)},
      {'M', 10, 0, "        17", 15, kOk, FormInt32(17)},
      {'M', 10, 0, "", 15, kFieldEmpty, FormInt32(0)},
      {'M', 10, 0, "9999999999", 15, kOk, FormInt32(INT32_MAX)},
      {'M', 10, 0, "       -17", 15, kOk, FormInt32(-17)},
      {'B', 10, 0, "         5", 15, kOk, FormInt32(5)},
      {'M', 200, 0, Blanks(197) + "123", 15, kOk, FormInt32(123)},
      {'D', 8, 0, "19990131", 15, kOk, FormText("19990131")},
      {'D', 8, 0, "19990131", 2, kOk, FormText("01/31/99")},
      {'D', 8, 0, "19990131", 7, kOk, FormText("31.01.1999")},
      {'D', 8, 0, "19990131", 19, kOk, FormText("1999/031")},
      {'D', 8, 0, "19990131", 16, kOk, FormText("310199")},
      {'D', 8, 0, "", 15, kFieldEmpty, FormText(Blanks(8))},
      {'D', 8, 0, "", 2, kFieldEmpty, FormText("  /  /  ")},
      {'D', 8, 0, "", 5, kFieldEmpty, FormText("    .  .  ")},
      {'D', 8, 0, "", 19, kFieldEmpty, FormText("    /   ")},
      {'D', 8, 0, "", 14, kFieldEmpty, ""},
      {'D', 8, 0, "19990230", 15, kInvalidDate, FormText("19990230")},
      {'D', 8, 0, "1999ab31", 2, kInvalidDate, FormText("1999ab31")},
      {'D', 8, 0, "19990131", 14, kInvalidCommand, FormText("19990131")},
      // A foreign table's date field of another width holds no date.
      {'D', 10, 0, "1999-01-31", 15, kBadFieldLength, FormText("1999-01-31")},
      {'D', 12, 0, "199901311234", 15, kBadFieldLength, FormText("1999013112")},
      {'D', 4, 0, "1999", 2, kBadFieldLength, FormText("1999")},
      {'L', 1, 0, "Y", 15, kOk, Bytes({1})},
      {'L', 1, 0, "t", 15, kOk, Bytes({1})},
      {'L', 1, 0, "n", 15, kOk, Bytes({0})},
      {'L', 1, 0, "F", 15, kOk, Bytes({0})},
      {'L', 1, 0, "", 15, kFieldEmpty, "?"},
      {'L', 1, 0, "X", 15, kOk, ""},
      {'L', 1, 0, Bytes({1}), 15, kOk, Bytes({1})},
      {'L', 1, 0, Bytes({0}), 15, kOk, Bytes({0})},
      {1, 8, 0, FormDouble(2.5), 15, kOk, FormDouble(2.5)},
      {1, 8, 0, "", 15, kFieldEmpty, FormDouble(0.0)},
      {2, 4, 0, Bytes({1, 2, 3, 4}), 15, kOk, Bytes({1, 2, 3, 4})},
      {4, 4, 0, "", 15, kFieldEmpty, FormInt32(0)},
      {5, 2, 0, Bytes({0xFF, 0x7F}), 15, kOk, Bytes({0xFF, 0x7F})},
      {6, 3, 0, Bytes({9, 8, 7}), 15, kOk, Bytes({9, 8})},
      // A binary field narrower than its value has no whole value.
      {1, 4, 0, Bytes({1, 2, 3, 4}), 15, kBadFieldLength, ""},
      {3, 2, 0, Bytes({1, 2}), 15, kBadFieldLength, ""},
      {'G', 10, 0, "        12", 15, kOk, ""},
      {12, 3, 0, "abc", 15, kOk, ""},
  };
  for (const GetCase& c : cases) {
    // Binary types are unprintable as characters, so the trace shows them shifted up from '0':
    // type 1 prints as "1".
    SCOPED_TRACE(std::string(1, c.type < ' ' ? '0' + c.type : c.type) +
                 std::to_string(c.width) + " '" + c.stored + "' format " +
                 std::to_string(c.format));
    OpenField(c.type, c.width, c.decimals, c.stored);
    // The conversion reads the current format when it runs, so this must come before the read.
    SysDateFormatSet(c.format);
    // The 16 extra bytes leave room for forms longer than the field and for the marker behind
    // them: a date field of width 4 still needs its whole text area.
    std::vector<uint8_t> out(c.width + 16, kUntouched);
    StatusCode status = DbfFieldGet(handle_, 0, out.data());
    EXPECT_EQ(status, c.status);
    // The stored status must agree with the returned one, for failures as well as for blank
    // fields.
    EXPECT_EQ(SysStatusGet(), c.status);
    EXPECT_EQ(std::string(out.begin(), out.begin() + c.out.size()), c.out);
    // A date conversion may use its whole text area, never more.
    const size_t form = c.type == 'D' ? kDateTextSize : c.out.size();
    // With an empty expected output this looks at the first byte, which shows that nothing was
    // written at all.
    EXPECT_EQ(out[form], kUntouched);
    // Reading must leave the record buffer as it was, padding included.
    EXPECT_EQ(Stored(), c.stored + Blanks(c.width - c.stored.size()));
  }
}

TEST_F(FieldGetTest, RefusesBadHandlesFieldsAndOutputs) {
  OpenField('C', 4, 0, "ABCD");
  char out[8] = "keep";
  EXPECT_EQ(DbfFieldGet(handle_, 1, out), kInvalidFieldCount);
  // The number is narrowed to 16 signed bits, so 0xFFFF becomes -1 and is refused as negative.
  EXPECT_EQ(DbfFieldGet(handle_, 0xFFFF, out), kInvalidFieldCount);
  EXPECT_EQ(DbfFieldGet(handle_ + 1, 0, out), kInvalidHandle);
  EXPECT_EQ(DbfFieldGet(-1, 0, out), kInvalidHandle);
  EXPECT_STREQ(out, "keep");
  // The handle and the field pass here; the null output is refused only by the conversion. The
  // calls below take no handle and work on the table this one made current.
  EXPECT_EQ(DbfFieldGet(handle_, 0, nullptr), kParameterNull);
  EXPECT_EQ(DbfFieldConvert(nullptr, 0, 'C'), kParameterNull);
  EXPECT_EQ(DbfFieldConvert(out, 1, 'C'), kInvalidFieldCount);
  EXPECT_EQ(DbfFieldConvert(out, -1, 'C'), kInvalidFieldCount);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(DbfFieldGet(handle_, 0, out), kOk);
  EXPECT_STREQ(out, "ABCD");
}

TEST_F(FieldGetTest, TheTypeArgumentPicksTheConversion) {
  // Another type than the field's own reads the same stored text otherwise,
  // and never past the field.
  OpenField('C', 300, 1, Blanks(290) + "  42.5e1");
  // The digits lie past character 290, so the 255 that are read hold only blanks and give 0. The
  // blank check looks at the whole width, finds the digits, and the status is kOk and not
  // kFieldEmpty.
  double number = 0;
  EXPECT_EQ(DbfFieldConvert(&number, 0, 'N'), kOk);
  EXPECT_EQ(number, 0.0);  // only the first 255 characters are read
  OpenField('C', 8, 0, "19990131");
  SysDateFormatSet(2);
  char date[kDateTextSize];
  EXPECT_EQ(DbfFieldConvert(date, 0, 'D'), kOk);
  EXPECT_STREQ(date, "01/31/99");
  int32_t block = 0;
  // The date's eight digits read as one integer, which fits in 32 bits, so no limit applies.
  EXPECT_EQ(DbfFieldConvert(&block, 0, 'M'), kOk);
  EXPECT_EQ(block, 19990131);
}

TEST_F(FieldGetTest, ReadsEveryFieldOfARecordInPlace) {
  using testing::DbfField;
  // The widths differ, so a value taken from a wrong offset would show in at least one field.
  const std::vector<DbfField> fields = {
      {"NAME", 'C', 6}, {"PRICE", 'N', 7, 2}, {"BORN", 'D', 8},
      {"OK", 'L', 1},   {"NOTES", 'M', 10},
  };
  const std::string record =
      testing::DbfRecord(fields, {"Ann", "12.25", "19700101", "T", "3"});
  testing::WriteDbf(dir_.Path("r.dbf"), fields, {record, record});
  int32_t handle = -1;
  uint32_t memo = 0;
  ASSERT_EQ(DbfOpen(&handle, dir_.Name("r.dbf").c_str(), 2, &memo), kOk);
  // Fields are read from the record buffer, so a record must be loaded before the first
  // DbfFieldGet.
  ASSERT_EQ(DbfRecordRead(handle, 2), kOk);
  SysDateFormatSet(15);
  // Six characters and the terminating zero; the padding blanks are part of the value.
  char name[7];
  double price = 0;
  char born[kDateTextSize];
  // A byte without a truth value would leave the output alone, so it starts at neither 0 nor 1.
  uint8_t ok = 9;
  int32_t notes = 0;
  EXPECT_EQ(DbfFieldGet(handle, 0, name), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 1, &price), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 2, born), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 3, &ok), kOk);
  EXPECT_EQ(DbfFieldGet(handle, 4, &notes), kOk);
  EXPECT_STREQ(name, "Ann   ");
  EXPECT_EQ(price, 12.25);
  EXPECT_STREQ(born, "19700101");
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(notes, 3);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// Stored numbers are read straight from the record buffer where that is
// exact; whatever the text, the double is the one the text-to-double
// reading of the stored text gives, bit for bit.
TEST(StoredNumberTest, ReadsAsTheTextToDoubleReading) {
  // The texts fall on both sides of what the direct reading accepts. Fifteen digits are read
  // directly and sixteen are not; an "e" after the digits, even without an exponent as in "1E",
  // sends the text to the slower reading. The last character of 254 blanks and "19" lies past the
  // cut, so the value is 1.
  std::vector<std::string> texts = {
      "   12.50", "      -3", "-0.00", "   0", ".5", "5.", "-.25", ".", "-",
      "- 1", "+1", "+-1", "--1", " \t 7", "1e5", "1.5e-3", "1E", "1.e2",
      "12\0" "99", std::string("\0 12", 4), "***", "inf", "-nan", "0x1A",
      "123456789012345", "1234567890123456", "-999999999999999.9",
      "0.000000000000000000001", "0.0000000000000000000001",
      "0.00000000000000000000001", "9007199254740993", "0.1", "0.3",
      "2.675", "1.005", "-123456.789012", "00000000000000000012.5",
      "12.50000000000000000000000", "1.7976931348623157e308", "1e400",
      "1e-400", Blanks(250) + "12345", Blanks(254) + "19", "12.5abc",
      "1.2.3", "12 34", "  \t 12345", "  +1234567", "\t\t\t\t\t\t\t\t5",
      "        -5", "  +-12345", "   - 12345", "  \x0b-1234.5",
  };
  // And many numbers as tables store them: right-justified, with a sign
  // and a point now and then, up to 20 digits.
  uint32_t seed = 12345;
  // The seed is fixed, so each run tests the same texts. The multiplication wraps in unsigned
  // arithmetic, which is well defined, and callers shift out the low eight bits because those
  // repeat after short periods.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const uint32_t digits = 1 + (next() >> 8) % 20;
    // Gives 0 to digits + 1, but the loop below reaches only digits - 1, so the top two values
    // mean no point. With 3 digits, 0 gives ".123" and 3 or 4 gives "123".
    const uint32_t point = (next() >> 8) % (digits + 2);
    if ((next() >> 8) % 3 == 0) text += '-';
    for (uint32_t d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + (next() >> 8) % 10);
    }
    texts.push_back(Blanks((next() >> 8) % 4) + text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE("'" + text + "'");
    const double stored = DbfStoredNumber(
        reinterpret_cast<const uint8_t*>(text.data()),
        static_cast<uint32_t>(text.size()));
    // The stored reading takes at most 255 characters, so the comparison text is cut there too.
    const std::string cut = text.substr(0, 255);
    const double read = SysNumberRead(cut.c_str());
    // Compared as bytes because == would call -0.0 and 0.0 equal, missing a lost sign in "-0.00",
    // and would call a NaN unequal to itself.
    EXPECT_EQ(std::memcmp(&stored, &read, sizeof stored), 0)
        << stored << " against " << read;
  }
}

}  // namespace
// A logical field's first byte means true for T, t, Y, y and 1, false for
// F, f, N, n and 0, and nothing for every other byte.
TEST(StoredTruthTest, EveryFirstByteHasItsMeaning) {
  // The length is given because the strings below hold a zero byte that would otherwise end them.
  // The last entries are the byte values 1 and 0; the digits '1' and '0' are in neither string and
  // so must give -1.
  const std::string truths("TtYy\1", 5);
  const std::string falsehoods("FfNn\0", 5);
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    const uint8_t stored[1] = {static_cast<uint8_t>(c)};
    const int32_t expected = truths.find(static_cast<char>(c)) != std::string::npos
                                 ? 1
                             : falsehoods.find(static_cast<char>(c)) != std::string::npos
                                 ? 0
                                 : -1;
    EXPECT_EQ(DbfStoredTruth(stored, 1), expected) << c;
  }
  // The byte would mean true, but with width 0 it lies outside the field and must not be looked
  // at.
  const uint8_t none[1] = {'T'};
  EXPECT_EQ(DbfStoredTruth(none, 0), -1);
}

}  // namespace xdb
