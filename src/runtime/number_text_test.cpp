// Numbers as text: the C locale's readings, fixed-point writing rounded half
// away from zero on the shortest decimal text, shortest texts, and the same
// under a locale whose decimal mark is a comma.
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace xdb {
namespace {

// Checks number reading and writing against tables of expected results and against a second,
// slower writer. Written runs the fixed-point writer in a large buffer for the main table.
// FixedByDefinition works out the same text with strings from the shortest digits, and the largest
// random test compares the two writers. The random numbers come from fixed seeds, so a failing
// value turns up again on the next run. The last test changes the process-wide numeric locale and
// puts it back.
std::string Written(int32_t width, int32_t decimals, double value) {
  char text[1024];
  // Filled with nonzero bytes so that the length check depends on the terminator the writer puts
  // down, not on a zero that happened to be there.
  std::memset(text, 'x', sizeof text);
  const int32_t length =
      SysNumberWrite(text, sizeof text, width, decimals, value);
  EXPECT_EQ(length, static_cast<int32_t>(std::strlen(text)));
  return text;
}

TEST(NumberTextTest, ReadsAsTheCLocaleDoes) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12.50", 12.5},      {"  -0.01", -0.01},  {"+7", 7.0},
      {"\t1e3x", 1000.0},   {".5", 0.5},         {"123.45   ", 123.45},
      {"", 0.0},            {"abc", 0.0},        {"--1", 0.0},
      {"9999999.99", 9999999.99},                {"1e-400", 0.0},
      {"1.5E2", 150.0},     {"12abc", 12.0},     {" -  1", 0.0},
  };
  // Reading stops at the first character that does not fit, so 12abc gives 12; a second sign, or a
  // space after the sign, leaves no number and gives 0.
  for (const Case& c : cases) {
    EXPECT_EQ(SysNumberRead(c.text), c.value) << c.text;
  }
  EXPECT_EQ(SysNumberRead(nullptr), 0.0);
  EXPECT_TRUE(std::isinf(SysNumberRead("1e400")));
  EXPECT_LT(SysNumberRead("-1e400"), 0.0);
  EXPECT_TRUE(std::isnan(SysNumberRead("nan")));
}

TEST(NumberTextTest, WritesRoundedHalfAwayFromZeroOnTheShortestText) {
  struct Case {
    int32_t width;
    int32_t decimals;
    double value;
    const char* text;
  } cases[] = {
      {10, 2, 123.45, "    123.45"}, {0, 6, 1.5, "1.500000"},
      {8, 2, -0.005, "   -0.01"},    {3, 0, 2.5, "  3"},
      {5, 0, -2.5, "   -3"},         {0, 0, 0.5, "1"},
      {0, 0, 1.5, "2"},              {1, 0, 12345.0, "12345"},
      {0, 2, 0.125, "0.13"},         {0, 2, 1.005, "1.01"},
      {0, 2, 2.675, "2.68"},         {6, 1, -1.25, "  -1.3"},
      {0, 2, -0.004, "0.00"},        {0, 0, -0.0, "0"},
      {0, 0, -0.49, "0"},            {0, 3, 0.0, "0.000"},
      {0, 2, 3.14159, "3.14"},       {0, 2, 999.996, "1000.00"},
      {0, 2, 9.995, "10.00"},        {0, 0, 99.5, "100"},
      {0, 0, 1e20, "100000000000000000000"},
      {0, 2, 1e-7, "0.00"},          {0, 1, 0.05, "0.1"},
      {0, 2, 123456789.125, "123456789.13"},
      {0, 0, 5e-324, "0"},           {0, 5, 0.000123, "0.00012"},
      {4, 0, INFINITY, " inf"},      {0, 0, -INFINITY, "-inf"},
      {0, 2, NAN, "nan"},
  };
  // 1.005 is stored slightly below that value, but its shortest digits are 1005: two decimals keep
  // 100, the dropped 5 raises it to 101, and the text is 1.01. In 999.996 the carry runs through
  // 99999 and adds a digit, giving 1000.00.
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.width, c.decimals, c.value), c.text)
        << c.value << " " << c.width << "." << c.decimals;
  }
  // The largest double has 309 integer digits.
  EXPECT_EQ(Written(0, 0, 1.7976931348623157e308).size(), 309u);
  // 313 is the sign, 309 integer digits, the point and two decimals.
  EXPECT_EQ(Written(0, 2, -1.7976931348623157e308).size(), 313u);
}

