// Field values read from the current table's record buffer: the stored text
// of one field turned into its caller form.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "date/date.h"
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

bool IsBlank(const uint8_t* stored, uint32_t width) {
  if (width == 0) return false;
  for (uint32_t i = 0; i < width; ++i) {
    if (stored[i] != ' ') return false;
  }
  return true;
}

// The stored text as a zero-terminated string, cut to kNumberTextMax.
void NumberText(char (&text)[kNumberTextMax + 1], const uint8_t* stored,
                uint32_t width) {
  uint32_t length = width < kNumberTextMax ? width : kNumberTextMax;
  std::memcpy(text, stored, length);
  text[length] = '\0';
}

// The text-to-long reading of a 32-bit long: leading white space, an optional
// sign and digits; a value beyond the range is held at its limit.
int32_t ReadLong(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool AllDigits(const uint8_t* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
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
  StatusCode status = DateParse(&year, &month, &day, out, kDateFormatStored);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Eight digits that name a date are already their text in the stored
  // format.
  if (format == kDateFormatStored && AllDigits(stored, kDateStoredLength)) {
    return SysStatusGet();
  }
  status = DateFormat(out, format, year, month, day);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return SysStatusGet();
}

}  // namespace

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

  const bool blank = IsBlank(stored, width);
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
      double value = 0.0;
      if (!blank) {
        char text[kNumberTextMax + 1];
        NumberText(text, stored, width);
        value = SysNumberRead(text);
      }
      std::memcpy(bytes, &value, sizeof value);
      break;
    }
    case 'M':
    case 'B': {
      int32_t block = 0;
      if (!blank) {
        char text[kNumberTextMax + 1];
        NumberText(text, stored, width);
        block = ReadLong(text);
      }
      std::memcpy(bytes, &block, sizeof block);
      break;
    }
    case 'L':
      if (blank) {
        bytes[0] = kLogicalUnknown;
      } else if (width > 0) {
        switch (stored[0]) {
          case 'T':
          case 't':
          case 'Y':
          case 'y':
          case 1:
            bytes[0] = 1;
            break;
          case 'F':
          case 'f':
          case 'N':
          case 'n':
          case 0:
            bytes[0] = 0;
            break;
          default:  // no truth value: the output keeps what it held
            break;
        }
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
