// The evaluator's functions DTOC, LEFT, RIGHT, STR and SUBSTR. Each reads
// its first argument as a sum and changes that value in the operand slot
// into its own text result.
//
// Counts are taken as far as the text goes: LEFT and RIGHT of more
// characters than the text has give the whole text, of none or fewer than
// none the empty text; SUBSTR from a start below 1 starts at the first
// character, from beyond the text gives the empty text, and takes at most
// what follows the start. STR writes a number that does not fit its width as
// a row of "*" that wide; a width below 1 gives the empty text, decimals
// below 0 are taken as 0.
#include <cstring>

#include "date/date.h"
#include "expr/expr.h"
#include "runtime/number_text.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Part of the evaluator's module.
constexpr char kModule[] = "C_ALL\\EVAL";

constexpr int16_t kStrWidthDefault = 10;
constexpr int16_t kStrDecimalsDefault = 0;

char* Text(const ExprValue& value) {
  return reinterpret_cast<char*>(value.block);
}

// The argument sum, which must give a value of one of the types.
StatusCode Argument(uint16_t type, uint16_t other_type = 0) {
  const char* begin = g_expr.position;
  StatusCode status = ExprSum();
  if (IsFailure(status)) return status;
  if (g_expr.operand.type != type &&
      (other_type == 0 || g_expr.operand.type != other_type)) {
    ExprStopNote(ExprStop::kArgumentType, begin);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  return kOk;
}

// Steps over the closing parenthesis, which is not tested; a text that ends
// where it should stand is refused.
StatusCode Close() {
  if (*g_expr.position == '\0') {
    ExprStopNote(ExprStop::kEndInCall, g_expr.position);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  ++g_expr.position;
  return kOk;
}

// The arguments of LEFT and RIGHT, up to the closing parenthesis: a text
// sum and a count.
StatusCode TextAndCountArguments(int16_t* count) {
  StatusCode status = Argument('C');
  if (!IsFailure(status)) status = ExprCountArgument(count);
  if (!IsFailure(status)) status = Close();
  return status;
}

// The operand becomes the count characters of its text from start on;
// start and count lie within the text.
void KeepText(uint32_t start, uint32_t count) {
  char* text = Text(g_expr.operand);
  std::memmove(text, text + start, count);
  text[count] = '\0';
  g_expr.operand.type = 'C';
  g_expr.operand.length = static_cast<uint16_t>(count);
}

// Clamps a count to 0 .. limit.
uint32_t Within(int32_t count, uint32_t limit) {
  if (count < 0) return 0;
  return static_cast<uint32_t>(count) < limit ? static_cast<uint32_t>(count)
                                              : limit;
}

}  // namespace

StatusCode ExprDtoc() {
  StatusCode status = Argument('D');
  if (IsFailure(status)) return status;
  if (g_expr.position[0] == ',' && g_expr.position[1] == '1') {
    g_expr.position += 2;
    // A date that cannot be re-written (an empty one among them) stays as
    // it is; that is no failure of the expression.
    char* text = Text(g_expr.operand);
    DateConvert(text, kDateFormatStored, text, SysDateFormatGet());
    SysStatusSet(kOk);
  }
  status = Close();
  if (IsFailure(status)) return status;
  g_expr.operand.type = 'C';
  g_expr.operand.length =
      static_cast<uint16_t>(std::strlen(Text(g_expr.operand)));
  return SysStatusSet(kOk);
}

StatusCode ExprLeft() {
  int16_t count = 0;
  const StatusCode status = TextAndCountArguments(&count);
  if (IsFailure(status)) return status;
  KeepText(0, Within(count, g_expr.operand.length));
  return SysStatusSet(kOk);
}

StatusCode ExprRight() {
  int16_t count = 0;
  const StatusCode status = TextAndCountArguments(&count);
  if (IsFailure(status)) return status;
  uint32_t length = g_expr.operand.length;
  uint32_t kept = Within(count, length);
  KeepText(length - kept, kept);
  return SysStatusSet(kOk);
}

StatusCode ExprSubstr() {
  StatusCode status = Argument('C');
  int16_t start = 0;
  if (!IsFailure(status)) status = ExprCountArgument(&start);
  bool counted = false;
  int16_t count = 0;
  if (!IsFailure(status) && *g_expr.position == ',') {
    counted = true;
    status = ExprCountArgument(&count);
  }
  if (!IsFailure(status)) status = Close();
  if (IsFailure(status)) return status;
  uint32_t length = g_expr.operand.length;
  uint32_t from = Within(start - 1, length);
  uint32_t rest = length - from;
  KeepText(from, counted ? Within(count, rest) : rest);
  return SysStatusSet(kOk);
}

StatusCode ExprStr() {
  StatusCode status = Argument('N', 'F');
  int16_t width = kStrWidthDefault;
  int16_t decimals = kStrDecimalsDefault;
  if (!IsFailure(status) && *g_expr.position == ',') {
    status = ExprCountArgument(&width);
    if (!IsFailure(status) && *g_expr.position == ',') {
      status = ExprCountArgument(&decimals);
    }
  }
  if (IsFailure(status)) return status;
  if (*g_expr.position != ')') {
    ExprStopNote(ExprStop::kNoParenthesis, g_expr.position);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  ++g_expr.position;

  uint32_t size = width > 0 ? static_cast<uint32_t>(width) : 0;
  void* block = nullptr;
  status = SysAlloc(&block, size + 1);
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  double value;
  std::memcpy(&value, g_expr.operand.block, sizeof value);
  char* text = static_cast<char*>(block);
  // The standard formatting of "%<width>.<decimals>lf", bounded by the
  // block; a number that needs more room than the width is starred out.
  int32_t needed =
      SysNumberWrite(text, size + 1, static_cast<int32_t>(size),
                     decimals > 0 ? static_cast<int32_t>(decimals) : 0, value);
  if (needed < 0 || static_cast<uint32_t>(needed) > size) {
    std::memset(text, '*', size);
    text[size] = '\0';
  }
  SysFree(g_expr.operand.block);
  g_expr.operand = {static_cast<uint8_t*>(block), 'C',
                    static_cast<uint16_t>(size)};
  return SysStatusSet(kOk);
}

}  // namespace xdb
