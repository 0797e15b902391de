// The evaluator's driving steps: the evaluation of a whole expression, the
// sums, the choice between a function call and a token, and the state.
#include <cstring>

#include "expr/expr.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\EVAL";

struct FunctionEntry {
  const char* name;  // with its "("
  uint32_t size;
  StatusCode (*evaluate)();
};

// Tested in this order.
constexpr FunctionEntry kFunctions[] = {
    {"DTOC(", 5, ExprDtoc},     {"LEFT(", 5, ExprLeft},
    {"RIGHT(", 6, ExprRight},   {"STR(", 4, ExprStr},
    {"SUBSTR(", 7, ExprSubstr},
};

bool IsOperator(char c) { return c == '+' || c == '-'; }

bool IsText(uint16_t type) { return type == 'C' || type == 'D'; }

// A function call or a token.
StatusCode ExprTerm() {
  for (const FunctionEntry& function : kFunctions) {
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

StatusCode ExprSum() {
  if (g_expr.depth >= kExprDepthMax) {
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  ++g_expr.depth;
  const ExprValue saved = g_expr.result;
  g_expr.result = kExprValueEmpty;
  bool have_value = false;
  StatusCode status = kOk;
  for (;;) {
    char op = 0;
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
      ExprValueRelease(&g_expr.operand);
      if (IsFailure(status)) {
        SysTrace(kModule, __LINE__, status);
        break;
      }
    }
    g_expr.operand = kExprValueEmpty;
    if (!IsOperator(*g_expr.position)) {
      g_expr.operand = g_expr.result;
      g_expr.result = kExprValueEmpty;
      break;
    }
  }
  if (IsFailure(status)) ExprValueRelease(&g_expr.result);
  g_expr.result = saved;
  --g_expr.depth;
  return status;
}

StatusCode ExprEvaluate(int32_t handle, const char* expression) {
  // A value left in the slots belongs to the caller of the last evaluation;
  // forget it, never free it.
  g_expr.result = kExprValueEmpty;
  g_expr.operand = kExprValueEmpty;
  g_expr.depth = 0;
  StatusCode status = DbfSelect(handle);
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  if (expression == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  g_expr.text = expression;
  g_expr.position = expression;
  g_expr.table = handle;

  status = ExprSum();
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
  } else if (*g_expr.position != '\0') {
    status = SysFail(kModule, __LINE__, kBadKeyExpression);
  } else {
    g_expr.result = g_expr.operand;
    g_expr.operand = kExprValueEmpty;
  }
  if (IsFailure(status)) {
    ExprValueRelease(&g_expr.result);
    ExprValueRelease(&g_expr.operand);
    return status;
  }
  return SysStatusSet(kOk);
}

StatusCode ExprEvaluate(int32_t handle, const char* expression,
                        ExprValue* value) {
  if (value == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  *value = kExprValueEmpty;
  StatusCode status = ExprEvaluate(handle, expression);
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  *value = g_expr.result;
  g_expr.result = kExprValueEmpty;
  return status;
}

}  // namespace xdb
