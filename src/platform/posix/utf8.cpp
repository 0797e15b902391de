// UTF-8 and UTF-16 conversion for the POSIX stand-in: strict in both
// directions (no overlong forms, no surrogates in UTF-8, no unpaired
// surrogates in UTF-16).
#include "platform/posix/utf8.h"

#include <cstdint>
#include <new>

namespace xdb {
namespace {

// Decodes one code point at text; returns its byte length, 0 when invalid.
int DecodeUtf8(const unsigned char* text, uint32_t* code_point) {
  const unsigned char lead = text[0];
  // The terminator also takes this path, as code point 0 of length 1, which is how Utf8ToUtf16
  // finds the end.
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int length;
  uint32_t value;
  // The smallest code point that needs this many bytes; a lower value is an overlong form.
  uint32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    // A terminator here fails the check too, so nothing is read past it.
    if ((text[i] & 0xC0) != 0x80) return 0;
    // Each continuation adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (text[i] & 0x3F);
  }
  // C0 AF decodes to 0x2F, below 0x80, and F4 90 80 80 to 0x110000; both are refused.
  if (value < minimum || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  *code_point = value;
  return length;
}

}  // namespace

// Needs zero-terminated text. On false, out may hold the part converted so far.
bool Utf16ToUtf8(const char16_t* text, std::string* out) {
  out->clear();
  try {
    for (const char16_t* p = text; *p != 0; ++p) {
      uint32_t value = *p;
      if (value >= 0xD800 && value <= 0xDBFF) {
        // Reading one unit ahead stays in bounds because the current one isn't the terminator; a
        // terminator here fails the range check.
        const uint32_t low = p[1];
        if (low < 0xDC00 || low > 0xDFFF) return false;
        // Ten bits come from each half: DBFF DFFF gives 0x10000 + 0xFFC00 + 0x3FF = 0x10FFFF.
        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
        ++p;
      } else if (value >= 0xDC00 && value <= 0xDFFF) {
        return false;
      }
      if (value < 0x80) {
        out->push_back(static_cast<char>(value));
      } else if (value < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (value >> 6)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
      } else if (value < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (value >> 12)));
        out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
      } else {
        out->push_back(static_cast<char>(0xF0 | (value >> 18)));
        out->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Returns the units needed, terminator included, so even empty text gives 1 and 0 means failure.
// Capacity 0 only measures. After a failure out may hold an unterminated part.
int Utf8ToUtf16(const char* text, char16_t* out, int capacity) {
  if (text == nullptr || capacity < 0) return 0;
  if (capacity > 0 && out == nullptr) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int units = 0;
  for (;;) {
    uint32_t value = 0;
    const int length = DecodeUtf8(p, &value);
    if (length == 0) return 0;
    const int needed = value >= 0x10000 ? 2 : 1;
    if (units > INT32_MAX - needed) return 0;
    if (capacity > 0) {
      // Checked for the whole code point, so a surrogate pair is never split.
      if (units + needed > capacity) return 0;
      if (needed == 2) {
        const uint32_t offset = value - 0x10000;
        out[units] = static_cast<char16_t>(0xD800 + (offset >> 10));
        out[units + 1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
      } else {
        out[units] = static_cast<char16_t>(value);
      }
    }
    units += needed;
    // Tested after the store, so the terminator is written and counted too.
    if (value == 0) return units;
    p += length;
  }
}

}  // namespace xdb
