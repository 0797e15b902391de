// Today's date from the platform's local time.
#include "runtime/sys.h"

namespace xdb {
namespace {

// Hands the platform's local date to the caller as four numbers and records the outcome as the
// engine's status.
constexpr char kModule[] = "C_WIN32\\DATEW32";

}  // namespace

StatusCode SysToday(int32_t* year, int32_t* month, int32_t* day,
                    int32_t* weekday) {
  if (year == nullptr || month == nullptr || day == nullptr ||
      weekday == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  // Gathered here first, so a clock failure leaves the caller's four values untouched.
  LocalDate today{};
  if (!PlatformGet().LocalToday(&today)) {
    return SysFail(kModule, __LINE__, kInvalidTime);
  }
  *year = today.year;
  *month = today.month;
  *day = today.day;
  *weekday = today.weekday;
  return SysStatusSet(kOk);
}

}  // namespace xdb
