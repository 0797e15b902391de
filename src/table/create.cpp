// Creating a new, empty table file from a list of field descriptions, with
// the limits and version byte of the chosen dialect.
#include <cstring>

#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DCREATE";

constexpr int32_t kDialectMax = 9;
constexpr int32_t kDialectPaddedTerminator = 9;
constexpr int32_t kDialectWideCharacter = 6;

// Widths and lengths a dialect allows: C widths up to 254 (2048 in the wide
// character dialect), N widths up to 19 (20 where F fields exist), decimals
// below 16 where the dialect asks, records up to 4000 bytes (8192).
constexpr int32_t kCharacterWidthMost = 254;
constexpr int32_t kCharacterWidthMostWide = 2048;
constexpr int32_t kNumericWidthMost = 19;
constexpr int32_t kNumericWidthMostFloat = 20;
constexpr int32_t kDecimalsLimit = 16;
constexpr uint32_t kRecordLengthMost = 4000;
constexpr uint32_t kRecordLengthMostWide = 8192;
// Decimals leave room for at least a point and one digit.
constexpr int32_t kDecimalsRoom = 2;

// The widths of the types whose width is fixed.
constexpr int32_t kWidthDate = 8;
constexpr int32_t kWidthLogical = 1;
constexpr int32_t kWidthMemo = 10;
// Binary types 1 and 14; 2, 3, 4 and 12; 5 and 6.
constexpr int32_t kWidthBinaryLong = 8;
constexpr int32_t kWidthBinary = 4;
constexpr int32_t kWidthBinaryShort = 2;

constexpr uint8_t kVersionMemoDbase = 0x83;
constexpr uint8_t kVersionMemoDialect2 = 0x8B;
constexpr uint8_t kVersionMemoDialect48 = 0xF5;

// What a dialect allows and writes.
struct Dialect {
  int32_t most_fields;
  uint8_t memo_version;
  bool float_type;         // F fields, and N fields up to width 20
  bool decimals_below_16;  // N and F decimals must stay below 16
};

Dialect DialectOf(int32_t dialect) {
  switch (dialect) {
    case 0:
      return {128, kVersionPlain, false, false};
    case 2:
      return {255, kVersionMemoDialect2, true, false};
    case 4:
      return {128, kVersionMemoDialect48, true, false};
    case 5:
      return {1023, kVersionMemoDbase, false, true};
    case 6:
      return {1023, kVersionMemoDbase, false, true};
    case 7:
      return {512, kVersionMemoDbase, false, true};
    case 8:
      return {255, kVersionMemoDialect48, true, false};
    default:
      return {128, kVersionMemoDbase, false, true};  // 1, 3, 9
  }
}

// Checks one field description and completes it in place (name
// upper-cased, fixed widths set); returns its width through *width and its
// type letter in upper case through *letter_out, which the caller stores once
// the record length has been checked too.
StatusCode CheckField(FieldShape* field, int32_t dialect, const Dialect& rules,
                      uint8_t* version, uint32_t* width, uint8_t* letter_out) {
  size_t name_length = strnlen(field->name, sizeof field->name);
  if (name_length == 0 || name_length > kFieldNameMax) {
    return SysFail(kModule, __LINE__, kFieldNameInvalid);
  }
  PlatformGet().AnsiUpper(field->name);
  uint8_t type = static_cast<uint8_t>(field->type & 0xFF);
  uint8_t letter = type >= 'a' && type <= 'z'
                       ? static_cast<uint8_t>(type - 'a' + 'A')
                       : type;
  int32_t fixed = -1;
  switch (letter) {
    case 'C': {
      int32_t most = dialect == kDialectWideCharacter ? kCharacterWidthMostWide
                                                      : kCharacterWidthMost;
      if (field->width < 1 || field->width > most) {
        return SysFail(kModule, __LINE__, kBadFieldLength);
      }
      field->decimals = 0;
      break;
    }
    case 'F':
      if (!rules.float_type)
        return SysFail(kModule, __LINE__, kInvalidFieldType);
      [[fallthrough]];
    case 'N': {
      int32_t most =
          rules.float_type ? kNumericWidthMostFloat : kNumericWidthMost;
      if (field->width < 1 || field->width > most) {
        return SysFail(kModule, __LINE__, kBadFieldLength);
      }
      if (field->decimals < 0 ||
          (field->decimals >= 1 &&
           field->decimals > field->width - kDecimalsRoom) ||
          (rules.decimals_below_16 && field->decimals >= kDecimalsLimit)) {
        return SysFail(kModule, __LINE__, kDecimalsInvalid);
      }
      break;
    }
    case 'D':
      fixed = kWidthDate;
      break;
    case 'L':
      fixed = kWidthLogical;
      break;
    case 'M':
    case 'B':
      fixed = kWidthMemo;
      *version = rules.memo_version;
      break;
    case kTypeBinaryDouble:
    case kTypeBinary14:
      fixed = kWidthBinaryLong;
      break;
    case kTypeBinaryFloat:
    case kTypeBinaryU32:
    case kTypeBinaryI32:
    case kTypeBinary12:
      fixed = kWidthBinary;
      break;
    case kTypeBinaryU16:
    case kTypeBinaryI16:
      fixed = kWidthBinaryShort;
      break;
    default:
      return SysFail(kModule, __LINE__, kInvalidFieldType);
  }
  if (fixed >= 0) {
    field->width = fixed;
    field->decimals = 0;
  }
  *width = static_cast<uint32_t>(field->width) & 0xFFFF;
  *letter_out = letter;
  return SysStatusSet(kOk);
}

