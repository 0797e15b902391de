// Key parts between the host's key area and a tag's keys.
#include "driver/key_parts.h"

#include <cmath>
#include <cstring>

#include "date/date.h"
#include "driver/deliver.h"
#include "runtime/number_text.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// An integer part of a one-part character key takes this many characters.
constexpr uint32_t kSinglePartWidth = 8;
// Room for a 32-bit number in decimal with its sign and terminator.
constexpr uint32_t kIntegerTextSize = 12;
// The day number a host gives and gets for an empty date.
constexpr int32_t kNoDay = -1;

// A part that passes none of these tests is handled as a 16-bit integer. IsDouble is consulted for
// numeric tags alone.
bool IsText(const KeyPart& part) { return part.hostType == kHostText; }
bool IsInt32(const KeyPart& part) {
  return part.hostType == kHostInt32 || part.hostType == kHostInt32Other;
}
bool IsDouble(const KeyPart& part) {
  return part.hostType == kHostDouble || part.hostType == kHostDoubleOther;
}
// The high 16 bits are dropped, so 0x0003000A gives width 10. A width of 0 is possible, and the
// callers give it their own meaning.
uint32_t Width(const KeyPart& part) { return part.width & 0xFFFF; }

// The tag's key length brought into 0 to kMdxKeyMax, a negative length counting as 0. The copies
// and loops over character and raw keys take their bound from here, not from tag.key_length, so
// they stay inside a key buffer.
uint32_t KeyLength(const TagInfo& tag) {
  if (tag.key_length < 0) return 0;
  const uint32_t length = static_cast<uint32_t>(tag.key_length);
  return length < static_cast<uint32_t>(kMdxKeyMax) ? length : kMdxKeyMax;
}

// ---- Reading the host's values ---------------------------------------------

