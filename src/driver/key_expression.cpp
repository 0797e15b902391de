// Composing a new tag's key expression from its key fields, without fixed
// buffers: the length is measured first and the text made once.
#include "driver/key_expression.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// The table field a key field names, or null.
const FieldShape* FindField(const char* name, const FieldShape* fields,
                            int32_t count) {
  char upper[sizeof fields->name] = {};
  size_t length = strnlen(name, sizeof upper);
  if (length == 0 || length > kFieldNameMax) return nullptr;
  std::memcpy(upper, name, length);
  PlatformGet().AnsiUpper(upper);
  for (int32_t i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].name, upper) == 0) return &fields[i];
  }
  return nullptr;
}

// One part of the expression: its text for a field in a key of parts
// parts, into out (room for size bytes; none to measure it); returns the
// text's length, or -1 for a field no key can be made of.
int Part(const FieldShape& field, int32_t parts, char* out, size_t size) {
  switch (static_cast<uint8_t>(field.type & 0xFF)) {
    case 'C':
      return std::snprintf(out, size, "%s", field.name);
    case 'D':
      return parts == 1 ? std::snprintf(out, size, "%s", field.name)
                        : std::snprintf(out, size, "DTOC(%s)", field.name);
    case 'N':
    case 'F':
      return std::snprintf(out, size, "STR(%s,%d,%d)", field.name,
                           static_cast<int>(field.width),
                           static_cast<int>(field.decimals));
    default:
      return -1;
  }
}

}  // namespace

StatusCode KeyExpressionCompose(const TagDef& tag, const FieldShape* fields,
                                int32_t count, int32_t* key_type,
                                char** expression) {
  *expression = nullptr;
  if (tag.keyFieldCount < 1) return SysStatusSet(kBadKeyExpression);
  if (tag.keyFields == nullptr) return SysStatusSet(kParameterNull);
  size_t total = 0;
  for (int32_t i = 0; i < tag.keyFieldCount; ++i) {
    const XdbField* key_field = tag.keyFields[i];
    if (key_field == nullptr || key_field->name == nullptr) {
      return SysStatusSet(kParameterNull);
    }
    const FieldShape* field = FindField(key_field->name, fields, count);
    if (field == nullptr) return SysStatusSet(kBadKeyExpression);
    int length = Part(*field, tag.keyFieldCount, nullptr, 0);
    if (length < 0) return SysStatusSet(kBadKeyExpression);
    total += static_cast<size_t>(length) + (i > 0 ? 1 : 0);
    if (total > kKeyExpressionMax) return SysStatusSet(kBadKeyExpression);
  }
  char* text = nullptr;
  StatusCode status = SysAllocOf(&text, static_cast<uint32_t>(total + 1));
  if (status < 0) return status;
  size_t at = 0;
  for (int32_t i = 0; i < tag.keyFieldCount; ++i) {
    if (i > 0) text[at++] = '+';
    const FieldShape* field = FindField(tag.keyFields[i]->name, fields, count);
    at += static_cast<size_t>(
        Part(*field, tag.keyFieldCount, text + at, total + 1 - at));
  }
  const FieldShape* first = FindField(tag.keyFields[0]->name, fields, count);
  *key_type = tag.keyFieldCount == 1 && (first->type & 0xFF) == 'D' ? 'D' : 'C';
  *expression = text;
  return SysStatusSet(kOk);
}

}  // namespace xdb
