// The evaluator's reading of tokens (field values and literals) and of the
// counts of function calls.
#include <cstdint>
#include <cstring>

#include "date/date.h"
#include "expr/expr.h"
#include "runtime/sys.h"
#include "table/field_form.h"
#include "table/table.h"

namespace xdb {
namespace {

// Part of the evaluator's module.
constexpr char kModule[] = "C_ALL\\EVAL";

// The range of a text-to-int reading.
constexpr int64_t kCountReadMax = 0x7FFFFFFF;

bool EndsToken(char c) { return c == ',' || c == ')' || c == '+' || c == '-'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The size of the block that holds a field's caller form, by field type.
uint32_t FieldBlockSize(uint8_t type, uint32_t width) {
  switch (type) {
    case 'N':
    case 'F':
      return kFormNumberSize;
    case 'M':
      return kFormBlockSize;
    case 'C':
      return width + 1;
    case 'L':
      return 1;
    default: {
      // The binary types by their raw value; D, and the types without a
      // caller form, as a date text.
      uint32_t binary = FieldBinarySize(type);
      return binary != 0 ? binary : kDateTextSize;
    }
  }
}

// A number literal: digits with a point, read up to a second point. The
// digits are few enough (at most ten) that one division rounds the value as
// a text-to-double reading would, whatever the host's locale.
double ReadNumberLiteral(const char* token) {
  double whole = 0.0;
  double scale = 1.0;
  bool fraction = false;
  for (const char* p = token; *p != '\0'; ++p) {
    if (*p == '.') {
      if (fraction) break;
      fraction = true;
      continue;
    }
    whole = whole * 10.0 + (*p - '0');
    if (fraction) scale *= 10.0;
  }
  return whole / scale;
}

// A count as a text-to-int reading takes it (blanks, a sign, digits; a
// number beyond 32 bits is the largest one of its sign), kept in 16 bits as
// the count is stored.
int16_t ReadCount(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t value = 0;
  for (; p < end && IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kCountReadMax) value = kCountReadMax + 1;
  }
  if (negative) value = -value;
  if (value > kCountReadMax) value = kCountReadMax;
  if (value < -kCountReadMax - 1) value = -kCountReadMax - 1;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

// The term from field f of the evaluated table.
StatusCode FieldTerm(uint32_t f) {
  const TableFile* table = DbfCurrent();
  const uint8_t* descriptor = TableField(*table, f);
  uint8_t type = DescriptorType(descriptor);
  uint32_t size = FieldBlockSize(type, DescriptorWidth(descriptor));
  void* block = nullptr;
  StatusCode status = SysAlloc(&block, size);
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  status = DbfFieldGet(g_expr.table, static_cast<uint16_t>(f), block);
  if (IsFailure(status)) {
    SysFree(block);
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  g_expr.operand.block = static_cast<uint8_t*>(block);
  g_expr.operand.type = type;
  g_expr.operand.length = static_cast<uint16_t>(size);
  return SysStatusSet(kOk);  // an empty field's warning is not kept
}

// A character literal read, for the caller's reading (when it keeps one).
void NoteLiteral(uint32_t offset, uint32_t length) {
  ExprReading* reading = g_expr.reading;
  if (reading == nullptr) return;
  if (reading->literal_count < kExprLiteralsKept) {
    reading->literals[reading->literal_count] = {offset, length};
  }
  if (reading->literal_count < UINT16_MAX) ++reading->literal_count;
}

StatusCode LiteralTerm(const char* token, uint32_t length) {
  bool number = true;
  for (uint32_t i = 0; i < length; ++i) {
    if (!IsDigit(token[i]) && token[i] != '.') number = false;
  }
  void* block = nullptr;
  StatusCode status = SysAlloc(&block, number ? sizeof(double) : length + 1);
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  if (number) {
    double value = ReadNumberLiteral(token);
    std::memcpy(block, &value, sizeof value);
    g_expr.operand = {static_cast<uint8_t*>(block), 'N', sizeof value};
  } else {
    std::memcpy(block, token, length);
    g_expr.operand = {static_cast<uint8_t*>(block), 'C',
                      static_cast<uint16_t>(length + 1)};
  }
  return SysStatusSet(kOk);
}

}  // namespace

StatusCode ExprPrimary() {
  const char* begin = g_expr.position;
  const char* end = begin;
  while (*end != '\0' && !EndsToken(*end)) {
    if (static_cast<uint32_t>(end - begin) > kExprTokenMax) break;
    ++end;
  }
  uint32_t length = static_cast<uint32_t>(end - begin);
  if (length == 0 && *end != '\0') {
    ExprStopNote(ExprStop::kEmptyToken, begin);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  if (length > kExprTokenMax) {
    ExprStopNote(ExprStop::kLongToken, begin);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  char token[kExprTokenMax + 1] = {};
  std::memcpy(token, begin, length);
  g_expr.position = end;

  // No field has an empty name: the empty token is the number 0.
  if (length == 0) return LiteralTerm(token, length);
  uint32_t field = 0;
  StatusCode status = DbfFieldNumber(g_expr.table, &field, token);
  if (status == kFieldNameInvalid) {
    status = LiteralTerm(token, length);
    if (!IsFailure(status) && g_expr.operand.type == 'C') {
      NoteLiteral(static_cast<uint32_t>(begin - g_expr.text), length);
    }
    return status;
  }
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  return FieldTerm(field);
}

StatusCode ExprCountArgument(int16_t* count) {
  // The separator before the count is stepped over untested, but never
  // the end of the text.
  if (*g_expr.position == '\0') {
    ExprStopNote(ExprStop::kEndInCall, g_expr.position);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  const char* begin = ++g_expr.position;
  const char* end = begin;
  while (*end != '\0' && *end != ',' && *end != ')') ++end;
  if (*end == '\0' || end == begin) {
    ExprStopNote(ExprStop::kCount, begin);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  *count = ReadCount(begin, end);
  g_expr.position = end;
  return SysStatusSet(kOk);
}

}  // namespace xdb
