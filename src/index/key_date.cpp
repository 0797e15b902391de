// The date key: a date's day number as a little-endian double, 1.0E100 for
// an empty date, both ways between a date and its key: the engine module
// MKDATE.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "date/date.h"
#include "index/index.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MKDATE";

constexpr int32_t kFirstYear = 0;
constexpr int32_t kLastYear = 9999;

// The earlier rule's base and year length.
constexpr int32_t kOldRuleBase = 1721410;
constexpr double kOldRuleDaysPerYear = 365.25;

// Shifting the bits out lowest byte first gives the same key on any host. The sign bit ends up in
// the last byte, where MdxKeyCompare looks first for date keys.
void StoreDouble(uint8_t* key, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  for (uint32_t i = 0; i < kMdxDateKeySize; ++i) {
    key[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

// The engine's own test of a date: its year's February first.
bool DateExists(int32_t year, int32_t month, int32_t day) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 ||
      day < 1) {
    return false;
  }
  DateIsLeapYear(year);
  return day <= DateMonthLength(month);
}

// The proleptic Gregorian Julian Day Number, counting years from March (so
// that a leap day ends its year) and from 4801 before the era (so that
// every quotient is of a positive number).
int64_t DayNumber(int32_t year, int32_t month, int32_t day) {
  const int64_t a = (14 - month) / 12;
  const int64_t y = int64_t{year} + 4800 - a;
  const int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 -
         32045;
}

// The inverse of DayNumber, for numbers of 0000-01-01 on.
void DateOfDayNumber(int64_t number, int32_t* year, int32_t* month,
                     int32_t* day) {
  const int64_t a = number + 32044;
  const int64_t b = (4 * a + 3) / 146097;  // 400-year cycles
  const int64_t c = a - 146097 * b / 4;
  const int64_t d = (4 * c + 3) / 1461;  // 4-year cycles
  const int64_t e = c - 1461 * d / 4;
  const int64_t m = (5 * e + 2) / 153;  // months from March
  *day = static_cast<int32_t>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int32_t>(m + 3 - 12 * (m / 10));
  *year = static_cast<int32_t>(100 * b + d - 4800 + m / 10);
}

}  // namespace

bool MdxDateKeyFromDate(int32_t year, int32_t month, int32_t day,
                        uint8_t* key) {
  if (!DateExists(year, month, day)) return false;
  StoreDouble(key, static_cast<double>(DayNumber(year, month, day)));
  return true;
}

bool MdxDateKeyToDate(const uint8_t* key, int32_t* year, int32_t* month,
                      int32_t* day) {
  const double value = MdxDateKeyValue(key);
  // Also false for a NaN, which compares false.
  if (!(value >= static_cast<double>(DayNumber(kFirstYear, 1, 1)) &&
        value <= static_cast<double>(DayNumber(kLastYear, 12, 31))) ||
      value != std::floor(value)) {
    return false;
  }
  DateOfDayNumber(static_cast<int64_t>(value), year, month, day);
  return true;
}

bool MdxDateKeyOldRule(int32_t year, int32_t month, int32_t day,
                       uint8_t* key) {
  if (!DateExists(year, month, day)) return false;
  int32_t days_before = 0;
  for (int32_t m = 1; m < month; ++m) days_before += DateMonthLength(m);
  const double years = static_cast<double>(year - 1) * kOldRuleDaysPerYear;
  StoreDouble(key, static_cast<double>(static_cast<int64_t>(years) + day +
                                       days_before + kOldRuleBase));
  return true;
}

double MdxDateKeyValue(const uint8_t* key) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < kMdxDateKeySize; ++i) {
    bits |= static_cast<uint64_t>(key[i]) << (8 * i);
  }
  double value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

StatusCode MdxDateKeyMake(uint8_t* key, const char* text, int32_t format) {
  if (key == nullptr || text == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  StatusCode status = DateParse(&year, &month, &day, text, format);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  if (status == kFileEmpty) {
    StoreDouble(key, kMdxEmptyDate);
    return SysStatusSet(kOk);
  }
  // A date that DateParse reads exists.
  if (!MdxDateKeyFromDate(year, month, day, key)) {
    return SysFail(kModule, __LINE__, kInvalidDate);
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
