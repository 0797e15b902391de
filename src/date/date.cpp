// The date formats and their texts, the current-format setting, the leap-year
// rule with the engine's month lengths, and the host's day numbers.
#include "date/date.h"

#include <cstddef>
#include <cstring>

#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DATE";

// The longest date text that any format reads: ten characters.
constexpr size_t kLongestDateText = 10;

// The years a date may have, and the century that two-digit years get.
constexpr int32_t kYearMin = 0;
constexpr int32_t kYearMax = 9999;
constexpr int32_t kTwoDigitYearMax = 99;
constexpr int32_t kTwoDigitCentury = 1900;

// Text lengths read: two-digit-year formats with separators take 6 to 8
// characters, four-digit ones 8 to 10; the day-of-year format exactly 8.
constexpr size_t kSeparatedShortest = 6;
constexpr size_t kSeparatedLongest = 8;
constexpr size_t kSeparatedFourDigitExtra = 2;
constexpr size_t kYearDayLength = 8;

// Digits written: a full year, a day of the year, a month or a day.
constexpr int32_t kYearDigits = 4;
constexpr int32_t kDayOfYearDigits = 3;
constexpr int32_t kPartDigits = 2;

constexpr int32_t kFebruary = 2;
constexpr int32_t kFebruaryDays = 28;
constexpr int32_t kFebruaryLeapDays = 29;

// Index 0 is no format; the rest follow the format indexes.
constexpr DateFormatInfo kFormats[kDateFormatLast + 1] = {
    {"", nullptr, kDateOrderNone, 0, 0, false},
    {"", nullptr, kDateOrderNone, 0, 0, false},
    {"Gregorian (mm/dd/yy)", "  /  /  ", kDateOrderMdy, '/', 2, true},
    {"Gregorian (mm/dd/yyyy)", "  /  /    ", kDateOrderMdy, '/', 4, true},
    {"ENSI (yy.mm.dd)", "  .  .  ", kDateOrderYmd, '.', 2, false},
    {"ENSI (yyyy.mm.dd)", "    .  .  ", kDateOrderYmd, '.', 4, false},
    {"German (dd.mm.yy)", "  .  .  ", kDateOrderDmy, '.', 2, false},
    {"German (dd.mm.yyyy)", "  .  .    ", kDateOrderDmy, '.', 4, false},
    {"British (dd/mm/yy)", "  /  /  ", kDateOrderDmy, '/', 2, false},
    {"British (dd/mm/yyyy)", "  /  /    ", kDateOrderDmy, '/', 4, false},
    {"French (dd/mm/yy)", "  /  /  ", kDateOrderDmy, '/', 2, false},
    {"French (dd/mm/yyyy)", "  /  /    ", kDateOrderDmy, '/', 4, false},
    {"Italian (dd-mm-yy)", "  -  -  ", kDateOrderDmy, '-', 2, false},
    {"Italian (dd-mm-yyyy)", "  -  -    ", kDateOrderDmy, '-', 4, false},
    {"", nullptr, kDateOrderNone, 0, 0, false},
    {"dBASE (yyyymmdd)", "        ", kDateOrderYmd, 0, 4, false},
    {"DMY (ddmmyy)", "      ", kDateOrderDmy, 0, 2, false},
    {"", nullptr, kDateOrderNone, 0, 0, false},
    {"", nullptr, kDateOrderNone, 0, 0, false},
    {"Julian (yyyy/ddd)", "    /   ", kDateOrderYearDay, '/', 4, true},
};

