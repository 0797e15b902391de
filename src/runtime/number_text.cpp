// Numbers as text without the C library's locale: reading over the standard
// library's exact conversion, fixed-point writing from the shortest decimal
// digits of a double, rounded half away from zero.
#include "runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace xdb {
namespace {

// The most decimals the writer makes, and room for the longest text: a
// sign, 309 integer digits and a carry digit, the point and the decimals.
constexpr int32_t kDecimalsMax = 400;
constexpr size_t kFixedRoom = 1 + 310 + 1 + kDecimalsMax + 1;
// Room for the shortest scientific text of any double
// ("-2.2250738585072014e-308"), and its digits: at most 17.
constexpr size_t kScientificSize = 32;
constexpr size_t kMostDigits = 17;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The shortest decimal digits of a finite |value| and the place of its
// point: the value is 0.DIGITS x 10^point (no digits for zero).
struct Decimal {
  char digits[kMostDigits];
  size_t count;
  int point;
};

Decimal ShortestDecimal(double magnitude) {
  Decimal decimal{};
  char text[kScientificSize];
  std::to_chars_result result = std::to_chars(
      text, text + sizeof text, magnitude, std::chars_format::scientific);
  // "d.ddde+XX" or "de+XX".
  const char* p = text;
  const char* end = result.ptr;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.' && decimal.count < kMostDigits) {
      decimal.digits[decimal.count++] = *p;
    }
  }
  int exponent = 0;
  if (p < end) {
    ++p;
    const bool minus = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (minus) exponent = -exponent;
  }
  decimal.point = exponent + 1;
  if (decimal.count == 1 && decimal.digits[0] == '0') decimal.count = 0;
  return decimal;
}

// The fixed-point text of a finite value into text (room kFixedRoom);
// returns its length. *exact tells whether every shortest digit was kept.
size_t FixedText(double value, int32_t decimals, char* text, bool* exact) {
  const Decimal decimal = ShortestDecimal(std::fabs(value));
  // The digits of round(|value| x 10^decimals): those before the rounding
  // place, one more when the first digit dropped is 5 or above.
  const int32_t kept = decimal.point + decimals;
  *exact = kept >= static_cast<int32_t>(decimal.count);
  char digits[kFixedRoom];
  size_t length = 0;
  for (int32_t i = 0; i < kept; ++i) {
    digits[length++] = static_cast<size_t>(i) < decimal.count
                           ? decimal.digits[i]
                           : '0';
  }
  if (kept >= 0 && static_cast<size_t>(kept) < decimal.count &&
      decimal.digits[kept] >= '5') {
    size_t i = length;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i > 0) {
      ++digits[i - 1];
    } else {
      std::memmove(digits + 1, digits, length);
      digits[0] = '1';
      ++length;
    }
  }
  // At least one digit before the point.
  const size_t needed = static_cast<size_t>(decimals) + 1;
  if (length < needed) {
    std::memmove(digits + (needed - length), digits, length);
    std::memset(digits, '0', needed - length);
    length = needed;
  }
  bool zero = true;
  for (size_t i = 0; i < length; ++i) zero = zero && digits[i] == '0';
  size_t at = 0;
  if (std::signbit(value) && !zero) text[at++] = '-';
  const size_t whole = length - static_cast<size_t>(decimals);
  std::memcpy(text + at, digits, whole);
  at += whole;
  if (decimals > 0) {
    text[at++] = '.';
    std::memcpy(text + at, digits + whole, static_cast<size_t>(decimals));
    at += static_cast<size_t>(decimals);
  }
  return at;
}

// 2^52: a count of places below it is a double's integer with room to
// spare, and a value below it in places has an ulp below one place.
constexpr double kPlainPlacesLimit = 4503599627370496.0;
constexpr int32_t kPlainDecimalsMax = 15;
constexpr double kPowersOfTen[kPlainDecimalsMax + 1] = {
    1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The fixed-point text of a value that is a whole number n of places
// (n / 10^decimals reads back as the value, n below 2^52): its shortest
// decimal text has no more places, and no other number of places lies as
// close, so the text is n's digits with the point set, nothing rounded.
// False for any other value, which FixedText writes.
bool PlainFixedText(double value, int32_t decimals, char* text,
                    size_t* length) {
  if (decimals > kPlainDecimalsMax) return false;
  const double magnitude = std::fabs(value);
  const double scale = kPowersOfTen[decimals];
  const double scaled = magnitude * scale;
  if (!(scaled < kPlainPlacesLimit)) return false;
  const uint64_t places = static_cast<uint64_t>(std::llround(scaled));
  // One correctly rounded division: the double the text reads back as.
  if (static_cast<double>(places) / scale != magnitude) return false;
  char digits[24];
  size_t count = 0;
  for (uint64_t rest = places; rest != 0 || count <= static_cast<size_t>(decimals);
       rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  size_t at = 0;
  if (std::signbit(value) && places != 0) text[at++] = '-';
  const size_t whole = count - static_cast<size_t>(decimals);
  for (size_t i = 0; i < whole; ++i) text[at++] = digits[count - 1 - i];
  if (decimals > 0) {
    text[at++] = '.';
    for (size_t i = whole; i < count; ++i) text[at++] = digits[count - 1 - i];
  }
  *length = at;
  return true;
}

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
  bool exact = false;
  return SysNumberWrite(out, size, width, decimals, value, &exact);
}

int32_t SysNumberWrite(char* out, size_t size, int32_t width, int32_t decimals,
                       double value, bool* exact) {
  *exact = false;
  if (decimals < 0) decimals = 0;
  if (decimals > kDecimalsMax) return -1;
  char text[kFixedRoom];
  size_t length = 0;
  if (std::isnan(value)) {
    const char* nan = std::signbit(value) ? "-nan" : "nan";
    length = std::strlen(nan);
    std::memcpy(text, nan, length);
  } else if (std::isinf(value)) {
    const char* inf = value < 0 ? "-inf" : "inf";
    length = std::strlen(inf);
    std::memcpy(text, inf, length);
  } else if (PlainFixedText(value, decimals, text, &length)) {
    *exact = true;
  } else {
    length = FixedText(value, decimals, text, exact);
  }
  const int32_t text_length = static_cast<int32_t>(length);
  const int32_t padding = width > text_length ? width - text_length : 0;
  const int32_t total = padding + text_length;
  if (out == nullptr || static_cast<size_t>(total) >= size) return total;
  std::memset(out, ' ', static_cast<size_t>(padding));
  std::memcpy(out + padding, text, length);
  out[total] = '\0';
  return total;
}

size_t SysNumberShortest(double value, char* out, size_t capacity) {
  if (!std::isfinite(value) || out == nullptr || capacity < 2) return 0;
  std::to_chars_result result = std::to_chars(out, out + capacity - 1, value);
  if (result.ec != std::errc()) return 0;
  *result.ptr = '\0';
  return static_cast<size_t>(result.ptr - out);
}

}  // namespace xdb
