// Field values written into the current table's record buffer: a caller form
// turned into the stored text of one field, never past the field's width.
#include <cmath>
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

constexpr char kModule[] = "C_ALL\\DFPUT";

// Room for a number's written form in any field whose width is one length
// byte; wider written forms are refused before they are stored.
constexpr size_t kNumberTextSize = 512;

// A block number is written in ten characters (the widest 32-bit number).
constexpr uint32_t kBlockNumberWidth = 10;

void FillBlanks(uint8_t* stored, uint32_t width) {
  std::memset(stored, ' ', width);
}

StatusCode StoreText(uint8_t* stored, uint32_t width, const char* text) {
  // Never looks further into the text than one character past the width.
  uint32_t length = 0;
  while (length <= width && text[length] != '\0') ++length;
  if (length > width) {
    SysStatusSet(kFieldTruncated);
    length = width;
  }
  FillBlanks(stored, width);
  std::memcpy(stored, text, length);
  return SysStatusGet();
}

// Writes value with decimals digits after the point, right-aligned in width
// characters. False when the written form does not fit the field (or the
// text area): stored cut, it would read as another number.
bool WriteNumber(char (&text)[kNumberTextSize], double value, uint32_t width,
                 uint32_t decimals, bool* exact) {
  int32_t length =
      SysNumberWrite(text, sizeof text, static_cast<int32_t>(width),
                     static_cast<int32_t>(decimals), value, exact);
  return length >= 0 && static_cast<uint32_t>(length) <= width &&
         static_cast<size_t>(length) < sizeof text;
}

StatusCode StoreNumber(uint8_t* stored, const uint8_t* descriptor,
                       uint32_t width, const void* value) {
  double input;
  std::memcpy(&input, value, sizeof input);
  // Infinities and NaN have no text form that reads back as a number.
  if (!std::isfinite(input)) return SysFail(kModule, __LINE__, kBadData);
  const uint32_t decimals = DescriptorDecimals(descriptor);
  char text[kNumberTextSize];
  bool exact = false;
  if (!WriteNumber(text, input, width, decimals, &exact)) {
    return SysFail(kModule, __LINE__, kBadData);
  }
  // A text that kept every digit of the value reads back as the value.
  const double written = exact ? input : SysNumberRead(text);
  if (written > DescriptorLargest(descriptor)) {
    return SysFail(kModule, __LINE__, kBadData);
  }
  if (written != input) {
    SysStatusSet(kNumericRounded);
    if (!WriteNumber(text, written, width, decimals, &exact)) {
      return SysFail(kModule, __LINE__, kBadData);
    }
  }
  std::memcpy(stored, text, width);
  return SysStatusGet();
}

bool AllDigits(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool OnlyBlanks(const char* text) {
  if (*text == '\0') return false;
  while (*text == ' ') ++text;
  return *text == '\0';
}

StatusCode StoreDate(uint8_t* stored, uint32_t width, const char* value) {
  // A date text is at most ten characters; one more is read, so that a
  // longer text is seen to be too long.
  char text[kDateTextSize + 1];
  size_t length = 0;
  while (length < kDateTextSize && value[length] != '\0') {
    text[length] = value[length];
    ++length;
  }
  text[length] = '\0';

  if (OnlyBlanks(text)) {
    FillBlanks(stored, width);
    return SysStatusGet();
  }
  int32_t year, month, day;
  const int32_t format = SysDateFormatGet();
  StatusCode status = DateParse(&year, &month, &day, text, format);
  if (status == kFileEmpty) {
    FillBlanks(stored, width);
    return SysStatusSet(kOk);
  }
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Only an eight-character field holds a stored date.
  if (width != kDateStoredLength) {
    return SysFail(kModule, __LINE__, kBadFieldLength);
  }
  // Eight digits that name a date in the stored format are already their
  // stored text.
  if (format == kDateFormatStored && length == kDateStoredLength &&
      AllDigits(text, length)) {
    std::memcpy(stored, text, kDateStoredLength);
    return SysStatusGet();
  }
  char date[kDateTextSize];
  status = DateFormat(date, kDateFormatStored, year, month, day);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  std::memcpy(stored, date, kDateStoredLength);
  return SysStatusGet();
}

StatusCode StoreLogical(uint8_t* stored, uint32_t width, const void* value) {
  // A field of width 0 has no place for the value (and its image slot no
  // room for it).
  if (width == 0) return SysStatusGet();
  uint8_t letter;
  switch (*static_cast<const uint8_t*>(value)) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
    case 1:
      letter = 'T';
      break;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
    case 0:
      letter = 'F';
      break;
    case ' ':
    case kLogicalUnknown:
      letter = ' ';
      break;
    default:
      return SysFail(kModule, __LINE__, kBadData);
  }
  stored[0] = letter;
  return SysStatusGet();
}

