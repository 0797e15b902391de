// Key building: a tag's key expression evaluated over a table's current
// record and turned into the tag's key bytes: the engine module MKMAKE.
#include <cstdint>
#include <cstring>

#include "expr/expr.h"
#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MKMAKE";

// Longest date text the evaluator hands over.
constexpr uint32_t kDateTextMax = 64;

uint32_t MaxOf(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Grows the value block to size bytes (growth zero-filled).
StatusCode BlockGrow(ExprValue* value, uint32_t size) {
  void* block = value->block;
  StatusCode status = SysRealloc(&block, size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  value->block = static_cast<uint8_t*>(block);
  return kOk;
}

// Turns the evaluated value into the tag's key in place.
StatusCode KeyFromValue(ExprValue* value, const IndexTag& tag) {
  const uint32_t key_size = static_cast<uint32_t>(tag.key_length) + 1;
  switch (value->type) {
    case 'C': {
      const uint32_t size = MaxOf(value->length + 1u, key_size);
      StatusCode status = BlockGrow(value, size);
      if (IsFailure(status)) return status;
      // The text ends at its zero byte; blanks fill it to the key length.
      const void* zero = std::memchr(value->block, 0, value->length);
      const uint32_t text =
          zero != nullptr
              ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) -
                                      value->block)
              : value->length;
      const uint32_t key_length = static_cast<uint32_t>(tag.key_length);
      if (text < key_length) {
        std::memset(value->block + text, ' ', key_length - text);
      }
      return kOk;
    }
    case 'L':
    case 1: case 2: case 3: case 4: case 5: case 6:
      return BlockGrow(value, MaxOf(value->length + 1u, key_size));
    case 'D': {
      char text[kDateTextMax + 1] = {};
      const uint32_t length =
          value->length < kDateTextMax ? value->length : kDateTextMax;
      std::memcpy(text, value->block, length);
      StatusCode status = BlockGrow(
          value, MaxOf(MaxOf(value->length + 1u, kMdxDateKeySize), key_size));
      if (IsFailure(status)) return status;
      status = MdxDateKeyMake(value->block, text, SysDateFormatGet());
      if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
      return kOk;
    }
    case 'F':
    case 'N': {
      double number = 0;
      if (value->length >= sizeof(number)) {
        std::memcpy(&number, value->block, sizeof(number));
      }
      StatusCode status =
          BlockGrow(value, MaxOf(kMdxDecimalKeySize + 1, key_size));
      if (IsFailure(status)) return status;
      status = MdxNumKeyMake(value->block, number);
      if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
      return kOk;
    }
    default:
      return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
}

}  // namespace

StatusCode MdxKeyMake(int32_t table, int32_t tag_handle, uint8_t** key) {
  if (key == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  *key = nullptr;
  StatusCode status = MdxSelectTag(tag_handle);
  if (IsFailure(status)) return status;
  const IndexTag& tag = *MdxState().tag;
  ExprValue value = kExprValueEmpty;
  status = ExprEvaluate(table, tag.expression, &value);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = KeyFromValue(&value, tag);
  if (IsFailure(status)) {
    ExprValueRelease(&value);
    return SysFail(kModule, __LINE__, status);
  }
  *key = value.block;
  return SysStatusSet(kOk);
}

}  // namespace xdb
