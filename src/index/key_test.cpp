// Keys: the decimal and date encodings byte by byte, the order of every key
// type, and key building from a table's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "date/date.h"
#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/sys.h"
#include "tests/support/expr_fixture.h"
#include "tests/support/index_fixture.h"

namespace xdb {
namespace {

using testing::MdxBuilder;
using testing::MdxTagShape;

// Writes two uppercase digits per byte, high half first, with one blank between bytes and none at
// the end, so 0x35 0x01 gives "35 01" and the result can be compared whole with the strings in the
// case tables.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Encodes value and returns its key in Hex form. The four spare bytes hold 0xEE, which neither the
// zero fill nor a packed pair of decimal digits can produce, so a write beyond the key would show.
std::string NumHex(double value) {
  uint8_t key[kMdxDecimalKeySize + 4] = {};
  std::memset(key + kMdxDecimalKeySize, 0xEE, 4);
  EXPECT_EQ(MdxNumKeyMake(key, value), kOk);
  // Nothing written past the 12 bytes.
  EXPECT_EQ(Hex(key + kMdxDecimalKeySize, 4), "EE EE EE EE");
  return Hex(key, kMdxDecimalKeySize);
}

// Byte 0 is 52 plus the count of integer digits, or 52 less the zeros that follow the point when
// there are none. 1.5 gives 53 (0x35) and digits 15; 0.05 gives 51 (0x33) and a 5 in the high half
// of byte 2. Zero is printed as 0.000000, whose six zeros give 46 (0x2E). A negative value adds
// 0x80 to byte 1.
TEST(IndexKeyTest, DecimalKeysByteByByte) {
  const struct {
    double value;
    const char* hex;
  } cases[] = {
      {1.5, "35 01 15 00 00 00 00 00 00 00 00 00"},
      {0.05, "33 01 50 00 00 00 00 00 00 00 00 00"},
      {-1.5, "35 81 15 00 00 00 00 00 00 00 00 00"},
      {0.0, "2E 01 00 00 00 00 00 00 00 00 00 00"},
      {123.45, "37 01 12 34 50 00 00 00 00 00 00 00"},
      {-0.001, "32 81 10 00 00 00 00 00 00 00 00 00"},
      {10, "36 01 10 00 00 00 00 00 00 00 00 00"},
      {0.0000004, "2E 01 00 00 00 00 00 00 00 00 00 00"},  // rounds to 0
      {0.0000006, "2F 01 10 00 00 00 00 00 00 00 00 00"},  // to 0.000001
      // Halves away from zero on the decimal text, on every target.
      {0.0000005, "2F 01 10 00 00 00 00 00 00 00 00 00"},
      {-2.0000005, "35 81 20 00 00 10 00 00 00 00 00 00"},
      // 12345678901234.568359375 in binary; its shortest decimal text
      // 12345678901234.568 is what both targets print.
      {12345678901234.5678, "42 01 12 34 56 78 90 12 34 56 80 00"},
      {1e19, "48 01 10 00 00 00 00 00 00 00 00 00"},
      // Too large for 20 digits: every one the same largest key.
      {1e20, "48 01 99 99 99 99 99 99 99 99 99 99"},
      {-1e300, "48 81 99 99 99 99 99 99 99 99 99 99"},
      {std::numeric_limits<double>::infinity(),
       "48 01 99 99 99 99 99 99 99 99 99 99"},
      {std::numeric_limits<double>::max(),
       "48 01 99 99 99 99 99 99 99 99 99 99"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumHex(c.value), c.hex) << c.value;
  uint8_t key[kMdxDecimalKeySize];
  // A NaN has no place in the order of keys, so it is refused rather than saturated as infinity
  // is.
  EXPECT_EQ(MdxNumKeyMake(key, std::nan("")), kBadData);
  EXPECT_EQ(MdxNumKeyMake(nullptr, 1), kParameterNull);
}

// Calls the encoder directly, with texts that six-decimal printing would not produce. Blanks, one
// sign and leading zeros are skipped before digits are counted, so "  +007" counts one digit: 52 +
// 1 = 0x35. A lone "-" keeps its sign bit with exponent 52 (0x34) and no digits. With 20 integer
// digits no half-byte is left, and the fraction is dropped.
TEST(IndexKeyTest, DecimalKeysFromText) {
  const struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"  +007", "35 01 70 00 00 00 00 00 00 00 00 00"},
      {"120", "37 01 12 00 00 00 00 00 00 00 00 00"},
      {".5", "34 01 50 00 00 00 00 00 00 00 00 00"},
      {"-", "34 81 00 00 00 00 00 00 00 00 00 00"},
      {"1.5abc", "35 01 15 00 00 00 00 00 00 00 00 00"},
      // 25 integer digits: the largest key, nothing written past it.
      {"1234567890123456789012345", "48 01 99 99 99 99 99 99 99 99 99 99"},
      // 60 zeros after the point: byte 0 stays at 0.
      {"0.000000000000000000000000000000000000000000000000000000000001",
       "00 01 10 00 00 00 00 00 00 00 00 00"},
      {"12345678901234567890.123", "48 01 12 34 56 78 90 12 34 56 78 90"},
  };
  for (const auto& c : cases) {
    uint8_t key[kMdxDecimalKeySize + 1] = {};
    key[kMdxDecimalKeySize] = 0xEE;
    EXPECT_EQ(MdxNumKeyEncode(key, c.text), kOk);
    EXPECT_EQ(Hex(key, kMdxDecimalKeySize), c.hex) << c.text;
    EXPECT_EQ(key[kMdxDecimalKeySize], 0xEE);
  }
}

// Takes each value through its key to text and back to a double. Equality can be exact because
// none of these values needs more than six decimals or 20 digits, so the key loses nothing.
TEST(IndexKeyTest, DecimalKeysAsText) {
  for (double v : {-100.0, -1.5, -1.25, 0.0, 0.000001, 0.5, 1.0, 10.0,
                   123.45, 1e19, -0.001}) {
    uint8_t key[kMdxDecimalKeySize];
    MdxNumKeyMake(key, v);
    char text[kMdxDecimalTextSize];
    EXPECT_EQ(MdxNumKeyText(key, text, sizeof(text)), kOk);
    EXPECT_EQ(std::strtod(text, nullptr), v) << text;
  }
  // The key of 120 holds only the digits 12, as trailing zeros look like the fill; the exponent of
  // 3 makes the text supply the last zero. For -0.05 the exponent is -1, which puts one zero after
  // the point.
  uint8_t key[kMdxDecimalKeySize];
  MdxNumKeyMake(key, 120);
  char text[kMdxDecimalTextSize];
  MdxNumKeyText(key, text, sizeof(text));
  EXPECT_STREQ(text, "120");
  MdxNumKeyMake(key, -0.05);
  MdxNumKeyText(key, text, sizeof(text));
  EXPECT_STREQ(text, "-0.05");
  // "-0.05" needs six bytes with its terminator. The size is checked before anything is copied, so
  // a short buffer gets an error and not a truncated number.
  EXPECT_EQ(MdxNumKeyText(key, text, 3), kBadData);
}

// Each list is in ascending order; every pair must compare as listed.
void ExpectOrder(const std::vector<std::string>& keys, uint8_t type) {
  // Runs over both (i, j) and (j, i), and over i equal to j, so a comparison that is not
  // symmetric, or that finds a key different from itself, fails too.
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = 0; j < keys.size(); ++j) {
      // The length comes from keys[i] alone and is read from both keys, so the keys of one list
      // must all have the same size.
      const int32_t c = MdxKeyCompare(
          reinterpret_cast<const uint8_t*>(keys[i].data()),
          reinterpret_cast<const uint8_t*>(keys[j].data()), type,
          static_cast<int16_t>(keys[i].size()));
      const int32_t expected = (i > j) - (i < j);
      // Only signs are compared, because the size of the result is not fixed: logical keys return
      // the byte difference, -14 for "F" against "T".
      EXPECT_EQ((c > 0) - (c < 0), expected)
          << "type " << int(type) << " " << i << " vs " << j;
    }
  }
}

