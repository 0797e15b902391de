// The date key: a date's day number as a little-endian double, 1.0E100 for
// an empty date: the engine module MKDATE.
#include <cstdint>
#include <cstring>

#include "date/date.h"
#include "index/index.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MKDATE";

constexpr int32_t kDayNumberBase = 1721410;
constexpr double kDaysPerYear = 365.25;

// Shifting the bits out lowest byte first gives the same key on any host. The sign bit ends up in
// the last byte, where MdxKeyCompare looks first for date keys.
void StoreDouble(uint8_t* key, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  for (uint32_t i = 0; i < kMdxDateKeySize; ++i) {
    key[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

}  // namespace

// The product is cut to whole days, so the quarter days of each year add up to one extra day every
// fourth year. For 1 January 2000, 1999 * 365.25 = 730134.75 gives 730134, and adding 1, 0 and
// 1721410 makes 2451545.
double MdxDayNumber(int32_t year, int32_t month, int32_t day) {
  DateIsLeapYear(year);
  int32_t days_before = 0;
  // A month above 12 counts all twelve lengths; one below 2 adds nothing.
  for (int32_t m = 1; m < month && m <= 12; ++m) {
    days_before += DateMonthLength(m);
  }
  const double years = static_cast<double>(year - 1) * kDaysPerYear;
  return static_cast<double>(static_cast<int64_t>(years) + day + days_before +
                             kDayNumberBase);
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
  // An empty date is not a failure: its huge value sorts after real day numbers.
  if (status == kFileEmpty) {
    StoreDouble(key, kMdxEmptyDate);
    return SysStatusSet(kOk);
  }
  StoreDouble(key, MdxDayNumber(year, month, day));
  return SysStatusSet(kOk);
}

}  // namespace xdb
