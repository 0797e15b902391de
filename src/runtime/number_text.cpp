// Numbers as text: fixed-point and shortest forms made from the shortest
// decimal digits of a double, and reading number texts, with no part of the
// C library's locale-dependent formatting.
#include "runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace xdb {
namespace {

// Room for the shortest scientific text of any double
// ("-2.2250738585072014e-308").
constexpr size_t kScientificSize = 32;
// Digits of the shortest decimal text of a double: at most 17.
constexpr size_t kMostDigits = 17;
// The longest run of digits a fixed-point text is made of here: far more
// than the 309 integer digits of the largest double and the decimals of
// any field.
constexpr size_t kScratchSize = 1024;

// The shortest decimal digits of |value| and the place of its point: the
// value is 0.DIGITS x 10^point.
struct Decimal {
  char digits[kMostDigits + 1];
  size_t count;
  int point;
  bool negative;
};

Decimal ShortestDecimal(double value) {
  Decimal decimal{};
  decimal.negative = std::signbit(value);
  char text[kScientificSize];
  std::to_chars_result result =
      std::to_chars(text, text + sizeof text, std::fabs(value),
                    std::chars_format::scientific);
  // "d.ddde+XX" or "de+XX".
  const char* p = text;
  const char* end = result.ptr;
  while (p < end && *p != 'e') {
    if (*p != '.' && decimal.count < kMostDigits) {
      decimal.digits[decimal.count++] = *p;
    }
    ++p;
  }
  int exponent = 0;
  if (p < end) {
    ++p;
    bool minus = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    while (p < end) exponent = exponent * 10 + (*p++ - '0');
    if (minus) exponent = -exponent;
  }
  decimal.point = exponent + 1;
  // Zero: no digits at all.
  if (decimal.count == 1 && decimal.digits[0] == '0') decimal.count = 0;
  return decimal;
}

}  // namespace

size_t NumberFixedText(double value, uint32_t decimals, char* out,
                       size_t capacity) {
  if (!std::isfinite(value) || out == nullptr) return 0;
  const Decimal decimal = ShortestDecimal(value);
  // The digits of round(|value| x 10^decimals): those before the rounding
  // place, then one more when the first digit dropped is 5 or above.
  const long long kept =
      static_cast<long long>(decimal.point) + static_cast<long long>(decimals);
  // The digits are made in a scratch area: the kept ones with a carry
  // digit, or the decimals and one integer digit, whichever is longer.
  // Longer texts than it holds are wider than any field.
  char scratch[kScratchSize];
  const unsigned long long most_digits =
      (kept > 0 ? static_cast<unsigned long long>(kept) : 0) + 1;
  if (most_digits > sizeof scratch ||
      static_cast<unsigned long long>(decimals) + 1 > sizeof scratch) {
    return 0;
  }
  size_t length = 0;
  for (long long i = 0; i < kept; ++i) {
    scratch[length++] = static_cast<size_t>(i) < decimal.count
                            ? decimal.digits[i]
                            : '0';
  }
  const bool round_up = kept >= 0 &&
                        static_cast<size_t>(kept) < decimal.count &&
                        decimal.digits[kept] >= '5';
  if (round_up) {
    size_t i = length;
    while (i > 0 && scratch[i - 1] == '9') scratch[--i] = '0';
    if (i > 0) {
      ++scratch[i - 1];
    } else {
      std::memmove(scratch + 1, scratch, length);
      scratch[0] = '1';
      ++length;
    }
  }
  // At least one digit before the point.
  const size_t needed = static_cast<size_t>(decimals) + 1;
  if (length < needed) {
    std::memmove(scratch + (needed - length), scratch, length);
    std::memset(scratch, '0', needed - length);
    length = needed;
  }
  bool zero = true;
  for (size_t i = 0; i < length; ++i) zero = zero && scratch[i] == '0';
  const bool sign = decimal.negative && !zero;
  const size_t total = (sign ? 1 : 0) + length + (decimals > 0 ? 1 : 0);
  if (total + 1 > capacity) return 0;
  size_t at = 0;
  if (sign) out[at++] = '-';
  const size_t whole = length - decimals;
  std::memcpy(out + at, scratch, whole);
  at += whole;
  if (decimals > 0) {
    out[at++] = '.';
    std::memcpy(out + at, scratch + whole, decimals);
    at += decimals;
  }
  out[at] = '\0';
  return at;
}

bool NumberFixedField(double value, uint32_t decimals, uint32_t width,
                      char* out, size_t capacity) {
  if (out == nullptr || capacity <= width) return false;
  const size_t length = NumberFixedText(value, decimals, out, width + 1);
  if (length == 0) return false;
  const size_t pad = width - length;
  std::memmove(out + pad, out, length + 1);
  std::memset(out, ' ', pad);
  return true;
}

size_t NumberShortestText(double value, char* out, size_t capacity) {
  if (!std::isfinite(value) || out == nullptr || capacity < 2) return 0;
  std::to_chars_result result = std::to_chars(out, out + capacity - 1, value);
  if (result.ec != std::errc()) return 0;
  *result.ptr = '\0';
  return static_cast<size_t>(result.ptr - out);
}

double NumberRead(const char* text, const char** end) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The sign is read here: from_chars takes a minus only.
  const char* last = p;
  while (*last != '\0') ++last;
  double value = 0;
  std::from_chars_result result = std::from_chars(p, last, value);
  if (result.ec == std::errc::invalid_argument) {
    if (end != nullptr) *end = text;
    return 0;
  }
  if (result.ec == std::errc::result_out_of_range) {
    // As strtod: too large gives an infinity, too small zero.
    const char* e = p;
    while (e < result.ptr && *e != 'e' && *e != 'E') ++e;
    value = (e + 1 < result.ptr && e[1] == '-') ? 0.0 : HUGE_VAL;
  }
  if (end != nullptr) *end = result.ptr;
  return negative ? -value : value;
}

}  // namespace xdb
