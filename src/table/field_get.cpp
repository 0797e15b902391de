// Field values read from the current table's record buffer: the stored text
// of one field turned into its caller form.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "date/date.h"
#include "runtime/bytes.h"
#include "runtime/number_text.h"
#include "runtime/sys.h"
#include "table/field_form.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DFGET";

// Numbers and block numbers are read from at most this many stored
// characters: the widest field whose width is a single length byte.
constexpr uint32_t kNumberTextMax = 255;

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips the white space from p on, the plain spaces of a right-justified
// number first.
const uint8_t* SkipSpaces(const uint8_t* p, const uint8_t* end) {
  while (p < end && *p == ' ') ++p;
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

// Takes the digits from p on into *digits (wrapping past 19 of them);
// returns the first byte past them.
const uint8_t* AddDigits(const uint8_t* p, const uint8_t* end,
                         uint64_t* digits) {
  uint64_t value = *digits;
  for (; p < end; ++p) {
    const uint32_t digit = static_cast<uint32_t>(*p) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  *digits = value;
  return p;
}


// The stored text as a zero-terminated string, cut to kNumberTextMax.
void NumberText(char (&text)[kNumberTextMax + 1], const uint8_t* stored,
                uint32_t width) {
  uint32_t length = width < kNumberTextMax ? width : kNumberTextMax;
  std::memcpy(text, stored, length);
  text[length] = '\0';
}

// The text-to-long reading of a 32-bit long over the stored bytes from p to
// end: leading white space, an optional sign and digits (a zero byte ends
// the text, as no other character would); a value beyond the range is held
// at its limit.
int32_t ReadLong(const uint8_t* p, const uint8_t* end) {
  // Block numbers stand right-justified: whole words of spaces first.
  while (end - p >= 8 && LoadWord(p) == kEightSpaces) p += 8;
  p = SkipSpaces(p, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t value = 0;
  for (; p < end; ++p) {
    const uint32_t digit = static_cast<uint32_t>(*p) - '0';
    if (digit > 9) break;
    if (value <= INT32_MAX) value = value * 10 + digit;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Numbers of at most 15 digits (an integer below 2^53, so exact in a
// double) and as many decimals are that integer divided by a power of ten
// that a double holds exactly: one correctly rounded division gives the
// double nearest the decimal value, which is what the text-to-double reading
// gives too.
constexpr uint32_t kExactDigitsMax = 15;
constexpr double kExactPowersOfTen[kExactDigitsMax + 1] = {
    1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The common stored number, blanks, an optional sign, digits with an
// optional point, read straight from the stored bytes; false for any other
// text (an exponent, more digits, no digits), which the text-to-double
// reading then takes.
bool ReadPlainNumber(const uint8_t* p, const uint8_t* end, double* value) {
  p = SkipSpaces(p, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Past 15 digits the integer may wrap; the text is then refused anyway.
  uint64_t digits = 0;
  const uint8_t* first = p;
  p = AddDigits(p, end, &digits);
  size_t count = static_cast<size_t>(p - first);
  size_t decimals = 0;
  if (p < end && *p == '.') {
    const uint8_t* fraction = ++p;
    p = AddDigits(p, end, &digits);
    decimals = static_cast<size_t>(p - fraction);
  }
  count += decimals;
  if (count == 0 || count > kExactDigitsMax) return false;
  // An exponent would belong to the number.
  if (p < end && (*p == 'e' || *p == 'E')) return false;
  double result = static_cast<double>(digits);
  if (decimals > 0) result /= kExactPowersOfTen[decimals];
  *value = negative ? -result : result;
  return true;
}

// A stored YYYYMMDD date re-written in the current date format.
StatusCode ConvertDate(char* out, const uint8_t* stored, uint32_t width,
                       bool blank) {
  const int32_t format = SysDateFormatGet();
  if (blank) {
    const DateFormatInfo* info = DateFormatInfoOf(format);
    if (info != nullptr && info->blank_picture != nullptr) {
      std::memcpy(out, info->blank_picture,
                  std::strlen(info->blank_picture) + 1);
    }
    return SysStatusGet();
  }
  // A date field of another width than eight (a foreign table's) holds no
  // date the engine can read: the caller gets what fits of the stored text.
  if (width != kDateStoredLength) {
    uint32_t length = width < kDateTextSize - 1 ? width : kDateTextSize - 1;
    std::memcpy(out, stored, length);
    out[length] = '\0';
    return SysFail(kModule, __LINE__, kBadFieldLength);
  }
  out[kDateStoredLength] = '\0';
  std::memcpy(out, stored, kDateStoredLength);
  int32_t year, month, day;
  StatusCode status;
  if (DateStoredRead(stored, &year, &month, &day)) {
    // Eight digits that name a date are already their text in the stored
    // format.
    status = SysStatusSet(kOk);
    if (format == kDateFormatStored) return status;
  } else {
    status = DateParse(&year, &month, &day, out, kDateFormatStored);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  status = DateFormat(out, format, year, month, day);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return SysStatusGet();
}

}  // namespace

bool DbfStoredPlainNumber(const uint8_t* stored, uint32_t width,
                          double* value) {
  const uint32_t length = width < kNumberTextMax ? width : kNumberTextMax;
  return ReadPlainNumber(stored, stored + length, value);
}

double DbfStoredNumber(const uint8_t* stored, uint32_t width) {
  double value = 0.0;
  if (DbfStoredPlainNumber(stored, width, &value)) return value;
  char text[kNumberTextMax + 1];
  NumberText(text, stored, width);
  return SysNumberRead(text);
}

int32_t DbfStoredBlock(const uint8_t* stored, uint32_t width) {
  const uint32_t length = width < kNumberTextMax ? width : kNumberTextMax;
  return ReadLong(stored, stored + length);
}

StatusCode DbfFieldConvert(void* out, int16_t field, char type) {
  if (out == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  const TableFile* table = DbfCurrent();
  if (table == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  if (field < 0 || field >= table->field_count) {
    return SysFail(kModule, __LINE__, kInvalidFieldCount);
  }
  const uint8_t* descriptor = TableField(*table, static_cast<uint32_t>(field));
  const uint8_t* stored = table->record + DescriptorOffset(descriptor);
  const uint32_t width = DescriptorWidth(descriptor);
  uint8_t* bytes = static_cast<uint8_t*>(out);

  const bool blank = DbfStoredBlank(stored, width);
  if (blank) SysStatusSet(kFieldEmpty);

  const uint8_t kind = static_cast<uint8_t>(type);
  switch (kind) {
    case 'C':
      std::memcpy(bytes, stored, width);
      bytes[width] = '\0';
      break;
    case 'D':
      return ConvertDate(static_cast<char*>(out), stored, width, blank);
    case 'N':
    case 'F': {
      const double value = blank ? 0.0 : DbfStoredNumber(stored, width);
      std::memcpy(bytes, &value, sizeof value);
      break;
    }
    case 'M':
    case 'B': {
      const int32_t block = blank ? 0 : DbfStoredBlock(stored, width);
      std::memcpy(bytes, &block, sizeof block);
      break;
    }
    case 'L':
      if (blank) {
        bytes[0] = kLogicalUnknown;
      } else {
        // No truth value: the output keeps what it held.
        const int32_t truth = DbfStoredTruth(stored, width);
        if (truth >= 0) bytes[0] = static_cast<uint8_t>(truth);
      }
      break;
    default: {
      const uint32_t size = FieldBinarySize(kind);
      if (size == 0) break;  // G and the types without meaning
      // A binary field narrower than its value (a foreign table's) has no
      // whole value to give.
      if (width < size) return SysFail(kModule, __LINE__, kBadFieldLength);
      if (blank) {
        std::memset(bytes, 0, size);
      } else {
        std::memcpy(bytes, stored, size);
      }
      break;
    }
  }
  return SysStatusGet();
}

StatusCode DbfFieldGet(int32_t handle, uint16_t field, void* out) {
  const int16_t number = static_cast<int16_t>(field);
  StatusCode status = DbfFieldCheck(handle, number);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const uint8_t* descriptor =
      TableField(*DbfCurrent(), static_cast<uint32_t>(number));
  status = DbfFieldConvert(out, number,
                           static_cast<char>(DescriptorType(descriptor)));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return status;
}

}  // namespace xdb
