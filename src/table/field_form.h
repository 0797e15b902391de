// The caller forms that field reading and field writing share: the form in
// which each type's value passes between the table and its callers.
#ifndef XDB_TABLE_FIELD_FORM_H_
#define XDB_TABLE_FIELD_FORM_H_

#include <cstdint>

#include "table/table_format.h"

namespace xdb {

// N and F values pass as a double, M and B block numbers as a 4-byte integer,
// L values as one byte.
constexpr uint32_t kFormNumberSize = 8;
constexpr uint32_t kFormBlockSize = 4;
constexpr uint32_t kFormLogicalSize = 1;

// The value of a logical field that is blank.
constexpr uint8_t kLogicalUnknown = '?';

// Bytes of a binary type's raw value (types 1 to 6); 0 for any other type.
inline uint32_t FieldBinarySize(uint8_t type) {
  switch (type) {
    case kTypeBinaryDouble:
      return 8;
    case kTypeBinaryFloat:
    case kTypeBinaryU32:
    case kTypeBinaryI32:
      return 4;
    case kTypeBinaryU16:
    case kTypeBinaryI16:
      return 2;
    default:
      return 0;
  }
}

}  // namespace xdb

#endif  // XDB_TABLE_FIELD_FORM_H_
