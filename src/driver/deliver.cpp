// Record delivery for the host: each field of a record taken in its caller
// form and written into the host's slot in the form the host asked for.
#include "driver/deliver.h"

#include <cmath>
#include <cstring>

#include "date/date.h"
#include "driver/driver_state.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

// The binding 0 name that makes delivery start at field 1.
constexpr char kRecordNumBinding[] = "RecordNum";

// The day number a host gets for an empty or unreadable date.
constexpr int32_t kNoDay = -1;

// How a numeric field's slot takes its value: the value times 100 as a
// double, or truncated into an integer of size bytes. Three bytes, so that
// it travels in one register.
struct NumberSlot {
  bool is_double;
  uint8_t size;
  bool minus_one_empty;  // a value of exactly -1 is also flagged empty
};

NumberSlot NumberSlotOf(uint16_t host_type, HostReading reading) {
  if (host_type == kHostDouble || host_type == kHostDoubleOther) {
    return {true, sizeof(double), false};
  }
  if (host_type == kHostInt32 || host_type == kHostInt32Other) {
    return {false, 4, false};
  }
  if (reading == HostReading::kByKey) return {false, 2, false};
  switch (host_type) {
    case kHostInt8:
    case kHostInt8Other:
      return {false, 1, false};
    case kHostInt32MinusOneEmpty:
      return {false, 4, true};
    default:
      return {false, 2, false};
  }
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

void StoreI32(uint8_t* slot, int32_t value) {
  std::memcpy(slot, &value, sizeof value);
}

void StoreI16(uint8_t* slot, int16_t value) {
  std::memcpy(slot, &value, sizeof value);
}

// A numeric value (or 0 for an empty one) in the slot's host form.
void StoreNumber(uint8_t* slot, const NumberSlot& form, double value) {
  if (form.is_double) {
    const double scaled = value * 100.0;
    std::memcpy(slot, &scaled, sizeof scaled);
  } else {
    StoreHostInteger(slot, form.size, value);
  }
}

// Reads n digits at text as a number; -1 when one is not a digit.
int32_t Digits(const char* text, int n) {
  int32_t value = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The day number of a date text: eight digits YYYYMMDD, or mm/dd/yy of the
// 1900s when the text holds a "/". -1 when it names no date.
int32_t DayNumber(const char* text) {
  int32_t year, month, day;
  if (std::strchr(text, '/') != nullptr) {
    if (std::strlen(text) < 8 || text[2] != '/' || text[5] != '/') return kNoDay;
    month = Digits(text, 2);
    day = Digits(text + 3, 2);
    year = Digits(text + 6, 2);
    if (year >= 0) year += 1900;
  } else {
    if (std::strlen(text) < kDateStoredLength) return kNoDay;
    year = Digits(text, 4);
    month = Digits(text + 4, 2);
    day = Digits(text + 6, 2);
  }
  if (year < 0 || month < 0 || day < 0) return kNoDay;
  return DateJulianDay(static_cast<int16_t>(year), static_cast<uint16_t>(month),
                       static_cast<uint16_t>(day));
}

// Checks the bindings of fields first to count - 1 before anything is read:
// kParameterNull for a missing one. Every host type has a form, so none is
// refused.
StatusCode CheckBindings(const HostRecord& host, uint32_t first,
                         uint32_t count) {
  for (uint32_t i = first; i < count; ++i) {
    if (host.bindings[i] == nullptr) return kParameterNull;
  }
  return kOk;
}

// Delivers field i through the table's field reading; returns its status (0
// after an empty field). A negative status ends the record.
StatusCode DeliverField(int32_t table, uint32_t i, const FieldPlace& field,
                        const NumberSlot& form, uint8_t* value,
                        uint8_t* slot, uint16_t* empty) {
  const uint16_t number = static_cast<uint16_t>(i);
  switch (field.type) {
    case 'C': {
      StatusCode status = DbfFieldGet(table, number, value);
      if (status == kFieldEmpty) {
        slot[0] = '\0';
        *empty = 1;
        return SysStatusSet(kOk);
      }
      if (IsFailure(status)) return status;
      // At most the first 255 characters, without trailing spaces.
      const uint32_t width = field.width;
      size_t length = strnlen(reinterpret_cast<const char*>(value),
                              width < kHostTextMax ? width : kHostTextMax);
      while (length > 0 && value[length - 1] == ' ') --length;
      std::memcpy(slot, value, length);
      slot[length] = '\0';
      return status;
    }
    case 'D': {
      StatusCode status = DbfFieldGet(table, number, value);
      int32_t day = kNoDay;
      if (!IsFailure(status) && status != kFieldEmpty) {
        day = DayNumber(reinterpret_cast<const char*>(value));
      }
      StoreI32(slot, day);
      if (day == kNoDay) {
        // Empty, or a stored date that names no day: reported empty, and
        // the rest of the record is delivered.
        *empty = 1;
        return SysStatusSet(kOk);
      }
      return status;
    }
    case 'N':
    case 'F': {
      double number_value = 0.0;
      StatusCode status = DbfFieldGet(table, number, &number_value);
      if (IsFailure(status) || status == kFieldEmpty) {
        // Never the previous record's value: 0, and the field is empty.
        StoreNumber(slot, form, 0.0);
        *empty = 1;
        return SysStatusSet(kOk);
      }
      StoreNumber(slot, form, number_value);
      if (form.minus_one_empty && number_value == -1.0) {
        *empty = 1;
      }
      return status;
    }
    case 'L': {
      uint8_t truth = 0;
      StatusCode status = DbfFieldGet(table, number, &truth);
      if (IsFailure(status) || status == kFieldEmpty) {
        StoreI16(slot, 0);
        *empty = 1;
        return SysStatusSet(kOk);
      }
      const bool is_true = truth != 0 && truth != '?';
      StoreI16(slot, is_true ? 1 : 0);
      return SysStatusSet(kOk);
    }
    case 'M':
    case 'B': {
      int32_t block = 0;
      StatusCode status = DbfFieldGet(table, number, &block);
      if (IsFailure(status)) return status;
      if (field.type == 'B') {
        // Negated in unsigned arithmetic: -2^31 stays itself, no overflow.
        block = static_cast<int32_t>(0u - static_cast<uint32_t>(block));
      }
      StoreI32(slot, block);
      if (status == kFieldEmpty) {
        *empty = 1;
        return SysStatusSet(kOk);
      }
      return status;
    }
    default:
      // G and the binary types have no host form: the slot is untouched.
      return SysStatusSet(kOk);
  }
}


// The place of the first zero byte among the length bytes at text, or
// length when there is none; eight bytes at a time, as texts rarely hold
// one.
size_t ZeroOrEnd(const uint8_t* text, size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
    const uint64_t word = LoadWord(text + i);
    if (((word - kOnes) & ~word & kHighs) != 0) break;
  }
  for (; i < length; ++i) {
    if (text[i] == 0) return i;
  }
  return length;
}

// Writes the length bytes at text and a terminator into slot, in words:
// the last word may overlap the one before, so that no byte past the
// terminator is written.
void CopyText(uint8_t* slot, const uint8_t* text, size_t length) {
  if (length >= 8) {
    size_t i = 0;
    for (; i + 8 < length; i += 8) std::memcpy(slot + i, text + i, 8);
    std::memcpy(slot + length - 8, text + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(slot, text, 4);
    std::memcpy(slot + length - 4, text + length - 4, 4);
  } else {
    for (size_t i = 0; i < length; ++i) slot[i] = text[i];
  }
  slot[length] = '\0';
}

// How a field delivered from its stored bytes came out.
enum class Delivered : uint8_t {
  kValue,   // the slot holds the field's value
  kEmpty,   // the slot holds the empty value; the field is flagged empty
  kNot,     // nothing written: the table's field reading must deliver it
};

// A character field: at most its first 255 characters, up to a zero byte,
// without trailing spaces; a field of only spaces is empty.
Delivered DeliverText(const uint8_t* stored, uint32_t width, uint8_t* slot) {
  // The text ends at its last byte that is not a space.
  size_t end = width;
  while (end >= sizeof(uint64_t) && LoadWord(stored + end - 8) == kEightSpaces) {
    end -= sizeof(uint64_t);
  }
  if (end >= sizeof(uint64_t)) {
    // The word before holds a byte that is no space: its spaces at the
    // end are, in the little-endian order of the targets, its high zero
    // bytes once the spaces are cleared.
    const uint64_t word = LoadWord(stored + end - 8);
    end -= static_cast<size_t>(__builtin_clzll(word ^ kEightSpaces) / 8);
  } else {
    while (end > 0 && stored[end - 1] == ' ') --end;
  }
  if (end == 0 && width > 0) {
    slot[0] = '\0';
    return Delivered::kEmpty;
  }
  // A zero byte (which can only come before the end) or the 255th
  // character ends it early, and the spaces before go too.
  size_t length = ZeroOrEnd(stored, end < kHostTextMax ? end : kHostTextMax);
  while (length > 0 && stored[length - 1] == ' ') --length;
  CopyText(slot, stored, length);
  return Delivered::kValue;
}

// A date field in the stored date format as the host's day number; an
// empty one as -1, flagged. Any other stored date (and any other date
// format) is left to the field reading, with the statuses and trace of a
// damaged date.
Delivered DeliverDate(const uint8_t* stored, uint32_t width,
                      int32_t date_format, uint8_t* slot) {
  int32_t year, month, day;
  if (width == kDateStoredLength && date_format == kDateFormatStored &&
      DateStoredRead(stored, &year, &month, &day)) {
    // A day that the stored format names is a day of the calendars the
    // day numbers follow (a Gregorian leap year is a Julian one too), so
    // its number needs no second check.
    StoreI32(slot, DateJulianDayNumber(static_cast<int16_t>(year),
                                       static_cast<uint16_t>(month),
                                       static_cast<uint16_t>(day)));
    return Delivered::kValue;
  }
  if (DbfStoredBlank(stored, width)) {
    StoreI32(slot, kNoDay);
    return Delivered::kEmpty;
  }
  return Delivered::kNot;
}

// A number field in the slot's form; a blank one as 0, flagged.
Delivered DeliverNumber(const uint8_t* stored, uint32_t width,
                        const NumberSlot& form, uint8_t* slot) {
  double value = 0.0;
  if (!DbfStoredPlainNumber(stored, width, &value)) {
    if (DbfStoredBlank(stored, width)) {
      StoreNumber(slot, form, 0.0);
      return Delivered::kEmpty;
    }
    value = DbfStoredNumber(stored, width);
  }
  StoreNumber(slot, form, value);
  return form.minus_one_empty && value == -1.0 ? Delivered::kEmpty
                                               : Delivered::kValue;
}

// The block number of a memo field as tables store it, right-justified
// digits after spaces, read straight from the bytes: false for any other
// text (a sign, other blanks, more than nine digits, or none).
bool PlainBlock(const uint8_t* stored, uint32_t width, int32_t* block) {
  const uint8_t* p = stored;
  const uint8_t* const end = stored + width;
  while (end - p >= 8 && LoadWord(p) == kEightSpaces) p += 8;
  while (p < end && *p == ' ') ++p;
  if (p == end || end - p > 9) return false;
  int32_t value = 0;
  for (; p < end; ++p) {
    const uint32_t digit = static_cast<uint32_t>(*p) - '0';
    if (digit > 9) return false;
    value = value * 10 + static_cast<int32_t>(digit);
  }
  *block = value;
  return true;
}

// A memo field's block number (negated for a binary memo); a blank one as
// 0, flagged.
Delivered DeliverBlock(const uint8_t* stored, uint32_t width, bool binary,
                       uint8_t* slot) {
  int32_t block = 0;
  bool blank = false;
  if (!PlainBlock(stored, width, &block)) {
    blank = DbfStoredBlank(stored, width);
    block = blank ? 0 : DbfStoredBlock(stored, width);
  }
  if (binary) {
    // Negated in unsigned arithmetic: -2^31 stays itself, no overflow.
    block = static_cast<int32_t>(0u - static_cast<uint32_t>(block));
  }
  StoreI32(slot, block);
  return blank ? Delivered::kEmpty : Delivered::kValue;
}

// Delivers field i straight from its stored bytes when the outcome is known
// without the table's field reading: every field but a date that is not
// eight digits naming a day in the stored date format. A field delivered
// here leaves the status 0, as the field reading would.
Delivered DeliverStored(const FieldPlace& field, const uint8_t* stored,
                        uint16_t host_type, HostReading reading,
                        int32_t date_format, uint8_t* slot) {
  const uint32_t width = field.width;
  switch (field.type) {
    case 'C':
      return DeliverText(stored, width, slot);
    case 'D':
      return DeliverDate(stored, width, date_format, slot);
    case 'N':
    case 'F':
      return DeliverNumber(stored, width, NumberSlotOf(host_type, reading),
                           slot);
    case 'L':
      if (DbfStoredBlank(stored, width)) {
        StoreI16(slot, 0);
        return Delivered::kEmpty;
      }
      StoreI16(slot, DbfStoredTruth(stored, width) == 1 ? 1 : 0);
      return Delivered::kValue;
    case 'M':
      return DeliverBlock(stored, width, false, slot);
    case 'B':
      return DeliverBlock(stored, width, true, slot);
    default:
      // G and the binary types have no host form: the slot is untouched.
      return Delivered::kValue;
  }
}

// Makes the delivery layout that of table (info from DbfRecordInfo), unless
// it is so already: its field places, and room for the caller form of its
// widest field for the fields that the field reading delivers.
StatusCode LayoutFor(int32_t table, const RecordInfo& info) {
  DriverState& state = DriverStateGet();
  DeliveryLayout& layout = state.layout;
  if (layout.serial == info.serial && layout.serial != 0) return kOk;
  layout.serial = 0;
  const uint32_t count = static_cast<uint32_t>(info.field_count);
  if (count > layout.place_room) {
    void* block = layout.places;
    if (IsFailure(SysRealloc(&block, count * sizeof(FieldPlace)))) {
      return SysStatusSet(kMemoryAllocationError);
    }
    layout.places = static_cast<FieldPlace*>(block);
    layout.place_room = count;
  }
  StatusCode status = DbfFieldPlaces(table, layout.places);
  if (IsFailure(status)) return status;
  // The caller form of the widest field, and never less than a date text
  // or a number.
  uint32_t widest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (layout.places[i].width > widest) widest = layout.places[i].width;
  }
  uint32_t value_size = widest + 1;
  if (value_size < kDateTextSize) value_size = kDateTextSize;
  status = DriverScratchReserve(0, value_size);
  if (IsFailure(status)) return status;
  layout.field_count = count;
  layout.serial = info.serial;
  return kOk;
}

}  // namespace

