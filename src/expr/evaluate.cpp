// The evaluator's driving steps: the evaluation of a whole expression, the
// sums, the choice between a function call and a token, and the state.
#include <cstring>

#include "expr/expr.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

// Evaluates a key expression in one recursive pass that computes each value as it reads, with
// g_expr as the shared read position and value slots. Evaluate sets up that state and runs
// ExprSum, which calls ExprTerm for each term; function arguments are sums again, so the two
// recurse. A finished term or sum travels up in the operand slot, while the result slot holds the
// running value of the innermost open sum. Evaluate must clear the state first, and it moves the
// final value to the result slot for the caller.
constexpr char kModule[] = "C_ALL\\EVAL";

struct FunctionEntry {
  const char* name;  // with its "("
  // Characters compared and stepped over, without the terminator: 5 for "DTOC(". The static_assert
  // below checks only the number of entries, not these sizes.
  uint32_t size;
  StatusCode (*evaluate)();
};

// Tested in this order, the order of kExprFunctionNames.
constexpr FunctionEntry kFunctions[] = {
    {kExprFunctionNames[0], 5, ExprDtoc},  {kExprFunctionNames[1], 5, ExprLeft},
    {kExprFunctionNames[2], 6, ExprRight}, {kExprFunctionNames[3], 4, ExprStr},
    {kExprFunctionNames[4], 7, ExprSubstr},
};
static_assert(sizeof kFunctions / sizeof kFunctions[0] ==
                  sizeof kExprFunctionNames / sizeof kExprFunctionNames[0],
              "one entry per function name");

bool IsOperator(char c) { return c == '+' || c == '-'; }

bool IsText(uint16_t type) { return type == 'C' || type == 'D'; }

// A function call or a token.
StatusCode ExprTerm() {
  for (const FunctionEntry& function : kFunctions) {
    // strncmp stops at the expression's terminator, so a short remainder such as "LE" is not read
    // past its end.
    if (std::strncmp(g_expr.position, function.name, function.size) == 0) {
      g_expr.position += function.size;
      return function.evaluate();
    }
  }
  return ExprPrimary();
}

}  // namespace

ExprState g_expr;

void ExprValueRelease(ExprValue* value) {
  SysFree(value->block);
  *value = kExprValueEmpty;
}

void ExprStopNote(ExprStop why, const char* at) {
  ExprReading* reading = g_expr.reading;
  // The first note wins. Inner steps fail before the sums around them, so a later, outer cause
  // cannot replace the innermost one.
  if (reading == nullptr || reading->stop != ExprStop::kNone) return;
  reading->stop = why;
  reading->stop_offset = static_cast<uint32_t>(at - g_expr.text);
}

StatusCode ExprSum() {
  // Tested before the increment, so this early return has no depth to undo. The outermost sum
  // counts too: with a limit of 100, 99 nested calls pass and 100 fail.
  if (g_expr.depth >= kExprDepthMax) {
    ExprStopNote(ExprStop::kTooDeep, g_expr.position);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  ++g_expr.depth;
  const ExprValue saved = g_expr.result;
  g_expr.result = kExprValueEmpty;
  bool have_value = false;
  StatusCode status = kOk;
  for (;;) {
    char op = 0;
    const char* op_at = g_expr.position;
    // For the first term the sign is consumed but op goes unused, so "-AMOUNT" yields AMOUNT
    // unchanged.
    if (IsOperator(*g_expr.position)) op = *g_expr.position++;
    status = ExprTerm();
    if (IsFailure(status)) {
      SysTrace(kModule, __LINE__, status);
      break;
    }
    if (!have_value) {
      g_expr.result = g_expr.operand;
      if (IsText(g_expr.result.type)) {
        // Function results and field texts are measured afresh here, so a
        // running text's length is always the length of its text.
        g_expr.result.length = static_cast<uint16_t>(
            std::strlen(reinterpret_cast<char*>(g_expr.result.block)));
      }
      have_value = true;
    } else {
      status = ExprCombine(&g_expr.result, op);
      // Released whether or not the combination succeeded, because ExprCombine leaves the
      // operand's block in place.
      ExprValueRelease(&g_expr.operand);
      if (status == kBadKeyExpression) ExprStopNote(ExprStop::kCombine, op_at);
      if (IsFailure(status)) {
        SysTrace(kModule, __LINE__, status);
        break;
      }
    }
    // After a first term the block now belongs to the result slot, so the operand is emptied
    // without freeing.
    g_expr.operand = kExprValueEmpty;
    if (!IsOperator(*g_expr.position)) {
      g_expr.operand = g_expr.result;
      g_expr.result = kExprValueEmpty;
      break;
    }
  }
  // Must precede the restore, which would overwrite the only pointer to this sum's block.
  if (IsFailure(status)) ExprValueRelease(&g_expr.result);
  g_expr.result = saved;
  --g_expr.depth;
  return status;
}

namespace {

// ExprEvaluate with the reading to fill (or none).
StatusCode Evaluate(int32_t handle, const char* expression,
                    ExprReading* reading) {
  // A value left in the slots belongs to the caller of the last evaluation;
  // forget it, never free it.
  g_expr.result = kExprValueEmpty;
  g_expr.operand = kExprValueEmpty;
  g_expr.depth = 0;
  g_expr.reading = nullptr;
  if (reading != nullptr) *reading = ExprReading{};
  StatusCode status = DbfSelect(handle);
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  if (expression == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  g_expr.text = expression;
  g_expr.position = expression;
  g_expr.table = handle;
  g_expr.reading = reading;

  status = ExprSum();
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
  } else if (*g_expr.position != '\0') {
    ExprStopNote(ExprStop::kLeftOver, g_expr.position);
    status = SysFail(kModule, __LINE__, kBadKeyExpression);
  } else {
    // ExprSum has put back the empty result slot it found, so this move overwrites no block.
    g_expr.result = g_expr.operand;
    g_expr.operand = kExprValueEmpty;
  }
  g_expr.reading = nullptr;
  if (IsFailure(status)) {
    ExprValueRelease(&g_expr.result);
    ExprValueRelease(&g_expr.operand);
    return status;
  }
  return SysStatusSet(kOk);
}

}  // namespace

StatusCode ExprEvaluate(int32_t handle, const char* expression) {
  return Evaluate(handle, expression, nullptr);
}

StatusCode ExprEvaluate(int32_t handle, const char* expression,
                        ExprValue* value) {
  return ExprEvaluate(handle, expression, value, nullptr);
}

StatusCode ExprEvaluate(int32_t handle, const char* expression,
                        ExprValue* value, ExprReading* reading) {
  // Cleared here as well because a null value returns before Evaluate would do it.
  if (reading != nullptr) *reading = ExprReading{};
  if (value == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  *value = kExprValueEmpty;
  StatusCode status = Evaluate(handle, expression, reading);
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  *value = g_expr.result;
  g_expr.result = kExprValueEmpty;
  return status;
}

}  // namespace xdb