void MakeDescriptor(const FieldShape& field, uint8_t* descriptor) {
  std::memset(descriptor, 0, kDescriptorSize);
  std::memcpy(descriptor + kDescriptorName, field.name,
              strnlen(field.name, kFieldNameMax));
  uint8_t type = static_cast<uint8_t>(field.type & 0xFF);
  descriptor[kDescriptorType] = type;
  descriptor[kDescriptorLength] = static_cast<uint8_t>(field.width);
  descriptor[kDescriptorDecimals] = type == 'C'
                                        ? static_cast<uint8_t>(field.width >> 8)
                                        : static_cast<uint8_t>(field.decimals);
}

// Writes header, descriptors and terminator into the new file.
StatusCode WriteTable(FileHandle file, const uint8_t* header, int32_t count,
                      const FieldShape* fields, int32_t dialect) {
  StatusCode status = SysFileWrite(file, header, kHeaderSize, 0);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  SysStatusSet(kOk);
  uint8_t descriptor[kDescriptorSize];
  for (int32_t i = 0; i < count; ++i) {
    MakeDescriptor(fields[i], descriptor);
    status = SysFileWrite(file, descriptor, kDescriptorSize, 0);
    if (status < 0) return SysFail(kModule, __LINE__, status);
  }
  if (dialect == kDialectPaddedTerminator) {
    uint8_t slot[kDescriptorSize + 1] = {kHeaderTerminator};
    slot[kDescriptorSize] = kEndOfFile;
    status = SysFileWrite(file, slot, sizeof slot, 0);
  } else {
    const uint8_t terminator[2] = {kHeaderTerminator, kEndOfFile};
    status = SysFileWrite(file, terminator, sizeof terminator, 0);
  }
  if (status < 0) return SysFail(kModule, __LINE__, status);
  return status;
}

// Checks and completes the field list (as DbfCreateCheck) and gives the
// version byte and record length the header needs.
StatusCode CheckFields(int32_t count, FieldShape* fields, int32_t dialect,
                       uint8_t* version, uint32_t* record_length) {
  if (fields == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  if (count < 1) return SysFail(kModule, __LINE__, kInvalidFieldCount);
  if (dialect < 0 || dialect > kDialectMax) {
    return SysFail(kModule, __LINE__, kInvalidVersion);
  }
  Dialect rules = DialectOf(dialect);
  if (count > rules.most_fields) {
    return SysFail(kModule, __LINE__, kInvalidFieldCount);
  }
  *version = kVersionPlain;
  *record_length = 1;
  uint32_t most_length = dialect == kDialectWideCharacter
                             ? kRecordLengthMostWide
                             : kRecordLengthMost;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t width = 0;
    uint8_t letter = 0;
    StatusCode status =
        CheckField(&fields[i], dialect, rules, version, &width, &letter);
    if (status < 0) return SysFail(kModule, __LINE__, status);
    *record_length += width;
    if (*record_length > most_length) {
      return SysFail(kModule, __LINE__, kInvalidRecordLength);
    }
    if (letter != static_cast<uint8_t>(fields[i].type & 0xFF)) {
      fields[i].type = letter;
    }
  }
  return SysStatusSet(kOk);
}

}  // namespace

StatusCode DbfCreateCheck(int32_t count, FieldShape* fields, int32_t dialect) {
  uint8_t version = 0;
  uint32_t record_length = 0;
  return CheckFields(count, fields, dialect, &version, &record_length);
}

StatusCode DbfCreate(const char16_t* name, int32_t count, FieldShape* fields,
                     int32_t dialect, bool production_index) {
  if (name == nullptr || fields == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  uint8_t header[kHeaderSize] = {kVersionPlain};
  uint32_t record_length = 1;
  StatusCode checked = CheckFields(count, fields, dialect,
                                   &header[kHeaderVersion], &record_length);
  if (checked < 0) return SysFail(kModule, __LINE__, checked);
  uint32_t header_length = dialect == kDialectPaddedTerminator
                               ? kDescriptorSize * (count + 1) + kHeaderSize
                               : kHeaderSize + kDescriptorSize * count + 1;
  StoreU16(header + kHeaderLength, static_cast<uint16_t>(header_length));
  StoreU16(header + kHeaderRecordLength, static_cast<uint16_t>(record_length));
  header[kHeaderProductionIndex] = production_index ? 1 : 0;

  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t weekday = 0;
  StatusCode status = SysToday(&year, &month, &day, &weekday);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  header[kHeaderYear] = static_cast<uint8_t>(year - kYearBase);
  header[kHeaderMonth] = static_cast<uint8_t>(month);
  header[kHeaderDay] = static_cast<uint8_t>(day);

  FileHandle file = kInvalidFile;
  status = SysFileCreate(&file, name);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  status = WriteTable(file, header, count, fields, dialect);
  // The file is closed whether or not its writing succeeded.
  StatusCode closed = SysHandleClose(file);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  if (closed < 0) return SysFail(kModule, __LINE__, closed);
  return SysStatusSet(kOk);
}

}  // namespace xdb
