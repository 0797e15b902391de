// The order of keys: one comparison per key type over the stored bytes (part
// of the engine module MKSEARCH). Multi-byte numbers are little-endian, so
// the walk goes from the most significant byte, length - 1, down.
#include <cstdint>
#include <cstring>

#include "index/index.h"

namespace xdb {
namespace {

constexpr uint8_t kSignBit = 0x80;
// Byte 1 of a decimal key: its sign (other writers keep a digit count in
// the other bits, which the order ignores).
constexpr int32_t kDecimalSignByte = 1;
constexpr int32_t kDecimalExponentByte = 0;
constexpr int32_t kDecimalDigitsFrom = 2;

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// Bytes length - 1 down to 0 as unsigned, the top byte without its sign bit
// when masked.
int32_t MagnitudeCompare(const uint8_t* a, const uint8_t* b, int32_t length,
                         bool masked) {
  for (int32_t i = length - 1; i >= 0; --i) {
    int32_t x = a[i];
    int32_t y = b[i];
    if (masked && i == length - 1) {
      x &= ~kSignBit;
      y &= ~kSignBit;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Sign and magnitude numbers: IEEE values (inverted when both are negative)
// and two's complement integers (not inverted).
int32_t SignedCompare(const uint8_t* a, const uint8_t* b, int32_t length,
                      bool invert_negative) {
  const bool a_negative = (a[length - 1] & kSignBit) != 0;
  const bool b_negative = (b[length - 1] & kSignBit) != 0;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  const int32_t c = MagnitudeCompare(a, b, length, true);
  return (a_negative && invert_negative) ? -c : c;
}

int32_t DecimalCompare(const uint8_t* a, const uint8_t* b, int32_t length) {
  if (length <= kDecimalDigitsFrom) return 0;
  const bool a_negative = (a[kDecimalSignByte] & kSignBit) != 0;
  const bool b_negative = (b[kDecimalSignByte] & kSignBit) != 0;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  int32_t c = 0;
  if (a[kDecimalExponentByte] != b[kDecimalExponentByte]) {
    c = a[kDecimalExponentByte] < b[kDecimalExponentByte] ? -1 : 1;
  } else {
    c = Sign(std::memcmp(a + kDecimalDigitsFrom, b + kDecimalDigitsFrom,
                         static_cast<size_t>(length - kDecimalDigitsFrom)));
  }
  return a_negative ? -c : c;
}

}  // namespace

int32_t MdxKeyCompare(const uint8_t* a, const uint8_t* b, int16_t key_type,
                      int16_t length) {
  switch (key_type) {
    case kKeyCharacter:
      if (length <= 0) return -1;
      return Sign(std::memcmp(a, b, static_cast<size_t>(length)));
    case kKeyDate:
    case kKeyBinaryDouble:
    case kKeyBinaryFloat:
      if (length <= 0) return 0;
      return SignedCompare(a, b, length, true);
    case kKeyBinaryI32:
    case kKeyBinaryI16:
      if (length <= 0) return 0;
      return SignedCompare(a, b, length, false);
    case kKeyBinaryU32:
    case kKeyBinaryU16:
      if (length <= 0) return 0;
      return MagnitudeCompare(a, b, length, false);
    case kKeyNumeric:
    case kKeyNumericN:
      return DecimalCompare(a, b, length);
    case kKeyLogical:
      if (length <= 0) return 0;
      return static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
    default:
      return 0;
  }
}

}  // namespace xdb