TEST(NumberTextTest, WritesNothingWhenTheTextDoesNotFit) {
  char text[6] = "abcde";
  // The text needs six characters plus a terminator and the buffer has six, so nothing is written;
  // one decimal gives five characters, which just fit.
  EXPECT_EQ(SysNumberWrite(text, sizeof text, 0, 2, 123.45), 6);
  EXPECT_STREQ(text, "abcde");
  EXPECT_EQ(SysNumberWrite(text, sizeof text, 0, 1, 123.45), 5);
  EXPECT_STREQ(text, "123.5");
  EXPECT_EQ(SysNumberWrite(text, sizeof text, 0, 401, 1.0), -1);
}

// A text said to be exact reads back as the value; one that rounded digits
// away is not said to be.
TEST(NumberTextTest, ExactTextsReadBackAsTheirValue) {
  struct Case {
    double value;
    int32_t decimals;
    bool exact;
  } cases[] = {
      {12.5, 2, true},    {-12.5, 2, true},  {0.0, 2, true},
      {-0.0, 0, true},    {1e22, 0, true},   {123.45, 2, true},
      {0.1, 1, true},     {3.14159, 2, false}, {0.125, 2, false},
      {1.005, 2, false},  {1e-300, 2, false}, {2.5, 0, false},
  };
  for (const Case& c : cases) {
    char text[512];
    bool exact = !c.exact;
    ASSERT_GE(SysNumberWrite(text, sizeof text, 0, c.decimals, c.value, &exact),
              0);
    EXPECT_EQ(exact, c.exact) << c.value << " " << c.decimals;
  }
  // Values with two to six places, as amounts are: every exact text reads
  // back as the very value.
  uint64_t state = 0x2545F4914F6CDD1DULL;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const int32_t places = 2 + static_cast<int32_t>(state % 5);
    // The whole number lies between -100000000 and 100000000 and is divided by ten to the power
    // places, places - 1 or places - 2, so the amount never has more than places decimals.
    const double value =
        static_cast<double>(static_cast<int64_t>(state >> 20) % 200000001 -
                            100000000) /
        std::pow(10.0, places - static_cast<int32_t>(state >> 60) % 3);
    for (int32_t decimals : {places - 1, places, places + 2}) {
      char text[512];
      bool exact = false;
      ASSERT_GE(SysNumberWrite(text, sizeof text, 0, decimals, value, &exact), 0);
      if (exact) {
        EXPECT_EQ(SysNumberRead(text), value) << text;
      }
    }
  }
}

// The fixed text by its definition: the shortest decimal text of the value,
// rounded half away from zero to decimals places.
std::string FixedByDefinition(double value, int32_t decimals) {
  char shortest[kNumberShortestSize];
  const std::to_chars_result written =
      std::to_chars(shortest, shortest + sizeof shortest, std::fabs(value),
                    std::chars_format::scientific);
  const size_t length = static_cast<size_t>(written.ptr - shortest);
  std::string digits;
  int point = 0;  // the value is 0.digits x 10^point
  bool seen_point = false;
  size_t i = 0;
  // Each digit before the point moves point up by one; the exponent is added after the loop.
  // 123.45 is written 1.2345e+02, so digits becomes 12345 and point 1 + 2 = 3.
  for (; i < length && shortest[i] != 'e'; ++i) {
    if (shortest[i] == '.') {
      seen_point = true;
    } else {
      digits += shortest[i];
      if (!seen_point) ++point;
    }
  }
  if (i < length) point += std::atoi(std::string(shortest + i + 1, shortest + length).c_str());
  while (!digits.empty() && digits[0] == '0') digits.erase(0, 1), --point;
  // Digits before the rounding place, then one up when the next is 5 or more.
  const int kept = point + decimals;
  std::string places;
  for (int k = 0; k < kept; ++k) {
    places += k < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(k)] : '0';
  }
  // A kept of 0 still rounds: 0.005 with two decimals has point -2 and keeps no digit, but its 5
  // makes places 1, later padded to 001. With a negative kept the first digit lies too far right
  // to round up, and the result is zero.
  if (kept >= 0 && kept < static_cast<int>(digits.size()) &&
      digits[static_cast<size_t>(kept)] >= '5') {
    int k = static_cast<int>(places.size()) - 1;
    while (k >= 0 && places[static_cast<size_t>(k)] == '9') places[static_cast<size_t>(k--)] = '0';
    if (k >= 0) {
      ++places[static_cast<size_t>(k)];
    } else {
      places.insert(0, "1");
    }
  }
  while (places.size() < static_cast<size_t>(decimals) + 1) places.insert(0, "0");
  const bool zero = places.find_first_not_of('0') == std::string::npos;
  std::string text = std::signbit(value) && !zero ? "-" : "";
  text += places.substr(0, places.size() - static_cast<size_t>(decimals));
  if (decimals > 0) text += "." + places.substr(places.size() - static_cast<size_t>(decimals));
  return text;
}

