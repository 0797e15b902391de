// Numbers as text: the C locale's readings and writings, under any locale.
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

namespace xdb {
namespace {

TEST(NumberTextTest, ReadsAsTheCLocaleDoes) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12.50", 12.5},      {"  -0.01", -0.01},  {"+7", 7.0},
      {"\t1e3x", 1000.0},   {".5", 0.5},         {"123.45   ", 123.45},
      {"", 0.0},            {"abc", 0.0},        {"--1", 0.0},
      {"9999999.99", 9999999.99},                {"1e-400", 0.0},
      {"1.5E2", 150.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SysNumberRead(c.text), c.value) << c.text;
  }
  EXPECT_EQ(SysNumberRead(nullptr), 0.0);
  EXPECT_TRUE(std::isinf(SysNumberRead("1e400")));
  EXPECT_LT(SysNumberRead("-1e400"), 0.0);
  EXPECT_TRUE(std::isnan(SysNumberRead("nan")));
}

TEST(NumberTextTest, WritesAsTheCLocaleDoes) {
  struct Case {
    int32_t width;
    int32_t decimals;
    double value;
    const char* text;
  } cases[] = {
      {10, 2, 123.45, "    123.45"}, {0, 6, 1.5, "1.500000"},
      {8, 2, -0.005, "   -0.01"},    {3, 0, 2.5, "  2"},
      {1, 0, 12345.0, "12345"},      {0, 2, 0.125, "0.12"},
      {6, 1, -1.25, "  -1.2"},       {0, 0, 1e20, "100000000000000000000"},
  };
  for (const Case& c : cases) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    const int32_t length =
        SysNumberWrite(text, sizeof text, c.width, c.decimals, c.value);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text))) << c.text;
    EXPECT_STREQ(text, c.text);
  }
}

TEST(NumberTextTest, WritesNothingWhenTheTextDoesNotFit) {
  char text[6] = "abcde";
  EXPECT_EQ(SysNumberWrite(text, sizeof text, 0, 2, 123.45), 6);
  EXPECT_STREQ(text, "abcde");
  EXPECT_EQ(SysNumberWrite(text, sizeof text, 0, 1, 123.45), 5);
  EXPECT_STREQ(text, "123.5");
}

// A host that switches to a locale with a decimal comma changes nothing.
TEST(NumberTextTest, IgnoresTheLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252",
                         "German"};
  const char* set = nullptr;
  for (const char* name : names) {
    if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  }
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  char text[32];
  SysNumberWrite(text, sizeof text, 6, 2, 12.5);
  const double read = SysNumberRead("12.50");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_STREQ(text, " 12.50");
  EXPECT_EQ(read, 12.5);
}

}  // namespace
}  // namespace xdb
