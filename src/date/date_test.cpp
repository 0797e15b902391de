// Tests of the date formats, the leap-year rule and the day numbers.
#include "date/date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/sys.h"

namespace xdb {
namespace {

// One row of the reading test. On a refusal the three numbers are not ignored: they pin how far
// the reading got, for example 1999, 13, 1 for "13/01/99" in format 2, but 0, 0, 0 for a text
// refused before its numbers were taken.
struct ParseCase {
  int32_t format;
  const char* text;
  // Compared twice, with the value returned and with the last status that the runtime keeps.
  StatusCode status;
  int32_t year, month, day;  // what the outputs hold afterwards
};

TEST(DateParseTest, ReadsEveryFormat) {
  // Rows worth tracing: "1999AB31" yields month 0, because letters give no number, and day 31 is
  // still read after it. Day 366 of 1999 runs one day past December and so shows as month 13, day
  // 1, while day 000 stays in January as day 0. A text of the wrong length leaves three zeros even
  // when its parts look like a date, as "12/31/1999" does in format 2.
  const ParseCase cases[] = {
      // The stored form: exactly eight characters, no century rule.
      {15, "19991231", kOk, 1999, 12, 31},
      {15, "20000229", kOk, 2000, 2, 29},
      {15, "00991231", kOk, 99, 12, 31},
      {15, "19990229", kInvalidDate, 1999, 2, 29},
      {15, "1999123", kInvalidDate, 0, 0, 0},
      {15, "199912311", kInvalidDate, 0, 0, 0},
      {15, " 1991231", kOk, 199, 12, 31},  // leading blanks count in length
      {15, "  ", kFileEmpty, 0, 0, 0},
      {15, "", kFileEmpty, 0, 0, 0},
      {15, "1999AB31", kInvalidDate, 1999, 0, 31},
      // Two-digit years fall in 1900-1999; "\" counts as "/" for 2, 3, 19.
      {2, "12/31/99", kOk, 1999, 12, 31},
      {2, "1/2/99", kOk, 1999, 1, 2},
      {2, "12/31/05", kOk, 1905, 12, 31},
      {2, "12\\31\\99", kOk, 1999, 12, 31},
      {2, "12/31/1999", kInvalidDate, 0, 0, 0},  // 10 characters
      {2, "1/2/9", kInvalidDate, 0, 0, 0},       // 5 characters
      {2, "  /  /  ", kFileEmpty, 0, 0, 0},
      {2, "1 /2/ 99", kOk, 1999, 1, 2},  // blanks are dropped
      {2, "12-31-99", kInvalidDate, 0, 0, 0},
      {2, "1231/99", kInvalidDate, 0, 0, 0},
      {2, "13/01/99", kInvalidDate, 1999, 13, 1},
      {3, "12/31/1999", kOk, 1999, 12, 31},
      {3, "12/31/0099", kOk, 99, 12, 31},
      {3, "12\\31\\1999", kOk, 1999, 12, 31},
      {3, "1/2/1999", kOk, 1999, 1, 2},
      {3, "1/2/199", kInvalidDate, 0, 0, 0},  // 7 characters
      {3, "  /  /    ", kFileEmpty, 0, 0, 0},
      {4, "99.12.31", kOk, 1999, 12, 31},
      {4, "  .  .  ", kFileEmpty, 0, 0, 0},
      {5, "1999.12.31", kOk, 1999, 12, 31},
      {6, "31.12.99", kOk, 1999, 12, 31},
      {7, "31.12.1999", kOk, 1999, 12, 31},
      {7, "31/12/1999", kInvalidDate, 0, 0, 0},
      {8, "31/12/99", kOk, 1999, 12, 31},
      {8, "31\\12\\99", kInvalidDate, 0, 0, 0},
      {9, "31/12/1999", kOk, 1999, 12, 31},
      {10, "31/12/99", kOk, 1999, 12, 31},
      {11, "31/12/1999", kOk, 1999, 12, 31},
      {12, "31-12-99", kOk, 1999, 12, 31},
      {12, "  -  -  ", kFileEmpty, 0, 0, 0},
      {13, "31-12-1999", kOk, 1999, 12, 31},
      {13, "31-12-19999", kInvalidDate, 0, 0, 0},
      {16, "311299", kOk, 1999, 12, 31},
      {16, "31129", kInvalidDate, 0, 0, 0},
      // Day of the year, with this year's February.
      {19, "2000/060", kOk, 2000, 2, 29},
      {19, "1999/060", kOk, 1999, 3, 1},
      {19, "1999/365", kOk, 1999, 12, 31},
      {19, "1999/366", kInvalidDate, 1999, 13, 1},
      {19, "1999\\001", kOk, 1999, 1, 1},
      {19, "1999/000", kInvalidDate, 1999, 1, 0},
      {19, "    /   ", kFileEmpty, 0, 0, 0},
      {19, "1999/01", kInvalidDate, 0, 0, 0},
      {19, "19990001", kInvalidDate, 0, 0, 0},
      // Formats that no conversion supports.
      {1, "19991231", kInvalidCommand, 0, 0, 0},
      {14, "19991231", kInvalidCommand, 0, 0, 0},
      {17, "19991231", kInvalidCommand, 0, 0, 0},
      {18, "19991231", kInvalidCommand, 0, 0, 0},
      {20, "19991231", kInvalidCommand, 0, 0, 0},
      {0, "19991231", kInvalidCommand, 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    // No row expects -1, so a 0 found afterwards was written by DateParse, also for unsupported
    // formats and for texts of the wrong length.
    int32_t y = -1, m = -1, d = -1;
    // A status that no row expects. Without it, a kOk left by the row before could pass for one
    // that DateParse set itself.
    SysStatusSet(kInvalidHandle);
    StatusCode status = DateParse(&y, &m, &d, c.text, c.format);
    // Names the row in the failures below. The concatenation needs a text that is not null, which
    // is why null pointers have a test of their own.
    SCOPED_TRACE(std::to_string(c.format) + " '" + c.text + "'");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(SysStatusGet(), c.status);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

// Each text is as long as a real date can be in its format ("99999/99" has the eight characters of
// "1999/365"), so its length alone does not give it away. The numbers themselves are too large,
// negative or absent. Only the status is checked, not what the outputs hold.
TEST(DateParseTest, HugeNumbersAreInvalidDates) {
  int32_t y, m, d;
  EXPECT_EQ(DateParse(&y, &m, &d, "99999/99", 19), kInvalidDate);
  EXPECT_EQ(DateParse(&y, &m, &d, "1/1/999999", 3), kInvalidDate);
  EXPECT_EQ(DateParse(&y, &m, &d, "/9999999", 19), kInvalidDate);
  EXPECT_EQ(DateParse(&y, &m, &d, "-1/1/2000", 3), kInvalidDate);
  EXPECT_EQ(DateParse(&y, &m, &d, "2000/-99", 19), kInvalidDate);
}

// A stored date read straight from a record: for eight digits the outcome,
// the date and February of the month lengths are DateParse's in the stored
// format; anything else is left to DateParse.
TEST(DateStoredReadTest, AgreesWithDateParse) {
  // DateStoredRead gets no length and reads eight bytes, so a text added here must have at least
  // eight. These have a letter O, a blank or a minus sign where a digit belongs, or a month or day
  // out of range.
  std::vector<std::string> texts = {"19990131", "19990230", "2000O101",
                                    "1999 131", "00000101", "99991231",
                                    "19991301", "19990100", "-9990101"};
  // The years cover both ends of the range and each branch of the leap rule: 4 and 2024 by four,
  // 100 and 1900 refused as centuries, 1600 and 2000 accepted by 400. Months 0 and 13 and days 0
  // and 32 lie just outside what can be valid.
  for (int year : {0, 4, 100, 1582, 1600, 1900, 1999, 2000, 2024, 9999}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day : {0, 1, 28, 29, 30, 31, 32}) {
        // Eight digits and the zero byte need 9 bytes; no year in the list has more than four
        // digits, so nothing is cut off.
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
        texts.push_back(text);
      }
    }
  }
  // Every byte in every place of a date.
  for (const char* date : {"19991231", "20000229"}) {
    for (size_t place = 0; place < 8; ++place) {
      // Byte 0 is included: the string keeps its eight bytes for DateStoredRead, while DateParse
      // sees the text end at that place through c_str().
      for (int byte = 0; byte < 256; ++byte) {
        std::string text = date;
        text[place] = static_cast<char>(byte);
        texts.push_back(text);
      }
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    int32_t year = 0, month = 0, day = 0;
    int32_t parsed_year = 0, parsed_month = 0, parsed_day = 0;
    // Leaves February at 28 before each of the two readers, so that 29 days afterwards can only
    // come from the reader's own leap-year test.
    DateIsLeapYear(1);
    const bool valid = DateStoredRead(
        reinterpret_cast<const uint8_t*>(text.data()), &year, &month, &day);
    // Has to be fetched before the next leap-year test and DateParse, which rewrite the same month
    // lengths.
    const int32_t february = DateMonthLength(2);
    DateIsLeapYear(1);
    const StatusCode status = DateParse(&parsed_year, &parsed_month,
                                        &parsed_day, text.c_str(), 15);
    // DateParse accepts some texts with blanks, such as " 1991231" as the year 199, but
    // DateStoredRead must refuse them. Its expected answer is therefore true only when all eight
    // bytes are digits and DateParse succeeds.
    const bool digits =
        text.find_first_not_of("0123456789") == std::string::npos;
    EXPECT_EQ(valid, digits && status == kOk);
    // Only a valid date promises outputs and a February that agree with DateParse, so refused
    // texts end here.
    if (!valid) continue;
    EXPECT_EQ(february, DateMonthLength(2));
    // Such a day is one that the day numbers know.
    EXPECT_EQ(DateJulianDayNumber(static_cast<int16_t>(year),
                                  static_cast<uint16_t>(month),
                                  static_cast<uint16_t>(day)),
              DateJulianDay(static_cast<int16_t>(year),
                            static_cast<uint16_t>(month),
                            static_cast<uint16_t>(day)));
    EXPECT_EQ(year, parsed_year);
    EXPECT_EQ(month, parsed_month);
    EXPECT_EQ(day, parsed_day);
  }
}

// Each call has a single null and is otherwise valid, so nothing but that pointer can cause the
// refusal.
TEST(DateParseTest, NullPointersAreRefused) {
  int32_t y, m, d;
  EXPECT_EQ(DateParse(nullptr, &m, &d, "19991231", 15), kParameterNull);
  EXPECT_EQ(DateParse(&y, nullptr, &d, "19991231", 15), kParameterNull);
  EXPECT_EQ(DateParse(&y, &m, nullptr, "19991231", 15), kParameterNull);
  EXPECT_EQ(DateParse(&y, &m, &d, nullptr, 15), kParameterNull);
}

// One row of the writing test: a date and format going in, the status and text coming out.
struct FormatCase {
  int32_t format;
  int32_t year, month, day;
  StatusCode status;
  const char* text;  // expected output; null: the area stays untouched
};

TEST(DateFormatTest, WritesEveryFormat) {
  const FormatCase cases[] = {
      {2, 1999, 1, 5, kOk, "01/05/99"},
      {3, 1999, 1, 5, kOk, "01/05/1999"},
      {4, 1999, 1, 5, kOk, "99.01.05"},
      {5, 1999, 1, 5, kOk, "1999.01.05"},
      {6, 1999, 1, 5, kOk, "05.01.99"},
      {7, 1999, 1, 5, kOk, "05.01.1999"},
      {8, 1999, 1, 5, kOk, "05/01/99"},
      {9, 1999, 1, 5, kOk, "05/01/1999"},
      {10, 1999, 1, 5, kOk, "05/01/99"},
      {11, 1999, 1, 5, kOk, "05/01/1999"},
      {12, 1999, 1, 5, kOk, "05-01-99"},
      {13, 1999, 1, 5, kOk, "05-01-1999"},
      {15, 1999, 1, 5, kOk, "19990105"},
      {16, 1999, 1, 5, kOk, "050199"},
      {19, 1999, 1, 5, kOk, "1999/005"},
      {19, 2000, 12, 31, kOk, "2000/366"},
      {19, 1999, 12, 31, kOk, "1999/365"},
      {15, 0, 1, 1, kOk, "00000101"},
      {3, 9999, 12, 31, kOk, "12/31/9999"},
      {2, 2005, 3, 4, kOk, "03/04/05"},
      {1, 1999, 1, 5, kInvalidCommand, nullptr},
      {14, 1999, 1, 5, kInvalidCommand, nullptr},
      {17, 1999, 1, 5, kInvalidCommand, nullptr},
      {18, 1999, 1, 5, kInvalidCommand, nullptr},
      {20, 1999, 1, 5, kInvalidCommand, nullptr},
      {15, 2001, 2, 29, kInvalidDate, nullptr},
      {15, 10000, 1, 1, kInvalidDate, nullptr},
      {15, -1, 1, 1, kInvalidDate, nullptr},
      {15, 1999, 0, 1, kInvalidDate, nullptr},
      {15, 1999, 13, 1, kInvalidDate, nullptr},
      {15, 1999, 4, 31, kInvalidDate, nullptr},
      {15, 1999, 4, 0, kInvalidDate, nullptr},
      {14, 2001, 2, 29, kInvalidDate, nullptr},  // the date is checked first
  };
  for (const FormatCase& c : cases) {
    // Four bytes more than a caller must supply. The longest text fills indexes 0 to 9 and its
    // zero byte index 10, so index 11 is the first that must keep its '#'.
    char out[kDateTextSize + 4];
    std::memset(out, '#', sizeof out);
    StatusCode status = DateFormat(out, c.format, c.year, c.month, c.day);
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.year) + "-" +
                 std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(SysStatusGet(), c.status);
    if (c.text != nullptr) {
      EXPECT_STREQ(out, c.text);
    } else {
      // The first byte is enough to show a write, since any text or even an empty string would
      // replace it.
      EXPECT_EQ(out[0], '#');
    }
    EXPECT_EQ(out[kDateTextSize], '#');  // never past the text area
  }
  EXPECT_EQ(DateFormat(nullptr, 15, 1999, 1, 5), kParameterNull);
}

TEST(DateFormatTest, EverySupportedFormatReadsBackWhatItWrites) {
  // All years lie in 1900 to 1999 because the formats with two-digit years read back into that
  // century: 2005 would be written as "05" and return as 1905. The leap day and 31 December also
  // exercise the day count of format 19.
  const int32_t dates[][3] = {{1999, 1, 5},
                              {1900, 2, 28},
                              {1996, 2, 29},
                              {1999, 12, 31},
                              {1950, 7, 14}};
  for (int32_t format = kDateFormatFirst; format <= kDateFormatLast; ++format) {
    const DateFormatInfo* info = DateFormatInfoOf(format);
    ASSERT_NE(info, nullptr);
    // The unsupported formats have no blank picture either; its null pointer would give
    // kParameterNull further down instead of kFileEmpty.
    if (info->order == kDateOrderNone) continue;
    for (const auto& date : dates) {
      char text[kDateTextSize];
      ASSERT_EQ(DateFormat(text, format, date[0], date[1], date[2]), kOk);
      int32_t y, m, d;
      EXPECT_EQ(DateParse(&y, &m, &d, text, format), kOk) << text;
      EXPECT_EQ(y, date[0]) << format << " " << text;
      EXPECT_EQ(m, date[1]) << format << " " << text;
      EXPECT_EQ(d, date[2]) << format << " " << text;
      // The blank picture of a format is an empty date in it.
      EXPECT_EQ(DateParse(&y, &m, &d, info->blank_picture, format), kFileEmpty)
          << format;
    }
  }
}

// Input and output may share one array, because the date passes through three numbers between
// reading and writing. The failures then strike at different steps, and the output must survive
// each of them.
TEST(DateConvertTest, RewritesInPlaceAndKeepsTheAreaOnFailure) {
  char text[kDateTextSize] = "12/31/99";
  EXPECT_EQ(DateConvert(text, 15, text, 2), kOk);
  EXPECT_STREQ(text, "19991231");
  EXPECT_EQ(DateConvert(text, 19, text, 15), kOk);
  EXPECT_STREQ(text, "1999/365");

  char out[kDateTextSize] = "keep";
  EXPECT_EQ(DateConvert(out, 15, "13/31/99", 2), kInvalidDate);
  EXPECT_STREQ(out, "keep");
  // Here the reading succeeds and it is the writing step that refuses format 14.
  EXPECT_EQ(DateConvert(out, 14, "12/31/99", 2), kInvalidCommand);
  EXPECT_STREQ(out, "keep");
  // An empty date reaches the writing step as month 0.
  EXPECT_EQ(DateConvert(out, 15, "  /  /  ", 2), kInvalidDate);
  EXPECT_STREQ(out, "keep");
}

TEST(DateFormatTableTest, NamesAndBlankPictures) {
  EXPECT_STREQ(DateFormatInfoOf(2)->name, "Gregorian (mm/dd/yy)");
  EXPECT_STREQ(DateFormatInfoOf(5)->name, "ENSI (yyyy.mm.dd)");
  EXPECT_STREQ(DateFormatInfoOf(13)->name, "Italian (dd-mm-yyyy)");
  EXPECT_STREQ(DateFormatInfoOf(15)->name, "dBASE (yyyymmdd)");
  EXPECT_STREQ(DateFormatInfoOf(19)->name, "Julian (yyyy/ddd)");
  // These indexes have a row with an empty name and no picture, unlike 0 and 20 below, which have
  // no row at all.
  for (int32_t format : {1, 14, 17, 18}) {
    EXPECT_STREQ(DateFormatInfoOf(format)->name, "") << format;
    EXPECT_EQ(DateFormatInfoOf(format)->blank_picture, nullptr) << format;
  }
  EXPECT_EQ(DateFormatInfoOf(0), nullptr);
  EXPECT_EQ(DateFormatInfoOf(20), nullptr);
  EXPECT_STREQ(DateFormatInfoOf(3)->blank_picture, "  /  /    ");
  EXPECT_STREQ(DateFormatInfoOf(5)->blank_picture, "    .  .  ");
  EXPECT_STREQ(DateFormatInfoOf(7)->blank_picture, "  .  .    ");
  EXPECT_STREQ(DateFormatInfoOf(15)->blank_picture, "        ");
  EXPECT_STREQ(DateFormatInfoOf(16)->blank_picture, "      ");
  EXPECT_STREQ(DateFormatInfoOf(19)->blank_picture, "    /   ");
}

TEST(DateSetFormatTest, AcceptsOneToNineteenOnly) {
  // The current format is shared with the rest of the process, so it is put back at the end. The
  // checks between are of the kind that continue after a failure, so the restoring call is still
  // reached.
  const int32_t saved = SysDateFormatGet();
  EXPECT_EQ(DateSetFormat(15), kOk);
  EXPECT_EQ(SysDateFormatGet(), 15);
  for (int32_t bad : {0, 20, -1}) {
    EXPECT_EQ(DateSetFormat(bad), kInvalidCommand);
    EXPECT_EQ(SysStatusGet(), kInvalidCommand);
    EXPECT_EQ(SysDateFormatGet(), 15);
  }
  EXPECT_EQ(DateSetFormat(1), kOk);  // accepted, though nothing converts
  EXPECT_EQ(SysDateFormatGet(), 1);
  EXPECT_EQ(DateSetFormat(19), kOk);
  SysDateFormatSet(saved);
}

TEST(DateLeapYearTest, RuleAndFebruaryOfTheMonthLengths) {
  // The negative years depend on remainders truncated toward zero: -4 leaves 0 when divided by 4
  // and is a leap year, while -100 leaves 0 by 100 but -100 by 400 and is not.
  const struct {
    int32_t year;
    int32_t leap;
  } cases[] = {{1996, 1}, {1999, 0}, {1900, 0}, {2000, 1}, {2100, 0},
               {2400, 1}, {0, 1},    {-4, 1},   {-1, 0},   {-100, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(DateIsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DateMonthLength(2), c.leap ? 29 : 28) << c.year;
  }
  // The table keeps the last test's February; the other months never move.
  DateIsLeapYear(2000);
  EXPECT_EQ(DateMonthLength(2), 29);
  // February is 29 here because the year 2000 was tested just before.
  const int32_t lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int32_t m = 1; m <= 12; ++m)
    EXPECT_EQ(DateMonthLength(m), lengths[m - 1]);
  EXPECT_EQ(DateMonthLength(0), 0);
  EXPECT_EQ(DateMonthLength(13), 0);
  // Every check tests its own year first, whatever February was left.
  int32_t y, m, d;
  // The February left behind is the wrong one for the date that follows: 29 days before a date in
  // 1999, then 28 before one in 2000. A reader that relied on it would give the opposite answer
  // both times.
  DateIsLeapYear(2000);
  EXPECT_EQ(DateParse(&y, &m, &d, "19990229", 15), kInvalidDate);
  DateIsLeapYear(1999);
  EXPECT_EQ(DateParse(&y, &m, &d, "20000229", 15), kOk);
  EXPECT_EQ(DateMonthLength(2), 29);
  char text[kDateTextSize];
  // With the 28 days left by 1999, 1 March would come out as day 060; with February of 2000 it is
  // 31 + 29 + 1 = 61.
  DateIsLeapYear(1999);
  EXPECT_EQ(DateFormat(text, 19, 2000, 3, 1), kOk);
  EXPECT_STREQ(text, "2000/061");
  // Writing tests its year first, even a year it then refuses.
  for (int32_t year : {10000, -4}) {
    // Sets February to 28. Both 10000 and -4 are leap years, so the 29 found after the refusal
    // shows that the year was tested before it was turned down.
    DateIsLeapYear(1999);
    EXPECT_EQ(DateFormat(text, 15, year, 1, 1), kInvalidDate) << year;
    EXPECT_EQ(DateMonthLength(2), 29) << year;
  }
}

TEST(DateJulianDayTest, KnownDays) {
  // The first valid day has number 0, so -1 cannot be mistaken for a date. 29 February is accepted
  // in 1500 and refused in 1900 because the leap rule changes with 1582.
  const struct {
    int16_t year;
    uint16_t month, day;
    int32_t number;
  } cases[] = {
      {2000, 1, 1, 2451544},
      {1970, 1, 1, 2440587},
      {1899, 12, 31, 2415019},
      {1, 1, 1, 1721423},
      {2000, 2, 29, 2451603},
      {2000, 3, 1, 2451604},
      {1999, 12, 31, 2451543},
      {1858, 11, 17, 2400000},
      // The calendar reform: 4 October 1582 is followed by 15 October; the
      // days between are not refused and count in the old reckoning.
      {1582, 10, 4, 2299159},
      {1582, 10, 15, 2299160},
      {1582, 10, 5, 2299160},
      {1500, 2, 29, 2268991},  // the old leap rule before 1582
      {-4713, 1, 1, 0},
      // Impossible dates.
      {1900, 2, 29, -1},
      {1999, 2, 29, -1},
      {1999, 13, 1, -1},
      {1999, 0, 1, -1},
      {1999, 1, 0, -1},
      {1999, 4, 31, -1},
      {-4714, 12, 31, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateJulianDay(c.year, c.month, c.day), c.number)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DateJulianDayTest, ConsecutiveDaysHaveConsecutiveNumbers) {
  // Walking every day of 1583 to 2100 through the format table's own months
  // must never skip or repeat a number.
  int32_t expected = DateJulianDay(1583, 1, 1);
  for (int16_t year = 1583; year <= 2100; ++year) {
    // Must come before the month lengths are fetched, as they keep February of the last year
    // tested. DateJulianDay does not disturb them during the walk.
    DateIsLeapYear(year);
    for (uint16_t month = 1; month <= 12; ++month) {
      const int32_t length = DateMonthLength(month);
      for (uint16_t day = 1; day <= length; ++day) {
        // Stops at the first mismatch: after a skipped or repeated number, the count would be off
        // for the days that follow as well.
        ASSERT_EQ(DateJulianDay(year, month, day), expected++)
            << year << "-" << month << "-" << day;
      }
    }
  }
}

TEST(DateJulianDayTest, ADayNumberNamesTheDateItWasMadeOf) {
  // One date of every month from 0001 to 9999 (Julian leap years before
  // 1582, as the numbers count), the days of the reform left out: they share
  // the numbers of 15 to 24 October.
  int32_t year = 0, month = 0, day = 0;
  for (int16_t y = 1; y <= 9999; ++y) {
    // The day starts between 1 and 31 and varies with year and month, then steps down until the
    // month has it. For February of year 4, (28 + 2) % 31 is 30, which gives day 31; it drops to
    // 29, the last day of that leap month.
    for (uint16_t m = 1; m <= 12; ++m) {
      // The day of a month that the numbers count (28 is in every month).
      uint16_t d = static_cast<uint16_t>(1 + (y * 7 + m) % 31);
      while (DateJulianDay(y, m, d) < 0) --d;
      if (y == 1582 && m == 10 && d >= 5 && d <= 14) continue;
      ASSERT_TRUE(DateOfJulianDayNumber(DateJulianDay(y, m, d), &year, &month, &day))
          << y << "-" << m << "-" << d;
      // Packing the date as YYYYMMDD compares all three parts at once; the largest value,
      // 99991231, fits easily in 32 bits.
      ASSERT_EQ(year * 10000 + month * 100 + day, y * 10000 + m * 100 + d);
    }
  }
  // The first and last numbers that name a date stand here beside their refused neighbours,
  // 1721422 and 5373484. The date 10101 is 0001-01-01 without its leading zeros.
  const struct {
    int32_t number;
    int32_t date;  // YYYYMMDD, 0 for none
  } cases[] = {{1721423, 10101},    {1721422, 0},        {2299159, 15821004},
               {2299160, 15821015}, {2268991, 15000229}, {5373483, 99991231},
               {5373484, 0},        {-1, 0}};
  for (const auto& c : cases) {
    const bool named = DateOfJulianDayNumber(c.number, &year, &month, &day);
    // A refused number counts as 0, because the three variables may still hold the date of an
    // earlier row.
    EXPECT_EQ(named ? year * 10000 + month * 100 + day : 0, c.date) << c.number;
  }
}

TEST(DateJulianDayTest, NumbersFollowOneAnotherDayByDay) {
  // Every day from the calendar reform to 9999-12-31 is the day before's
  // number plus one, from 1582-10-15 (2299160) on; and a day past its
  // month's end is the number of the days after the month's last.
  constexpr uint16_t kLengths[13] = {0,  31, 28, 31, 30, 31, 30,
                                     31, 31, 30, 31, 30, 31};
  // The number of 4 October 1582. The walk starts at 15 October, which must be the very next
  // number although the calendar jumps.
  int32_t previous = 2299159;
  for (int16_t y = 1582; y <= 9999; ++y) {
    // Worked out here and not taken from DateIsLeapYear, so the walk checks the numbers without
    // leaning on the engine's month lengths.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (uint16_t m = y == 1582 ? 10 : 1; m <= 12; ++m) {
      const uint16_t last = m == 2 && leap ? 29 : kLengths[m];
      for (uint16_t d = y == 1582 && m == 10 ? 15 : 1; d <= last; ++d) {
        const int32_t number = DateJulianDayNumber(y, m, d);
        ASSERT_EQ(number, previous + 1) << y << "-" << m << "-" << d;
        previous = number;
      }
      // The inner loop has left the month's last day in previous. Day 33 of April, for example,
      // must be three more than day 30, the number of 3 May.
      ASSERT_EQ(DateJulianDayNumber(y, m, static_cast<uint16_t>(last + 3)),
                previous + 3);
    }
  }
  EXPECT_EQ(DateJulianDayNumber(1582, 10, 15), 2299160);
  EXPECT_EQ(DateJulianDayNumber(2000, 1, 1), 2451544);
  // Ties the end of the chain to 9999-12-31, the last number that DateOfJulianDayNumber accepts.
  EXPECT_EQ(previous, 5373483);
}

TEST(DateJulianDayTest, LeavesTheLastStatusAndMonthLengthsAlone) {
  // A marker status that must still be there after both a valid and a refused date.
  SysStatusSet(kFieldEmpty);
  // February is left at 28 while the dates below belong to a leap year, so a leap-year test made
  // through the shared month lengths would show as 29.
  DateIsLeapYear(1999);
  EXPECT_EQ(DateJulianDay(2000, 2, 29), 2451603);
  EXPECT_EQ(DateJulianDay(2000, 2, 30), -1);
  EXPECT_EQ(SysStatusGet(), kFieldEmpty);
  EXPECT_EQ(DateMonthLength(2), 28);
  // Without checks, any numbers give a number.
  EXPECT_EQ(DateJulianDayNumber(1999, 2, 29), DateJulianDay(1999, 3, 1));
  // The extremes of the parameter types. No result is compared; the calls only have to return.
  DateJulianDayNumber(-32768, 65535, 65535);
  DateJulianDayNumber(32767, 0, 0);
}

TEST(DateIsLeapYearTest, FollowsTheGregorianRuleForEveryYear) {
  // The range goes past both ends of a 16-bit year, as the function takes 32 bits, and includes
  // negative years. The C++ remainder truncates toward zero, which is the very rule the function
  // promises.
  for (int32_t year = -40000; year <= 40000; ++year) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    ASSERT_EQ(DateIsLeapYear(year), leap ? 1 : 0) << year;
    ASSERT_EQ(DateMonthLength(2), leap ? 29 : 28) << year;
  }
}

}  // namespace
}  // namespace xdb