// The value's bytes as they lie in memory. They match the stored key form, least significant byte
// first, on a little-endian machine.
template <typename T>
std::string Raw(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

TEST(IndexKeyTest, EveryKeyTypeOrdersItsValues) {
  std::vector<std::string> decimal;
  // The outer values saturate to twenty nines. 1e19 shares their exponent byte, 0x48, so only the
  // digits place it below 1e25. Zero has 0x2E and 0.000001 has 0x2F, so zero sorts just below the
  // smallest positive key.
  for (double v : {-1e25, -100.0, -1.5, -1.25, -0.001, 0.0, 0.000001, 0.5,
                   1.0, 10.0, 1e19, 1e25}) {
    decimal.push_back(testing::NumKey(v));
  }
  ExpectOrder(decimal, 'F');
  ExpectOrder(decimal, 'N');
  // Another writer's digit count in byte 1 does not change the order.
  std::string with_count = testing::NumKey(1.5);
  // Overwrites the whole byte with a count and a clear sign bit. The comparison then rests on byte
  // 0, 0x35 against 0x34.
  with_count[1] = 0x02;
  EXPECT_EQ(MdxKeyCompare(reinterpret_cast<const uint8_t*>(with_count.data()),
                          reinterpret_cast<const uint8_t*>(decimal[7].data()),
                          'F', 12) > 0,
            true);  // 1.5 > 0.5
  std::vector<std::string> doubles;
  // Of two negative doubles the one with the larger magnitude is the smaller, so -2.5 before -1.0
  // holds only because the magnitude result is inverted.
  for (double v : {-1e100, -2.5, -1.0, 0.0, 1e-300, 1.0, 2451545.0, 1e100}) {
    doubles.push_back(Raw(v));
  }
  ExpectOrder(doubles, 'D');
  ExpectOrder(doubles, 1);
  ExpectOrder({Raw(-3.5f), Raw(-1.0f), Raw(0.0f), Raw(2.0f)}, 2);
  // 0xFF and 0x100 are stored as FF 00 00 00 and 00 01 00 00; a walk from byte 0 up would put them
  // the wrong way round.
  ExpectOrder({Raw(0u), Raw(1u), Raw(0xFFu), Raw(0x100u), Raw(0xFFFFFFFFu)}, 3);
  // Two's complement needs no inversion: without the sign bit, -2 is 0x7FFFFFFE and -1 is
  // 0x7FFFFFFF, already in order.
  ExpectOrder({Raw(-70000), Raw(-2), Raw(-1), Raw(0), Raw(1), Raw(70000)}, 4);
  // 0xFF00 has its top bit set and must still sort last, as this type has no sign.
  ExpectOrder({Raw(uint16_t{1}), Raw(uint16_t{0xFF}), Raw(uint16_t{0xFF00})}, 5);
  ExpectOrder({Raw(int16_t{-2}), Raw(int16_t{-1}), Raw(int16_t{0}),
               Raw(int16_t{1})}, 6);
  ExpectOrder({"F", "T"}, 'L');
  // Character keys compare as unsigned bytes: a blank sorts before letters, upper case before
  // lower case, and 0xE4 after all of ASCII.
  ExpectOrder({"AB ", "ABC", "Ab ", "B  ", "\xE4  "}, 0);
  const uint8_t a[1] = {'A'};
  EXPECT_LT(MdxKeyCompare(a, a, 0, 0), 0);  // length 0: the first sorts first
  // A type the comparison does not know makes all keys equal.
  EXPECT_EQ(MdxKeyCompare(a, a, 'X', 1), 0);
}

TEST(IndexKeyTest, DateKeysAreTheProlepticGregorianDayNumbers) {
  // The day number and key bytes of each date, and the key the old rule gave
  // it (the same from 1901 to 2100).
  const struct {
    const char* text;
    // For 2000-01-01 the formula counts from March: year 6799 and month 10 give 1 + 306 + 2481635
    // + 1699 - 67 + 16 - 32045 = 2451545.
    double day;
    const char* bytes;
    // The old rule truncates (year - 1) * 365.25, which gives 1900 a leap day it did not have. It
    // therefore steps by two from 1900-12-31 (2415384) to 1901-01-01 (2415386), where both rules
    // meet.
    double old_rule;
  } cases[] = {
      {"00010101", 1721426, "00 00 00 00 52 44 3A 41", 1721411},
      {"00010115", 1721440, "00 00 00 00 60 44 3A 41", 1721425},
      {"15821004", 2299150, "00 00 00 00 87 8A 41 41", 2299147},
      {"15821015", 2299161, "00 00 00 80 8C 8A 41 41", 2299158},
      {"18991231", 2415020, "00 00 00 00 D6 6C 42 41", 2415019},
      {"19000101", 2415021, "00 00 00 80 D6 6C 42 41", 2415020},
      {"19000228", 2415079, "00 00 00 80 F3 6C 42 41", 2415078},
      {"19000301", 2415080, "00 00 00 00 F4 6C 42 41", 2415079},
      {"19001231", 2415385, "00 00 00 80 8C 6D 42 41", 2415384},
      {"19010101", 2415386, "00 00 00 00 8D 6D 42 41", 2415386},
      {"20000101", 2451545, "00 00 00 80 2C B4 42 41", 2451545},
      {"20000229", 2451604, "00 00 00 00 4A B4 42 41", 2451604},
      {"21000228", 2488128, "00 00 00 00 A0 FB 42 41", 2488128},
      {"21000301", 2488129, "00 00 00 80 A0 FB 42 41", 2488129},
      {"21001231", 2488434, "00 00 00 00 39 FC 42 41", 2488434},
      {"25000615", 2634332, "00 00 00 00 2E 19 44 41", 2634335},
      {"99991231", 5373484, "00 00 00 00 8B 7F 54 41", kMdxLastDayNumber},
  };
  for (const auto& c : cases) {
    uint8_t key[kMdxDateKeySize];
    EXPECT_EQ(MdxDateKeyMake(key, c.text, 15), kOk) << c.text;
    EXPECT_EQ(Hex(key, 8), c.bytes) << c.text;
    EXPECT_EQ(MdxDateKeyValue(key), c.day) << c.text;
    const int32_t y = std::atoi(std::string(c.text, 4).c_str());
    const int32_t m = std::atoi(std::string(c.text + 4, 2).c_str());
    const int32_t d = std::atoi(c.text + 6);
    uint8_t same[kMdxDateKeySize];
    // The key built from numbers must equal, byte for byte, the one built from text.
    ASSERT_TRUE(MdxDateKeyFromDate(y, m, d, same)) << c.text;
    EXPECT_EQ(Hex(same, 8), c.bytes) << c.text;
    int32_t year = 0, month = 0, day = 0;
    ASSERT_TRUE(MdxDateKeyToDate(key, &year, &month, &day)) << c.text;
    // Packs each date into one number, 1582-10-04 into 15821004, so a single check covers all
    // three parts.
    EXPECT_EQ(year * 10000 + month * 100 + day, y * 10000 + m * 100 + d);
    ASSERT_TRUE(MdxDateKeyOldRule(y, m, d, same)) << c.text;
    EXPECT_EQ(MdxDateKeyValue(same), c.old_rule) << c.text;
  }
  uint8_t key[kMdxDateKeySize];
  // Empty and blank text both succeed with the key of 1.0E100, which sorts after every real date.
  for (const char* empty : {"", "        "}) {
    EXPECT_EQ(MdxDateKeyMake(key, empty, 15), kOk);
    EXPECT_EQ(Hex(key, 8), "7D C3 94 25 AD 49 B2 54");
  }
  EXPECT_EQ(MdxDateKeyMake(key, "20000230", 15), kInvalidDate);
  EXPECT_EQ(MdxDateKeyMake(nullptr, "20000101", 15), kParameterNull);
}

TEST(IndexKeyTest, DateKeysNameTheirDatesAgain) {
  // One date of every month from 0001 to 9999: its key names it again, and
  // keys grow with the dates.
  double last = 0;
  for (int32_t y = 1; y <= 9999; ++y) {
    for (int32_t m = 1; m <= 12; ++m) {
      // Must come before DateMonthLength, which is given no year: the length of February follows
      // the year last passed here.
      DateIsLeapYear(y);
      // The remainder is below the month's length, so the day always exists, and it varies from
      // month to month. For February 2000, 14002 % 29 is 24, which gives the 25th.
      const int32_t d = 1 + (y * 7 + m) % DateMonthLength(m);
      uint8_t key[kMdxDateKeySize];
      ASSERT_TRUE(MdxDateKeyFromDate(y, m, d, key)) << y << "-" << m << "-" << d;
      int32_t year = 0, month = 0, day = 0;
      ASSERT_TRUE(MdxDateKeyToDate(key, &year, &month, &day)) << y << "-" << m;
      ASSERT_EQ(year * 10000 + month * 100 + day, y * 10000 + m * 100 + d);
      ASSERT_GT(MdxDateKeyValue(key), last) << y << "-" << m;
      last = MdxDateKeyValue(key);
    }
  }
  // Dates that do not exist have no key; values that name no date name none.
  uint8_t key[kMdxDateKeySize];
  // Each date breaks one rule: February 29 in a common year, a day past the month's end, month 13,
  // day 0, or a year outside 0 to 9999. The old rule uses the same test of existence, so its
  // 365.25-day year does not admit 1900-02-29.
  for (const auto& date : std::vector<std::vector<int32_t>>{
           {1900, 2, 29}, {2001, 2, 29}, {2000, 4, 31}, {2000, 13, 1},
           {2000, 1, 0}, {10000, 1, 1}, {-1, 12, 31}}) {
    EXPECT_FALSE(MdxDateKeyFromDate(date[0], date[1], date[2], key)) << date[0];
    EXPECT_FALSE(MdxDateKeyOldRule(date[0], date[1], date[2], key)) << date[0];
  }
  int32_t year = 0, month = 0, day = 0;
  // 5373485 is the day after 9999-12-31 and 1721059 the day before 0000-01-01, the nearest whole
  // numbers outside the range. 2451545.5 lies inside it but is not whole.
  for (double value : {kMdxEmptyDate, 21474835648.0, 5373485.0, 1721059.0,
                       2451545.5, 0.0, -2451545.0,
                       std::numeric_limits<double>::quiet_NaN()}) {
    std::memcpy(key, &value, sizeof value);
    EXPECT_FALSE(MdxDateKeyToDate(key, &year, &month, &day)) << value;
  }
}

// Builds keys from real table records. TagFor puts a tag on an index file of its own, and Key
// moves the table to a record, has the key made and copies it out.
class IndexKeyMakeTest : public testing::ExprTest {
 protected:
  // A tag over the expression, of this key type and length, opened on an
  // index file of the test directory.
  int32_t TagFor(const std::string& expression, uint8_t type,
                 uint16_t key_length) {
    MdxTagShape shape;
    shape.key_type = type;
    shape.key_length = key_length;
    shape.expression = expression;
    MdxBuilder builder;
    builder.AddTag(shape);
    // The counter gives every tag a new file name, so one test can hold several indexes open at
    // once.
    const std::string file = "k" + std::to_string(count_++) + ".mdx";
    testing::WriteFileBytes(dir_.Path(file), builder.Bytes());
    int32_t index = -1;
    EXPECT_EQ(MdxOpen(&index, dir_.Name(file).c_str(), 0), kOk);
    int32_t tag = -1;
    EXPECT_EQ(MdxTagOpenByNumber(&tag, index, 1), kOk);
    return tag;
  }

  // The key of record n, as many bytes as asked.
  std::string Key(int32_t tag, int32_t record, size_t bytes,
                  StatusCode* status = nullptr) {
    // Has to come first, since the key expression is evaluated over the table's current record.
    Read(record);
    uint8_t* key = nullptr;
    const StatusCode result = MdxKeyMake(table_, tag, &key);
    if (status != nullptr) *status = result;
    // MdxKeyMake clears the pointer before it does anything else, so null here means failure and
    // there is nothing to free.
    if (key == nullptr) return "";
    // The block holds at least the key length plus one byte, which is the most a caller may ask
    // for.
    std::string out(reinterpret_cast<const char*>(key), bytes);
    // The key block belongs to the caller once MdxKeyMake succeeds.
    SysFree(key);
    return out;
  }

  int count_ = 0;
};

TEST_F(IndexKeyMakeTest, KeysOfEachTypeHoldTheKeyLengthAndMore) {
  // Character keys are padded to the key length, then a zero.
  const int32_t name = TagFor("NAME", 'C', 20);
  EXPECT_EQ(Key(name, 1, 21), std::string("SMITH") + std::string(15, ' ') +
                                  std::string(1, '\0'));
  // A short expression value against a long key.
  const int32_t abc = TagFor("ABC", 'C', 12);
  EXPECT_EQ(Key(abc, 1, 13).substr(3), std::string(9, ' ') + '\0');
  const int32_t amount = TagFor("AMOUNT", 'N', 12);
  // The amount is 1234.5: four integer digits give 52 + 4 = 0x38. The temporary string lives until
  // the end of the full expression, so the pointer stays valid while Hex reads it.
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(Key(amount, 1, 12).data()), 12),
            "38 01 12 34 50 00 00 00 00 00 00 00");
  const int32_t hired = TagFor("HIRED", 'D', 8);
  const std::string date = Key(hired, 1, 9);
  EXPECT_EQ(MdxDateKeyValue(reinterpret_cast<const uint8_t*>(date.data())),
            2451210.0);  // 1999-01-31
  const std::string blank = Key(hired, 2, 8);
  EXPECT_EQ(MdxDateKeyValue(reinterpret_cast<const uint8_t*>(blank.data())),
            kMdxEmptyDate);
  // Binary values zero-filled to the key length and beyond.
  const int32_t bin6 = TagFor("BIN6", 6, 2);
  // The value fills the two key bytes; the third comes from the zero-filled growth of the block.
  EXPECT_EQ(Key(bin6, 1, 3).substr(2), std::string(1, '\0'));
  StatusCode status = kOk;
  const int32_t memo = TagFor("NOTES", 'C', 10);
  EXPECT_EQ(Key(memo, 1, 1, &status), "");
  EXPECT_EQ(status, kBadKeyExpression);
  // Starts as a non-null value that is never dereferenced, so the null check below proves that the
  // failing call cleared it.
  uint8_t* key = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(MdxKeyMake(table_, MdxTagHandle(5, MdxTagHandleIndex(name)), &key),
            kInvalidTagHandle);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(MdxKeyMake(table_, name, nullptr), kParameterNull);
}

}  // namespace
}  // namespace xdb
