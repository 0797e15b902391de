// Key expressions: the evaluator that reads a tag's key expression and
// computes its value over the current record of a table, in one pass and
// without building a tree.
//
// The language: field names, unquoted literals, "+" and "-", and the
// functions DTOC(, LEFT(, RIGHT(, STR( and SUBSTR(.
//
//   expression  sum, then the end of the text
//   sum         ["+" | "-"] term { ("+" | "-") term }
//   term        function call | token
//   call        DTOC( sum [",1"] )      LEFT( sum , count )
//               RIGHT( sum , count )    STR( sum [, count [, count]] )
//               SUBSTR( sum , count [, count] )
//   count       the characters up to the next "," or ")", a whole number
//   token       the characters up to the first ",", ")", "+", "-" or the end
//
// A token is a field of the table when one has that name (regardless of
// case); otherwise a number when it holds only digits and points (the empty
// token too), else the text as written. Function names are upper case only.
#ifndef XDB_EXPR_EXPR_H_
#define XDB_EXPR_EXPR_H_

#include <cstdint>

#include "runtime/status.h"

namespace xdb {

// ---- Values -----------------------------------------------------------------

// The type of a value slot that holds nothing yet.
constexpr uint16_t kExprTypeNone = 0x20;

// A value of the evaluator: its bytes in caller form in an engine block
// (SysAlloc), its type and its length.
//
//   type               block                          length
//   'C'                zero-terminated text           the text length
//   'D'                date text, current format      the text length
//   'N', 'F', 1        an 8-byte double               8
//   2 to 6             the raw 4- or 2-byte number    4 or 2
//   'L', 'M', others   the field's caller form        the block size
struct ExprValue {
  uint8_t* block;
  uint16_t type;
  uint16_t length;
};

constexpr ExprValue kExprValueEmpty = {nullptr, kExprTypeNone, 0};

// Releases the value's block and empties the value.
void ExprValueRelease(ExprValue* value);

// ---- Evaluation -------------------------------------------------------------

// Evaluates expression over the current record of table handle. On success
// ExprResult() holds the value and the caller owns its block from then on
// (released with SysFree). On failure nothing is left allocated and the result
// and operand slots are empty. kInvalidHandle for a handle that is no open
// table, kParameterNull for a null expression, kBadKeyExpression for an
// expression that does not parse or combines values of the wrong types,
// kMemoryAllocationError when a block cannot be allocated, or the status of
// reading a field.
StatusCode ExprEvaluate(int32_t handle, const char* expression);

// ExprEvaluate, then hands the value over to *value (the caller frees
// value->block with SysFree) and leaves the result slot empty. On failure
// *value is empty. kParameterNull for a null value.
StatusCode ExprEvaluate(int32_t handle, const char* expression,
                        ExprValue* value);

// ---- How a text was read -------------------------------------------------
// For callers that explain an expression to a person: the tokens that were
// taken as literal text, and where and why reading stopped at a kBadKeyExpression.
// Keeping it changes nothing of the evaluation.

// Why reading stopped with kBadKeyExpression.
enum class ExprStop : uint8_t {
  kNone,           // it did not (success, or another failure)
  kLeftOver,       // characters are left after the expression
  kEmptyToken,     // no term before ",", ")", "+" or "-"
  kLongToken,      // a token of more than kExprTokenMax characters
  kTooDeep,        // function calls nested more than kExprDepthMax deep
  kArgumentType,   // a function's argument of a type it does not take
  kCount,          // a count missing, or not followed by "," or ")"
  kNoParenthesis,  // STR('s counts not followed by ")"
  kEndInCall,      // the text ends inside a function call
  kCombine,        // "+" or "-" between values of types that do not combine
  kTextTooLong,    // a text longer than kExprTextMax
};

// A token of the text: its offset from the start and its length.
struct ExprSpan {
  uint32_t offset;
  uint32_t length;
};

// The character literals kept of one reading; more are counted only.
constexpr uint16_t kExprLiteralsKept = 32;

struct ExprReading {
  uint16_t literal_count;  // character literals read, in the order read
  ExprSpan literals[kExprLiteralsKept];
  ExprStop stop;           // why reading stopped
  uint32_t stop_offset;    // where: the offset of the character there
};

// ExprEvaluate (with *value as above), filling *reading as the text is
// read. A null reading keeps none.
StatusCode ExprEvaluate(int32_t handle, const char* expression,
                        ExprValue* value, ExprReading* reading);

// The function names, each with its "(", in the order they are tested.
constexpr const char* kExprFunctionNames[] = {"DTOC(", "LEFT(", "RIGHT(",
                                              "STR(", "SUBSTR("};

// ---- Engine-wide state
// --------------------------------------------------------

// The evaluator's state: meaningful only while one ExprEvaluate runs, except
// for result, which holds the final value after a successful one.
struct ExprState {
  const char* text;      // the expression
  const char* position;  // the next character to read
  int32_t table;         // the handle of the table evaluated
  ExprValue operand;     // the term just read, or a finished sum
  ExprValue result;      // each sum level's running value, then ExprResult
  uint16_t depth;        // sums open, function arguments nesting
  ExprReading* reading;  // what the reading found, when the caller keeps it
};

extern ExprState g_expr;

inline ExprValue& ExprResult() { return g_expr.result; }

// The deepest nesting of function arguments an expression may have; deeper
// ones give kBadKeyExpression before they can exhaust the stack.
constexpr uint16_t kExprDepthMax = 100;

// The longest text a value may hold (its length is 16-bit).
constexpr uint32_t kExprTextMax = 0xFFFF;

// The longest token (field name or literal).
constexpr uint32_t kExprTokenMax = 10;

// ---- Steps of the evaluation
// --------------------------------------------------- Each reads from
// g_expr.position on, leaves its value in the operand slot, and returns 0 or a
// failure, traced.

// A sum of terms at the read position. The running value of the sum around
// it (the result slot) is kept aside and put back.
StatusCode ExprSum();

// One token: a field value or a literal.
StatusCode ExprPrimary();

// One count of a function call: steps over the separator before it and
// reads the number up to the next "," or ")" into *count (16-bit).
StatusCode ExprCountArgument(int16_t* count);

// Notes why and where (a place in the text) reading stopped, when a reading
// is kept and nothing stopped it before: the innermost cause is told.
void ExprStopNote(ExprStop why, const char* at);

// Combines the term in the operand slot into *running with the operator
// ('+' or '-'); the operand's block stays where it is.
StatusCode ExprCombine(ExprValue* running, char op);

// The functions, each entered with the read position after its "(".
StatusCode ExprDtoc();
StatusCode ExprLeft();
StatusCode ExprRight();
StatusCode ExprStr();
StatusCode ExprSubstr();

}  // namespace xdb

#endif  // XDB_EXPR_EXPR_H_
