// Numbers as text without the C library's locale: reading and fixed-point
// writing over the standard library's exact conversions.
#include "runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace xdb {
namespace {

// Room for the longest fixed-point text of a double: a sign, 309 integer
// digits, the point and the largest decimal count a caller asks for.
constexpr int32_t kDecimalsMax = 400;
constexpr size_t kFixedRoom = 1 + 309 + 1 + kDecimalsMax + 1;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double SysNumberRead(const char* text) {
  if (text == nullptr) return 0.0;
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // from_chars takes no sign of its own here (a second one is no number).
  if (*p == '+' || *p == '-') return 0.0;
  const char* end = p + std::strlen(p);
  double value = 0.0;
  std::from_chars_result result =
      std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small: the exponent's sign, if any, tells which.
    bool tiny = false;
    for (const char* q = p; q < result.ptr; ++q) {
      if ((*q == 'e' || *q == 'E') && q[1] == '-') tiny = true;
    }
    if (!tiny) {
      // Without a negative exponent a magnitude below the smallest double
      // is written as 0.000...1, which has only zeros before its last
      // digits; a large one has a nonzero integer digit.
      tiny = true;
      for (const char* q = p; q < result.ptr && *q != '.'; ++q) {
        if (IsDigit(*q) && *q != '0') tiny = false;
      }
    }
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc()) {
    return 0.0;
  }
  return negative ? -value : value;
}

int32_t SysNumberWrite(char* out, size_t size, int32_t width, int32_t decimals,
                       double value) {
  if (decimals < 0) decimals = 0;
  if (decimals > kDecimalsMax) decimals = kDecimalsMax;
  char text[kFixedRoom];
  int32_t length;
  if (std::isnan(value)) {
    const char* nan = std::signbit(value) ? "-nan" : "nan";
    length = static_cast<int32_t>(std::strlen(nan));
    std::memcpy(text, nan, static_cast<size_t>(length));
  } else {
    std::to_chars_result result = std::to_chars(
        text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return -1;
    length = static_cast<int32_t>(result.ptr - text);
  }
  const int32_t padding = width > length ? width - length : 0;
  const int32_t total = padding + length;
  if (out == nullptr || static_cast<size_t>(total) >= size) return total;
  std::memset(out, ' ', static_cast<size_t>(padding));
  std::memcpy(out + padding, text, static_cast<size_t>(length));
  out[total] = '\0';
  return total;
}

}  // namespace xdb