// An integer part as the host holds it: 32 bits, or 16 bits taken as
// unsigned (or signed, for numeric tags).
int64_t HostInteger(const KeyPart& part, const uint8_t* area, bool signed16) {
  const uint8_t* at = area + part.keyOffset;
  if (IsInt32(part)) {
    int32_t value;
    // Copied rather than read through a cast pointer, because keyOffset need not be aligned for
    // the type.
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  // The bytes FF FF give -1 when signed and 65535 otherwise. Date tags need the signed reading, or
  // a 16-bit -1 would not be seen as the empty date.
  return signed16 ? static_cast<int16_t>(value) : value;
}

// A host text part, read no further than max characters.
uint32_t HostText(const KeyPart& part, const uint8_t* area, uint32_t max,
                  const char** text) {
  *text = reinterpret_cast<const char*>(area + part.keyOffset);
  // The text stays in the host's area and has no terminator within the length when it fills all
  // max characters, so callers copy by length.
  return static_cast<uint32_t>(strnlen(*text, max));
}

// ---- Writing the host's values ---------------------------------------------

void PutInteger(const KeyPart& part, uint8_t* area, double value) {
  // The value goes in as a double because ParseInteger, SysNumberRead and the day numbers all meet
  // here.
  StoreHostInteger(area + part.keyOffset, IsInt32(part) ? 4 : 2, value);
}

// Copies up to length characters of text (stopping at a zero byte) as
// zero-terminated text.
void PutText(const KeyPart& part, uint8_t* area, const char* text,
             uint32_t length) {
  char* out = reinterpret_cast<char*>(area + part.keyOffset);
  const uint32_t n = static_cast<uint32_t>(strnlen(text, length));
  std::memcpy(out, text, n);
  // The terminator comes on top of the characters, so the host's area needs up to length + 1 bytes
  // from keyOffset.
  out[n] = '\0';
}

// A decimal integer at the start of length characters (leading spaces and a
// sign allowed); reading never passes the characters given.
double ParseInteger(const uint8_t* text, uint32_t length) {
  // "   -42" gives -42. Parsing stops at the first character that is not a digit, and a field
  // without digits gives 0. The sum is kept in a double, so a long run of digits loses precision
  // instead of overflowing.
  uint32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0.0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10.0 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// The decimal text of an integer.
uint32_t IntegerText(int64_t value, char (&text)[kIntegerTextSize + 8]) {
  // Digits are produced last one first and then copied in reverse. HostInteger yields 32 bits at
  // most, so ten digits, a sign and the terminator fit in text.
  char digits[24];
  uint32_t n = 0;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the most negative value from overflowing.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value)
                                : static_cast<uint64_t>(value);
  // The body runs at least once, so that 0 becomes "0" and not an empty text.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  uint32_t length = 0;
  if (negative) text[length++] = '-';
  while (n > 0) text[length++] = digits[--n];
  text[length] = '\0';
  return length;
}

// Writes an integer right-justified in width characters at out (cut to
// room); a number wider than its width keeps its first characters.
void PutJustified(char* out, uint32_t width, uint32_t room, int64_t value) {
  char text[kIntegerTextSize + 8];
  uint32_t length = IntegerText(value, text);
  if (length > width) length = width;
  const uint32_t pad = width - length;
  // The padding follows from width, not room, so a part cut by the key's end keeps the leading
  // characters it would have in a longer key: 42 in width 5 is "   42", and with room 4 it is "
  // 4". No terminator is written.
  for (uint32_t k = 0; k < width && k < room; ++k) {
    out[k] = k < pad ? ' ' : text[k - pad];
  }
}

// ---- Dates -------------------------------------------------------------------

// A host's day number names a date as the reads number dates; the key is that
// date's key. Numbers outside the dates keep their julian day (n + 1), in order
// with the keys around them.
void DateKeyOfDay(int32_t day_number, uint8_t* key) {
  int32_t year, month, day;
  if (!DateOfJulianDayNumber(day_number, &year, &month, &day) ||
      !MdxDateKeyFromDate(year, month, day, key)) {
    const double value = static_cast<double>(int64_t{day_number} + 1);
    std::memcpy(key, &value, sizeof value);  // little-endian, as keys are
  }
}

void DecodeDate(const KeyPart& part, const uint8_t* key, uint8_t* area) {
  int32_t year, month, day;
  const bool date = MdxDateKeyToDate(key, &year, &month, &day);
  if (!IsText(part)) {
    PutInteger(part, area,
               date ? DateJulianDayNumber(static_cast<int16_t>(year),
                                          static_cast<uint16_t>(month),
                                          static_cast<uint16_t>(day))
                    : kNoDay);
    return;
  }
  char text[kDateTextSize] = "";
  if (date && IsFailure(DateFormat(text, kDateFormatStored, year, month, day))) {
    text[0] = '\0';
  }
  PutText(part, area, text, sizeof text);
}

StatusCode AssembleDate(const KeyPart& part, const uint8_t* area,
                        uint8_t* key) {
  if (IsText(part)) {
    const char* text;
    char date[kDateTextSize];
    const uint32_t length = HostText(part, area, kDateTextSize - 1, &text);
    std::memcpy(date, text, length);
    date[length] = '\0';
    return MdxDateKeyMake(key, date, kDateFormatStored);
  }
  // 32 bits, or 16 bits taken as signed.
  const int32_t day_number =
      static_cast<int32_t>(HostInteger(part, area, true));
  if (day_number == kNoDay) {
    std::memcpy(key, &kMdxEmptyDate, sizeof kMdxEmptyDate);
  } else {
    DateKeyOfDay(day_number, key);
  }
  return SysStatusSet(kOk);
}

// ---- Numbers ---------------------------------------------------------------

void DecodeNumber(const TagInfo& tag, const KeyPart& part, const uint8_t* key,
                  uint8_t* area) {
  char text[kMdxDecimalTextSize];
  if (IsFailure(MdxNumKeyText(key, text, sizeof text))) {
    SysStatusSet(kOk);
    std::strcpy(text, "0");
  }
  if (IsText(part)) {
    // No longer than the key, as a character key's text: the text of a
    // decimal key runs to 280 characters, past any host's key area.
    PutText(part, area, text, KeyLength(tag));
    return;
  }
  const double value = SysNumberRead(text);
  if (IsDouble(part)) {
    const double scaled = value * 100.0;
    std::memcpy(area + part.keyOffset, &scaled, sizeof scaled);
  } else {
    PutInteger(part, area, value);
  }
}

StatusCode AssembleNumber(const KeyPart& part, const uint8_t* area,
                          uint8_t* key) {
  double value;
  if (IsText(part)) {
    const char* text;
    char number[kMdxDecimalTextSize];
    const uint32_t length = HostText(part, area, sizeof number - 1, &text);
    std::memcpy(number, text, length);
    number[length] = '\0';
    value = SysNumberRead(number);
  } else if (IsDouble(part)) {
    std::memcpy(&value, area + part.keyOffset, sizeof value);
    value /= 100.0;
  } else {
    // Signed here, unlike in character keys: the 16-bit value FFFF seeks -1, not 65535.
    value = static_cast<double>(HostInteger(part, area, true));
  }
  return MdxNumKeyMake(key, value);
}

// ---- Character keys ------------------------------------------------------------

// Walks the key from its start: a text part takes the text up to the key's
// end (or a zero byte before it) and the walk moves past it and its
// terminator; any other part reads 8 characters as a decimal integer. A
// part that starts past the key's end reads nothing: empty text, or 0.
void DecodeCharacter(const TagInfo& tag, const uint8_t* key,
                     const KeyDescription& parts, uint8_t* area) {
  const uint32_t length = KeyLength(tag);
  const char* text = reinterpret_cast<const char*>(key);
  uint32_t position = 0;
  for (int32_t i = 0; i < parts.partCount; ++i) {
    const KeyPart& part = *parts.parts[i];
    const uint32_t left = position < length ? length - position : 0;
    const uint32_t at = position < length ? position : length;
    if (IsText(part)) {
      const uint32_t n = static_cast<uint32_t>(strnlen(text + at, left));
      PutText(part, area, text + at, n);
      position = at + n + 1;
    } else {
      const uint32_t take = left < kSinglePartWidth ? left : kSinglePartWidth;
      PutInteger(part, area, ParseInteger(key + at, take));
      position = at + kSinglePartWidth;
    }
  }
}

void AssembleCharacter(const TagInfo& tag, const KeyDescription& parts,
                       const uint8_t* area, uint8_t* key) {
  const uint32_t length = KeyLength(tag);
  char* out = reinterpret_cast<char*>(key);
  uint32_t end = 0;
  if (parts.partCount == 1) {
    const KeyPart& part = *parts.parts[0];
    if (IsText(part)) {
      const char* text;
      // No padding here: a text shorter than the key stays a prefix, and KeyPartsAssemble pads it
      // when a whole key is wanted.
      end = HostText(part, area, length, &text);
      std::memcpy(out, text, end);
    } else {
      PutJustified(out, kSinglePartWidth, length,
                   HostInteger(part, area, false));
      end = kSinglePartWidth < length ? kSinglePartWidth : length;
    }
    // end is at most KeyLength, so the key buffer must have one byte beyond the longest key.
    out[end] = '\0';
    return;
  }
  // Text "AB" of width 4, integer 7 of width 3 and a last text "XY" of width 5 give "AB    7XY",
  // nine characters. Parts that would start at or past the key length are left out.
  for (int32_t i = 0; i < parts.partCount && end < length; ++i) {
    const KeyPart& part = *parts.parts[i];
    const uint32_t room = length - end;
    const uint32_t width = Width(part);
    const bool last = i == parts.partCount - 1;
    if (IsText(part)) {
      const char* text;
      const uint32_t n = HostText(part, area, width < room ? width : room, &text);
      std::memcpy(out + end, text, n);
      // The last text ends the key at its own length, so the break skips both the padding and the
      // advance by full width.
      if (last) {
        end += n;
        break;
      }
      // Fills the part to its width so that the next one starts where DecodeCharacter will look
      // for it.
      for (uint32_t k = n; k < width && k < room; ++k) out[end + k] = ' ';
    } else {
      PutJustified(out + end, width, room, HostInteger(part, area, false));
    }
    end += width < room ? width : room;
  }
  out[end] = '\0';
}

}  // namespace