// A block number, right-aligned in the field: in tables made by the engine
// exactly ten characters.
StatusCode StoreBlockNumber(uint8_t* stored, uint32_t width,
                            const void* value) {
  uint32_t block;
  std::memcpy(&block, value, sizeof block);
  // Readers take the number as a signed 32-bit one.
  if (block > static_cast<uint32_t>(INT32_MAX)) {
    return SysFail(kModule, __LINE__, kBadData);
  }
  char digits[kBlockNumberWidth + 1];
  uint32_t length = 0;
  do {
    digits[kBlockNumberWidth - 1 - length++] =
        static_cast<char>('0' + block % 10);
    block /= 10;
  } while (block != 0);
  if (length > width) return SysFail(kModule, __LINE__, kBadData);
  FillBlanks(stored, width);
  std::memcpy(stored + width - length, digits + kBlockNumberWidth - length,
              length);
  return SysStatusGet();
}

StatusCode StoreBinary(uint8_t* stored, uint32_t width, uint32_t size,
                       const void* value) {
  if (width < size) return SysFail(kModule, __LINE__, kBadFieldLength);
  std::memcpy(stored, value, size);
  return SysStatusGet();
}

}  // namespace

StatusCode DbfFieldStore(const void* value, int16_t field, char type) {
  if (value == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  TableFile* table = DbfCurrent();
  if (table == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  if (field < 0 || field >= table->field_count) {
    return SysFail(kModule, __LINE__, kInvalidFieldCount);
  }
  const uint8_t* descriptor = TableField(*table, static_cast<uint32_t>(field));
  uint8_t* stored = table->record + DescriptorOffset(descriptor);
  const uint32_t width = DescriptorWidth(descriptor);

  const uint8_t kind = static_cast<uint8_t>(type);
  switch (kind) {
    case 'C':
      return StoreText(stored, width, static_cast<const char*>(value));
    case 'N':
    case 'F':
      return StoreNumber(stored, descriptor, width, value);
    case 'D':
      return StoreDate(stored, width, static_cast<const char*>(value));
    case 'L':
      return StoreLogical(stored, width, value);
    case 'M':
    case 'B':
      return StoreBlockNumber(stored, width, value);
    default: {
      const uint32_t size = FieldBinarySize(kind);
      if (size == 0) return SysStatusGet();  // G and the types without meaning
      return StoreBinary(stored, width, size, value);
    }
  }
}

StatusCode DbfFieldPut(int32_t handle, uint16_t field, const void* value) {
  const int16_t number = static_cast<int16_t>(field);
  StatusCode status = DbfFieldCheck(handle, number);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const uint8_t* descriptor =
      TableField(*DbfCurrent(), static_cast<uint32_t>(number));
  status = DbfFieldStore(value, number,
                         static_cast<char>(DescriptorType(descriptor)));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return status;
}

StatusCode DbfFieldPutByName(int32_t handle, const char* name,
                             const void* value) {
  uint32_t number = 0;
  StatusCode status = DbfFieldNumber(handle, &number, name);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return DbfFieldPut(handle, static_cast<uint16_t>(number), value);
}

}  // namespace xdb
