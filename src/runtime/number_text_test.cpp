// Numbers as text: rounding half away from zero on the shortest decimal
// text, no negative zero, widths, and the same texts under a locale whose
// decimal mark is a comma.
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace xdb {
namespace {

std::string Fixed(double value, uint32_t decimals) {
  char text[400];
  size_t length = NumberFixedText(value, decimals, text, sizeof text);
  return std::string(text, length);
}

TEST(NumberTextTest, FixedRoundsHalfAwayFromZeroOnTheShortestText) {
  struct Case {
    double value;
    uint32_t decimals;
    const char* text;
  } cases[] = {
      {2.5, 0, "3"},          {-2.5, 0, "-3"},       {0.5, 0, "1"},
      {1.5, 0, "2"},          {0.125, 2, "0.13"},    {1.005, 2, "1.01"},
      {2.675, 2, "2.68"},     {-0.004, 2, "0.00"},   {-0.0, 0, "0"},
      {-0.5, 0, "-1"},        {-0.49, 0, "0"},       {0.0, 3, "0.000"},
      {12.5, 2, "12.50"},     {3.14159, 2, "3.14"},  {999.996, 2, "1000.00"},
      {9.995, 2, "10.00"},    {99.5, 0, "100"},      {1e20, 0, "100000000000000000000"},
      {1e-7, 2, "0.00"},      {0.05, 1, "0.1"},      {123456789.125, 2, "123456789.13"},
      {5e-324, 0, "0"},       {0.000123, 5, "0.00012"}, {7, 0, "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fixed(c.value, c.decimals), c.text)
        << c.value << " with " << c.decimals;
  }
  // The largest double has 309 integer digits.
  EXPECT_EQ(Fixed(1.7976931348623157e308, 0).size(), 309u);
  EXPECT_EQ(Fixed(-1.7976931348623157e308, 2).size(), 313u);
}

TEST(NumberTextTest, FieldsAreRightAlignedAndRefuseWhatDoesNotFit) {
  char text[16];
  EXPECT_TRUE(NumberFixedField(2.5, 0, 5, text, sizeof text));
  EXPECT_STREQ(text, "    3");
  EXPECT_TRUE(NumberFixedField(-12.345, 2, 6, text, sizeof text));
  EXPECT_STREQ(text, "-12.35");
  EXPECT_FALSE(NumberFixedField(-12.345, 2, 5, text, sizeof text));
  EXPECT_FALSE(NumberFixedField(1.0, 0, 16, text, sizeof text));  // no room
  EXPECT_FALSE(NumberFixedField(INFINITY, 0, 5, text, sizeof text));
  EXPECT_FALSE(NumberFixedField(NAN, 0, 5, text, sizeof text));
  EXPECT_EQ(NumberFixedText(1.0, 2, text, 4), 0u);  // "1.00" and its zero
  EXPECT_EQ(NumberFixedText(1.0, 2, text, 5), 4u);
}

TEST(NumberTextTest, ShortestTextAndReading) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"}, {-2.5, "-2.5"}, {1e20, "1e+20"}, {12.0, "12"},
      {0.0, "0"},   {1.005, "1.005"},
  };
  for (const Case& c : cases) {
    char text[kNumberShortestSize];
    NumberShortestText(c.value, text, sizeof text);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(NumberRead(text), c.value);
  }
  struct Read {
    const char* text;
    double value;
    size_t end;
  } reads[] = {
      {"  12.50", 12.5, 7}, {"-3", -3, 2},     {"+.5", 0.5, 3},
      {"12abc", 12, 2},     {"abc", 0, 0},     {"", 0, 0},
      {"1e400", HUGE_VAL, 5}, {"1e-400", 0, 6}, {" -  1", 0, 0},
  };
  for (const Read& r : reads) {
    const char* end = nullptr;
    EXPECT_EQ(NumberRead(r.text, &end), r.value) << r.text;
    EXPECT_EQ(static_cast<size_t>(end - r.text), r.end) << r.text;
  }
}

TEST(NumberTextTest, TheLocaleHasNoSay) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German",
                         "deu"};
  const char* chosen = nullptr;
  for (const char* name : names) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_EQ(Fixed(12.5, 2), "12.50");
  EXPECT_EQ(NumberRead("12.75"), 12.75);
  char text[kNumberShortestSize];
  NumberShortestText(0.25, text, sizeof text);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_STREQ(text, "0.25");
}

}  // namespace
}  // namespace xdb