void StoreHostInteger(uint8_t* slot, uint32_t size, double value) {
  const double low = -std::ldexp(1.0, static_cast<int>(8 * size - 1));
  const double high = std::ldexp(1.0, static_cast<int>(8 * size)) - 1.0;
  double kept = std::isnan(value) ? 0.0 : std::trunc(value);
  if (kept < low) kept = low;
  if (kept > high) kept = high;
  const int64_t whole = static_cast<int64_t>(kept);
  const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(whole));
  uint8_t bytes[4];
  for (uint32_t k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(bits >> (8 * k));
  // The slot holds the low bytes in the host's (little-endian) order.
  std::memcpy(slot, bytes, size);
}

StatusCode DeliverRecord(int32_t table, uint32_t record,
                         const HostRecord& host, HostReading reading,
                         uint16_t* found) {
  const StatusCode last = SysStatusGet();
  if (IsFailure(last)) return last;
  if (host.area == nullptr || host.bindings == nullptr || found == nullptr) {
    return kParameterNull;
  }
  RecordInfo info{};
  StatusCode status = DbfRecordInfo(table, &info);
  if (IsFailure(status)) return status;
  status = LayoutFor(table, info);
  if (IsFailure(status)) return status;
  DriverState& state = DriverStateGet();
  const DeliveryLayout& layout = state.layout;
  const uint32_t count = layout.field_count;
  const FieldPlace* places = layout.places;

  uint32_t first = 0;
  if (count > 0) {
    if (host.bindings[0] == nullptr) return kParameterNull;
    const char* name = host.bindings[0]->name;
    if (name != nullptr && EqualsIgnoringCase(name, kRecordNumBinding)) {
      first = 1;
    }
  }
  status = CheckBindings(host, first, count);
  if (IsFailure(status)) return status;

  // Record numbers past 2^31 - 1 lie outside every table, as 0 does. The
  // table is still the current one: describing it selected it.
  const uint8_t* stored = nullptr;
  status = DbfCurrentRecordRead(
      static_cast<int32_t>(record > INT32_MAX ? 0 : record), &stored);
  if (status == kFilePointerRepositionFailed) {
    *found = 0;
    return SysStatusSet(kOk);
  }
  if (IsFailure(status)) return status;
  *found = 1;

  const int32_t date_format = SysDateFormatGet();
  uint16_t* const flags = host.empty_flags;
  for (uint32_t i = first; i < count; ++i) {
    const FieldPlace& place = places[i];
    const FieldBinding& binding = *host.bindings[i];
    if (reading == HostReading::kByKey && place.type == 'B') {
      // A keyed read leaves a binary memo's slot as it was.
      if (flags != nullptr) flags[i] = 0;
      status = kOk;
      continue;
    }
    uint8_t* slot = host.area + binding.offset;
    const Delivered delivered =
        DeliverStored(place, stored + place.offset, binding.hostType, reading,
                      date_format, slot);
    if (delivered != Delivered::kNot) {
      if (flags != nullptr) flags[i] = delivered == Delivered::kEmpty ? 1 : 0;
      status = kOk;
      continue;
    }
    uint16_t ignored = 0;
    uint16_t* empty = flags != nullptr ? &flags[i] : &ignored;
    *empty = 0;
    const NumberSlot form = place.type == 'N' || place.type == 'F'
                                ? NumberSlotOf(binding.hostType, reading)
                                : NumberSlot{};
    status = DeliverField(table, i, place, form, state.value, slot, empty);
    if (IsFailure(status)) return status;
  }
  // The status of the last field; a field delivered from its stored bytes
  // leaves 0 as the field reading does.
  return SysStatusSet(status);
}

}  // namespace xdb