// Amounts (whole numbers of places), their neighbours one step away, halves,
// and values of every size: the writer agrees with the definition.
TEST(NumberTextTest, FixedTextsFollowTheirDefinition) {
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  // The shifts and xors can be undone, so a state that starts nonzero never sinks to zero, where
  // it would stay.
  auto next = [&state]() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    const uint64_t r = next();
    // Runs from 0 to 17; above 15 PlainFixedText declines, so FixedText is compared as well.
    const int32_t decimals = static_cast<int32_t>(r % 18);
    double value = 0;
    switch ((r >> 8) % 4) {
      case 0: {  // a whole number of places
        const double places = static_cast<double>(next() % 10000000000000000ULL);
        value = places / std::pow(10.0, static_cast<double>((r >> 16) % 17));
        break;
      }
      case 1: {  // a step away from one
        const double places = static_cast<double>(next() % 100000000000ULL);
        value = places / std::pow(10.0, static_cast<double>((r >> 16) % 12));
        // The neighbour can round to the same whole number of places as the amount; only dividing
        // back shows that it is a different double, whose own digits have to be written.
        value = std::nextafter(value, (r >> 20) % 2 ? 1e300 : -1e300);
        break;
      }
      case 2: {  // a half place
        // The dropped part is one half in decimal: 12.5 places with two decimals is 0.125 and must
        // give 0.13.
        const double places = static_cast<double>(next() % 100000000ULL) + 0.5;
        value = places / std::pow(10.0, static_cast<double>(decimals));
        break;
      }
      default: {  // any size
        uint64_t bits = next();
        std::memcpy(&value, &bits, sizeof value);
        // The definition reads digits and an exponent, which infinities and NaN do not have.
        if (!std::isfinite(value)) value = 1.0;
        break;
      }
    }
    if ((r >> 30) % 2) value = -value;
    char text[1024];
    ASSERT_GE(SysNumberWrite(text, sizeof text, 0, decimals, value), 0);
    ASSERT_EQ(text, FixedByDefinition(value, decimals))
        << value << " with " << decimals << " places";
  }
}

TEST(NumberTextTest, ShortestTexts) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"}, {-2.5, "-2.5"}, {1e20, "1e+20"},
      {12.0, "12"}, {0.0, "0"},     {1.005, "1.005"},
  };
  for (const Case& c : cases) {
    char text[kNumberShortestSize];
    ASSERT_GT(SysNumberShortest(c.value, text, sizeof text), 0u);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(SysNumberRead(text), c.value);
  }
  char text[kNumberShortestSize];
  EXPECT_EQ(SysNumberShortest(NAN, text, sizeof text), 0u);
}

// A host that switches to a locale with a decimal comma changes nothing.
TEST(NumberTextTest, IgnoresTheLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252",
                         "German"};
  const char* set = nullptr;
  for (const char* name : names) {
    // A name the system does not know gives null and leaves the locale unchanged, so the first
    // known one is used.
    if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  }
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  char text[32];
  SysNumberWrite(text, sizeof text, 6, 2, 12.5);
  const double read = SysNumberRead("12.50");
  char shortest[kNumberShortestSize];
  SysNumberShortest(0.25, shortest, sizeof shortest);
  // The conversions above ran under the comma locale; it is put back before the checks because
  // setlocale affects the whole process, and later tests share it.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_STREQ(text, " 12.50");
  EXPECT_EQ(read, 12.5);
  EXPECT_STREQ(shortest, "0.25");
}

}  // namespace
}  // namespace xdb