// The engine's month lengths, months 1 to 12. February is whatever the last
// leap-year test made it; every check of a day tests its own year first.
int32_t MonthLengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The standard text-to-int reading: leading white space, an optional sign,
// digits up to the first other character; no digits read as 0. Stops at
// end; a value beyond the 32-bit range is held at its limit.
int32_t ReadInt(const char* text, const char* end) {
  const char* p = text;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// A supported format's row; null for 1, 14, 17, 18 and anything outside.
const DateFormatInfo* SupportedFormat(int32_t format) {
  const DateFormatInfo* info = DateFormatInfoOf(format);
  return info != nullptr && info->order != kDateOrderNone ? info : nullptr;
}

bool DayValid(int32_t year, int32_t month, int32_t day) {
  DateIsLeapYear(year);
  return month >= 1 && month <= 12 && day >= 1 && day <= MonthLengths[month];
}

// The last check of every date read.
bool DateValid(int32_t year, int32_t month, int32_t day) {
  return year >= kYearMin && year <= kYearMax && DayValid(year, month, day);
}

// Writes value zero-padded to width digits (value is 0 to 9999).
char* PutDigits(char* out, int32_t value, int32_t width) {
  for (int32_t i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// The three numbers of a date text in the order of its format.
void Assign(DateOrder order, const int32_t (&parts)[3], int32_t* year,
            int32_t* month, int32_t* day) {
  switch (order) {
    case kDateOrderMdy:
      *month = parts[0], *day = parts[1], *year = parts[2];
      break;
    case kDateOrderYmd:
      *year = parts[0], *month = parts[1], *day = parts[2];
      break;
    default:
      *day = parts[0], *month = parts[1], *year = parts[2];
      break;
  }
}

// Copies a text of at most kLongestDateText characters without its blanks,
// a "\" turned into "/" where the format allows; returns the length kept.
size_t CopyWithoutBlanks(char (&work)[kLongestDateText + 1], const char* text,
                         size_t length, bool backslash_separates) {
  size_t kept = 0;
  for (size_t i = 0; i < length && kept < kLongestDateText; ++i) {
    char c = text[i];
    if (c == ' ') continue;
    if (c == '\\' && backslash_separates) c = '/';
    work[kept++] = c;
  }
  work[kept] = '\0';
  return kept;
}

// Formats 2 to 13: three numbers between two separators.
StatusCode ParseSeparated(const DateFormatInfo& info, const char* text,
                          size_t length, int32_t* year, int32_t* month,
                          int32_t* day) {
  size_t extra = info.year_digits == kYearDigits ? kSeparatedFourDigitExtra : 0;
  if (length < kSeparatedShortest + extra ||
      length > kSeparatedLongest + extra) {
    return SysFail(kModule, __LINE__, kInvalidDate);
  }
  char work[kLongestDateText + 1];
  size_t kept = CopyWithoutBlanks(work, text, length, info.backslash_separates);
  if (kept == 2 && work[0] == info.separator && work[1] == info.separator) {
    return SysStatusSet(kFileEmpty);
  }
  const char* end = work + kept;
  const char* first = std::strchr(work, info.separator);
  if (first == nullptr) return SysFail(kModule, __LINE__, kInvalidDate);
  const char* second = std::strchr(first + 1, info.separator);
  if (second == nullptr) return SysFail(kModule, __LINE__, kInvalidDate);
  const int32_t parts[3] = {ReadInt(work, end), ReadInt(first + 1, end),
                            ReadInt(second + 1, end)};
  Assign(info.order, parts, year, month, day);
  return kOk;
}

// Formats 15 and 16: fixed positions, two digits for day and month.
StatusCode ParsePlain(const DateFormatInfo& info, const char* text,
                      size_t length, int32_t* year, int32_t* month,
                      int32_t* day) {
  if (length != static_cast<size_t>(2 * kPartDigits + info.year_digits)) {
    return SysFail(kModule, __LINE__, kInvalidDate);
  }
  int32_t parts[3];
  const char* p = text;
  for (int32_t i = 0; i < 3; ++i) {
    bool is_year = info.order == kDateOrderYmd ? i == 0 : i == 2;
    int32_t width = is_year ? info.year_digits : kPartDigits;
    parts[i] = ReadInt(p, p + width);
    p += width;
  }
  Assign(info.order, parts, year, month, day);
  return kOk;
}

// Format 19: the year, "/", the day of the year.
StatusCode ParseYearDay(const DateFormatInfo& info, const char* text,
                        size_t length, int32_t* year, int32_t* month,
                        int32_t* day) {
  if (length != kYearDayLength) return SysFail(kModule, __LINE__, kInvalidDate);
  char work[kLongestDateText + 1];
  size_t kept = CopyWithoutBlanks(work, text, length, info.backslash_separates);
  if (kept == 1 && work[0] == '/') return SysStatusSet(kFileEmpty);
  const char* end = work + kept;
  const char* slash = std::strchr(work, '/');
  if (slash == nullptr) return SysFail(kModule, __LINE__, kInvalidDate);
  *year = ReadInt(work, slash);
  DateIsLeapYear(*year);
  int32_t n = ReadInt(slash + 1, end);
  int32_t m = 1;
  while (m <= 12 && n > MonthLengths[m]) n -= MonthLengths[m++];
  *month = m;
  *day = n;
  return kOk;
}

}  // namespace

const DateFormatInfo* DateFormatInfoOf(int32_t format) {
  if (format < kDateFormatFirst || format > kDateFormatLast) return nullptr;
  return &kFormats[format];
}

StatusCode DateSetFormat(int32_t format) {
  if (format < kDateFormatFirst || format > kDateFormatLast) {
    return SysStatusSet(kInvalidCommand);
  }
  SysDateFormatSet(format);
  return SysStatusSet(kOk);
}

int32_t DateIsLeapYear(int32_t year) {
  // All three tests without a branch between them: the years of a table
  // follow no pattern a branch could learn (year & 3 is year % 4 == 0 for
  // negative years too, in two's complement).
  const int32_t leap = static_cast<int32_t>(
      ((year & 3) == 0) & ((year % 100 != 0) | (year % 400 == 0)));
  MonthLengths[kFebruary] = kFebruaryDays + leap;
  return leap;
}

int32_t DateMonthLength(int32_t month) {
  return month >= 1 && month <= 12 ? MonthLengths[month] : 0;
}

StatusCode DateFormat(char* out, int32_t format, int32_t year, int32_t month,
                      int32_t day) {
  if (out == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  // The year is tested before it is checked, so February follows it even
  // when the date is refused.
  DateIsLeapYear(year);
  if (!DateValid(year, month, day)) {
    return SysFail(kModule, __LINE__, kInvalidDate);
  }
  const DateFormatInfo* info = SupportedFormat(format);
  if (info == nullptr) return SysFail(kModule, __LINE__, kInvalidCommand);

  char* p = out;
  if (info->order == kDateOrderYearDay) {
    int32_t day_of_year = day;
    for (int32_t m = 1; m < month; ++m) day_of_year += MonthLengths[m];
    p = PutDigits(p, year, kYearDigits);
    *p++ = '/';
    p = PutDigits(p, day_of_year, kDayOfYearDigits);
  } else {
    const int32_t year_part =
        info->year_digits == kYearDigits ? year : year % 100;
    int32_t parts[3];
    switch (info->order) {
      case kDateOrderMdy:
        parts[0] = month, parts[1] = day, parts[2] = year_part;
        break;
      case kDateOrderYmd:
        parts[0] = year_part, parts[1] = month, parts[2] = day;
        break;
      default:
        parts[0] = day, parts[1] = month, parts[2] = year_part;
        break;
    }
    for (int32_t i = 0; i < 3; ++i) {
      bool is_year = info->order == kDateOrderYmd ? i == 0 : i == 2;
      if (i > 0 && info->separator != 0) *p++ = info->separator;
      p = PutDigits(p, parts[i], is_year ? info->year_digits : kPartDigits);
    }
  }
  *p = '\0';
  return SysStatusSet(kOk);
}

StatusCode DateParse(int32_t* year, int32_t* month, int32_t* day,
                     const char* text, int32_t format) {
  if (year == nullptr || month == nullptr || day == nullptr ||
      text == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  *year = *month = *day = 0;
  const char* first = text;
  while (*first == ' ') ++first;
  if (*first == '\0') return SysStatusSet(kFileEmpty);
  const size_t length = std::strlen(text);

  const DateFormatInfo* info = SupportedFormat(format);
  if (info == nullptr) return SysFail(kModule, __LINE__, kInvalidCommand);
  StatusCode status;
  if (info->order == kDateOrderYearDay) {
    status = ParseYearDay(*info, text, length, year, month, day);
  } else if (info->separator != 0) {
    status = ParseSeparated(*info, text, length, year, month, day);
  } else {
    status = ParsePlain(*info, text, length, year, month, day);
  }
  if (status != kOk) return status;

  // Two-digit years always fall in the twentieth century.
  if (format % 2 == 0 && *year >= kYearMin && *year <= kTwoDigitYearMax) {
    *year += kTwoDigitCentury;
  }
  if (!DateValid(*year, *month, *day)) {
    return SysFail(kModule, __LINE__, kInvalidDate);
  }
  return SysStatusSet(kOk);
}

bool DateStoredRead(const uint8_t* stored, int32_t* year, int32_t* month,
                    int32_t* day) {
  // The eight bytes at once, the first in the low byte (the targets are
  // little-endian): each a digit when its high half is 3 and its low half
  // is at most 9.
  constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u;
  constexpr uint64_t kLowHalves = 0x0F0F0F0F0F0F0F0Fu;
  constexpr uint64_t kZeros = 0x3030303030303030u;
  constexpr uint64_t kSixes = 0x0606060606060606u;
  const uint64_t word = LoadWord(stored);
  const uint64_t digits = word & kLowHalves;
  if ((word & kHighHalves) != kZeros || ((digits + kSixes) & kHighHalves) != 0) {
    return false;
  }
  // Each pair as a number in the even bytes: ten times the first digit
  // and the second.
  const uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFu;
  *year = static_cast<int32_t>(100 * (pairs & 0xFF) + ((pairs >> 16) & 0xFF));
  *month = static_cast<int32_t>((pairs >> 32) & 0xFF);
  *day = static_cast<int32_t>(pairs >> 48);
  return DateValid(*year, *month, *day);
}

StatusCode DateConvert(char* out, int32_t out_format, const char* in,
                       int32_t in_format) {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  StatusCode status = DateParse(&year, &month, &day, in, in_format);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = DateFormat(out, out_format, year, month, day);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return status;
}

int32_t DateJulianDay(int16_t year, uint16_t month, uint16_t day) {
  constexpr int16_t kLengths[13] = {0,  31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  if (year < -4713) return -1;
  bool leap = year < 1582
                  ? year % 4 == 0
                  : (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12) return -1;
  int16_t length =
      month == kFebruary && leap ? kFebruaryLeapDays : kLengths[month];
  if (day < 1 || day > length) return -1;
  return DateJulianDayNumber(year, month, day);
}

int32_t DateJulianDayNumber(int16_t year, uint16_t month, uint16_t day) {
  if (year >= 1583 && month >= 1 && month <= 12) {
    // Gregorian years, counted from March so that a leap day falls last:
    // whole integers, the same numbers as the general rule below gives.
    static constexpr int32_t kDaysBeforeFromMarch[12] = {
        0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337};
    const int32_t before_march = month <= 2 ? 1 : 0;
    const int32_t y = year - before_march;
    const int32_t m = month - 3 + 12 * before_march;
    return 365 * y + y / 4 - y / 100 + y / 400 + kDaysBeforeFromMarch[m] +
           day + 1721118;
  }
  int32_t y = year;
  if (y < 0) y += 1;  // the era has no year 0
  int32_t m = month;
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  int32_t b = 0;
  // The Gregorian calendar begins on 15 October 1582.
  if (int64_t{y} * 10000 + int64_t{m} * 100 + day >= 15821015) {
    int32_t a = y / 100;
    b = 2 - a + a / 4;
  }
  return static_cast<int32_t>(365.25 * y) +
         static_cast<int32_t>(30.6001 * (m + 1)) + day + b + 1720994;
}

bool DateOfJulianDayNumber(int32_t number, int32_t* year, int32_t* month,
                           int32_t* day) {
  constexpr int32_t kFirst = 1721423;     // 0001-01-01
  constexpr int32_t kLast = 5373483;      // 9999-12-31
  constexpr int64_t kGregorian = 2299161;  // 1582-10-15, as a julian day
  if (number < kFirst || number > kLast) return false;
  const int64_t jdn = int64_t{number} + 1;
  int64_t a = jdn;
  if (jdn >= kGregorian) {
    const int64_t alpha = (4 * jdn - 7468865) / 146097;  // (jdn - 1867216.25) / 36524.25
    a = jdn + 1 + alpha - alpha / 4;
  }
  const int64_t b = a + 1524;
  const int64_t c = (20 * b - 2442) / 7305;  // (b - 122.1) / 365.25
  const int64_t d = 1461 * c / 4;
  const int64_t e = 10000 * (b - d) / 306001;
  *day = static_cast<int32_t>(b - d - 306001 * e / 10000);
  *month = static_cast<int32_t>(e < 14 ? e - 1 : e - 13);
  *year = static_cast<int32_t>(*month > 2 ? c - 4716 : c - 4715);
  return true;
}

}  // namespace xdb
