// XDBPutFieldData: one field value into the table's record buffer; memo
// texts and binary values first become new memos, whose block numbers the
// field then holds.
#include <cstring>

#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb {
namespace {

constexpr int32_t kHostMemoText = 'M';
constexpr int32_t kHostMemoBinary = 'B';

// What an empty memo is stored as.
constexpr char kEmptyMemo[] = " ";

// The field a put names: by name when one is given, else by number.
StatusCode ResolveField(int32_t table, uint32_t number, const char* name,
                        uint16_t* field) {
  if (name != nullptr) {
    uint32_t found = 0;
    StatusCode status = DbfFieldNumber(table, &found, name);
    if (status < 0) return status;
    number = found;
  }
  if (number > INT16_MAX) return SysStatusSet(kInvalidFieldCount);
  StatusCode status = DbfFieldCheck(table, static_cast<int16_t>(number));
  if (status < 0) return status;
  *field = static_cast<uint16_t>(number);
  return SysStatusSet(kOk);
}

// True when field of table holds a memo block number.
StatusCode CheckMemoField(int32_t table, uint16_t field) {
  RecordInfo record;
  StatusCode status = DbfRecordInfo(table, &record);
  if (status < 0) return status;
  FieldInfo* fields = nullptr;
  status = SysAllocOf(&fields, static_cast<uint32_t>(record.field_count));
  if (status < 0) return status;
  uint32_t widest = 0;
  status = DbfFieldInfoAll(table, &widest, fields);
  if (status >= 0) {
    int32_t type = fields[field].type;
    status = SysStatusSet(type == 'M' || type == 'B' ? kOk : kBadData);
  }
  SysFree(fields);
  return SysStatusSet(status);
}

// A binary value's length from its text: decimal digits, blanks around them
// allowed. kParameterNull for a null text, kBadData for one that is no such
// number.
StatusCode ParseLength(const char* text, uint32_t* length) {
  if (text == nullptr) return SysStatusSet(kParameterNull);
  while (*text == ' ') ++text;
  uint64_t value = 0;
  const char* digits = text;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (value > UINT32_MAX) return SysStatusSet(kBadData);
  }
  if (text == digits) return SysStatusSet(kBadData);
  while (*text == ' ') ++text;
  if (*text != '\0') return SysStatusSet(kBadData);
  *length = static_cast<uint32_t>(value);
  return SysStatusSet(kOk);
}

// Writes the host's memo text or binary value as a new memo; *block
// receives its first block.
StatusCode WriteMemo(int32_t memo, const void* value, int32_t type,
                     const char* length_text, uint32_t* block) {
  *block = 0;
  if (type == kHostMemoText) {
    const char* text = static_cast<const char*>(value);
    if (*text == '\0') text = kEmptyMemo;
    return DbtWriteText(memo, block, text, kDbtWriteNew);
  }
  uint32_t length = 0;
  StatusCode status = ParseLength(length_text, &length);
  if (status < 0) return status;
  if (length == 0) {
    return DbtWrite(memo, block, kEmptyMemo, 1, kDbtWriteNew);
  }
  return DbtWrite(memo, block, static_cast<const char*>(value), length,
                  kDbtWriteNew);
}

}  // namespace

// The exports are defined in the engine's namespace; C linkage makes them
// the functions that xdb/xdb.h declares.

extern "C" XDB_API StatusCode XDB_CALL
XDBPutFieldData(int32_t tableHandle, int32_t memoHandle, const void* value,
                int32_t fieldType, uint32_t fieldNumber, const char* fieldName,
                const char* lengthText) {
  if (value == nullptr) return SysStatusSet(kParameterNull);
  uint16_t field = 0;
  StatusCode status = ResolveField(tableHandle, fieldNumber, fieldName, &field);
  if (status < 0) return status;
  if (fieldType != kHostMemoText && fieldType != kHostMemoBinary) {
    return DbfFieldPut(tableHandle, field, value);
  }
  // The memo is written only for a field that can hold its block number.
  status = CheckMemoField(tableHandle, field);
  if (status < 0) return status;
  uint32_t block = 0;
  status = WriteMemo(memoHandle, value, fieldType, lengthText, &block);
  if (status < 0) return status;
  return DbfFieldPut(tableHandle, field, &block);
}

}  // namespace xdb