StatusCode KeyPartsCheck(const KeyDescription* parts, const void* area) {
  // No description, or one without parts, is valid: a walk may want no parts decoded. A null area
  // is accepted in that case alone.
  if (parts == nullptr || parts->partCount <= 0) return kOk;
  if (area == nullptr || parts->parts == nullptr) return kParameterNull;
  // Every entry is checked, though date, numeric and raw keys use only the first.
  for (int32_t i = 0; i < parts->partCount; ++i) {
    if (parts->parts[i] == nullptr) return kParameterNull;
  }
  return kOk;
}

void KeyPartsDecode(const TagInfo& tag, const uint8_t* key,
                    const KeyDescription* parts, uint8_t* area) {
  if (parts == nullptr || parts->partCount <= 0 || area == nullptr) return;
  switch (tag.key_type) {
    case kKeyDate:
      DecodeDate(*parts->parts[0], key, area);
      break;
    case kKeyNumeric:
      DecodeNumber(tag, *parts->parts[0], key, area);
      break;
    default:
      // Logical and binary keys are walked as character keys are, so that
      // each part gets no more than its own form's bytes.
      DecodeCharacter(tag, key, *parts, area);
      break;
  }
}

StatusCode KeyPartsAssemble(const TagInfo& tag, const KeyDescription* parts,
                            const uint8_t* area, bool whole, uint8_t* key) {
  std::memset(key, 0, kMdxKeyBufferSize);
  if (parts == nullptr || parts->partCount <= 0) return SysStatusSet(kOk);
  switch (tag.key_type) {
    case kKeyCharacter: {
      AssembleCharacter(tag, *parts, area, key);
      if (whole) {
        for (uint32_t k = 0; k < KeyLength(tag); ++k) {
          if (key[k] == '\0') key[k] = ' ';
        }
      }
      return SysStatusSet(kOk);
    }
    case kKeyDate:
      return AssembleDate(*parts->parts[0], area, key);
    case kKeyNumeric:
      return AssembleNumber(*parts->parts[0], area, key);
    default:
      std::memcpy(key, area + parts->parts[0]->keyOffset, KeyLength(tag));
      return SysStatusSet(kOk);
  }
}

}  // namespace xdb
