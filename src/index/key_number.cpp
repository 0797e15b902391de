// The decimal key of numeric tags: a value printed with six decimals, then
// packed as an exponent byte, a sign byte and 20 decimal digits: the engine
// module MKNUM.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/number_text.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MKNUM";

constexpr int32_t kExponentBias = 52;
constexpr uint8_t kSignByteValue = 0x01;
constexpr uint8_t kNegative = 0x80;
constexpr int32_t kDigitsMax = 20;
constexpr int32_t kDigitsFrom = 2;
// A value is printed with six decimals before it is packed.
constexpr int32_t kFixedDecimals = 6;

// Values from here on have more integer digits than a key holds.
constexpr double kDecimalKeyLimit = 1.0E20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Packs digits from text (up to the first non-digit, at most max of them)
// into the key's half-bytes from position *placed on; returns the count.
int32_t PackDigits(uint8_t* key, const char* text, int32_t max,
                   int32_t* placed) {
  int32_t n = 0;
  while (n < max && *placed < kDigitsMax && IsDigit(text[n])) {
    const uint8_t digit = static_cast<uint8_t>(text[n] - '0');
    uint8_t& byte = key[kDigitsFrom + *placed / 2];
    byte = static_cast<uint8_t>((*placed % 2 == 0) ? (digit << 4)
                                                   : (byte | digit));
    ++*placed;
    ++n;
  }
  return n;
}

uint8_t ExponentByte(int32_t exponent) {
  const int32_t value = kExponentBias + exponent;
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<uint8_t>(value);
}

// The key of every value too large for the key: the largest exponent the
// key gives a value with 20 digits, and twenty nines.
void SaturatedKey(uint8_t* key, bool negative) {
  std::memset(key, 0, kMdxDecimalKeySize);
  key[0] = ExponentByte(kDigitsMax);
  key[1] = static_cast<uint8_t>(kSignByteValue | (negative ? kNegative : 0));
  std::memset(key + kDigitsFrom, 0x99, kDigitsMax / 2);
}

}  // namespace

uint32_t MdxFixedSixPrint(double value, char* out, uint32_t size) {
  if (size == 0) return 0;
  const int32_t length = SysNumberWrite(out, size, 0, kFixedDecimals, value);
  if (length < 0 || static_cast<uint32_t>(length) >= size) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<uint32_t>(length);
}

StatusCode MdxNumKeyEncode(uint8_t* key, const char* text) {
  if (key == nullptr || text == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  std::memset(key, 0, kMdxDecimalKeySize);
  key[1] = kSignByteValue;
  while (*text == ' ') ++text;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    key[1] |= kNegative;
    ++text;
  } else if (*text == '+') {
    ++text;
  }
  while (*text == '0') ++text;
  int32_t placed = 0;
  int32_t integer_digits = 0;
  while (IsDigit(text[integer_digits])) ++integer_digits;
  if (integer_digits > kDigitsMax) {
    SaturatedKey(key, negative);
    return SysStatusSet(kOk);
  }
  if (text[integer_digits] != '.') {
    PackDigits(key, text, integer_digits, &placed);
    key[0] = ExponentByte(integer_digits);
  } else if (integer_digits == 0) {
    const char* p = text + 1;
    int32_t zeros = 0;
    while (*p == '0') {
      ++zeros;
      ++p;
    }
    PackDigits(key, p, kDigitsMax, &placed);
    key[0] = ExponentByte(-zeros);
  } else {
    PackDigits(key, text, integer_digits, &placed);
    PackDigits(key, text + integer_digits + 1, kDigitsMax - integer_digits,
               &placed);
    key[0] = ExponentByte(integer_digits);
  }
  return SysStatusSet(kOk);
}

StatusCode MdxNumKeyMake(uint8_t* key, double value) {
  if (key == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  if (std::isnan(value)) return SysFail(kModule, __LINE__, kBadData);
  if (std::fabs(value) >= kDecimalKeyLimit) {
    SaturatedKey(key, value < 0);
    return SysStatusSet(kOk);
  }
  char text[kMdxFixedSixSize];
  MdxFixedSixPrint(value, text, sizeof(text));
  return MdxNumKeyEncode(key, text);
}

StatusCode MdxNumKeyText(const uint8_t* key, char* out, uint32_t size) {
  if (key == nullptr || out == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  char digits[kDigitsMax];
  int32_t count = 0;
  for (int32_t i = 0; i < kDigitsMax; ++i) {
    const uint8_t byte = key[kDigitsFrom + i / 2];
    const int32_t digit = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    digits[i] = static_cast<char>('0' + (digit > 9 ? 9 : digit));
    if (digit != 0) count = i + 1;
  }
  const int32_t exponent = static_cast<int32_t>(key[0]) - kExponentBias;
  // Sign, "0." and up to 52 zeros, 20 digits or 255 integer places, zero.
  char text[kMdxDecimalTextSize];
  int32_t n = 0;
  if (count == 0) {
    text[n++] = '0';
  } else {
    if (key[1] & kNegative) text[n++] = '-';
    if (exponent <= 0) {
      text[n++] = '0';
      text[n++] = '.';
      for (int32_t i = 0; i < -exponent; ++i) text[n++] = '0';
      for (int32_t i = 0; i < count; ++i) text[n++] = digits[i];
    } else {
      for (int32_t i = 0; i < exponent; ++i) {
        text[n++] = i < count ? digits[i] : '0';
      }
      if (count > exponent) {
        text[n++] = '.';
        for (int32_t i = exponent; i < count; ++i) text[n++] = digits[i];
      }
    }
  }
  text[n] = '\0';
  if (static_cast<uint32_t>(n) >= size) {
    return SysFail(kModule, __LINE__, kBadData);
  }
  std::memcpy(out, text, static_cast<size_t>(n) + 1);
  return SysStatusSet(kOk);
}

}  // namespace xdb
