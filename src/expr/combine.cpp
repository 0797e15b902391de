// The evaluator's combining of a term into a sum's running value, by the
// term's type:
//
//   term's type          running value must be   "+"            "-"
//   N, F, binary 1       N, F or binary 1        add doubles    subtract
//   binary 2 to 6        the term's type         add (2 float,  subtract
//                                                3 4 32-bit,
//                                                5 6 16-bit)
//   C                    C                       append text    term dropped
//   any other            anything                term dropped   term dropped
//
// The running value keeps its type. Dropping a term leaves the running value
// as it was: keys built that way are stored in existing index files.
#include <cstring>

#include "expr/expr.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"
#include "table/table_format.h"

namespace xdb {
namespace {

// Part of the evaluator's module.
constexpr char kModule[] = "C_ALL\\EVAL";

bool IsDouble(uint16_t type) {
  return type == 'N' || type == 'F' || type == kTypeBinaryDouble;
}

bool IsBinaryNumber(uint16_t type) {
  return type >= kTypeBinaryFloat && type <= kTypeBinaryI16;
}

double LoadDouble(const uint8_t* p) {
  double value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void StoreDouble(uint8_t* p, double value) {
  std::memcpy(p, &value, sizeof value);
}

// Binary numbers are their stored (little-endian) bytes; integer sums wrap.
void CombineBinary(uint8_t* running, const uint8_t* term, uint16_t type,
                   bool add) {
  if (type == kTypeBinaryFloat) {
    uint32_t a_bits = LoadU32(running);
    uint32_t b_bits = LoadU32(term);
    float a;
    float b;
    std::memcpy(&a, &a_bits, sizeof a);
    std::memcpy(&b, &b_bits, sizeof b);
    float sum = add ? a + b : a - b;
    uint32_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    StoreU32(running, bits);
  } else if (type == kTypeBinaryU32 || type == kTypeBinaryI32) {
    uint32_t a = LoadU32(running);
    uint32_t b = LoadU32(term);
    StoreU32(running, add ? a + b : a - b);
  } else {
    uint16_t a = LoadU16(running);
    uint16_t b = LoadU16(term);
    StoreU16(running, static_cast<uint16_t>(add ? a + b : a - b));
  }
}

StatusCode AppendText(ExprValue* running, const ExprValue& term) {
  uint32_t term_length =
      static_cast<uint32_t>(std::strlen(reinterpret_cast<char*>(term.block)));
  uint32_t length = running->length + term_length;
  if (length > kExprTextMax) {
    ExprStopNote(ExprStop::kTextTooLong, g_expr.position);
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  void* block = running->block;
  StatusCode status = SysRealloc(&block, length + 1);
  if (IsFailure(status)) {
    SysTrace(kModule, __LINE__, status);
    return status;
  }
  running->block = static_cast<uint8_t*>(block);
  std::memcpy(running->block + running->length, term.block, term_length);
  running->block[length] = 0;
  running->length = static_cast<uint16_t>(length);
  return kOk;
}

}  // namespace

StatusCode ExprCombine(ExprValue* running, char op) {
  const ExprValue& term = g_expr.operand;
  bool add = op != '-';
  if (IsDouble(term.type)) {
    if (!IsDouble(running->type)) {
      return SysFail(kModule, __LINE__, kBadKeyExpression);
    }
    double a = LoadDouble(running->block);
    double b = LoadDouble(term.block);
    StoreDouble(running->block, add ? a + b : a - b);
  } else if (IsBinaryNumber(term.type)) {
    if (running->type != term.type) {
      return SysFail(kModule, __LINE__, kBadKeyExpression);
    }
    CombineBinary(running->block, term.block, term.type, add);
  } else if (term.type == 'C') {
    if (running->type != 'C') {
      return SysFail(kModule, __LINE__, kBadKeyExpression);
    }
    if (add) return AppendText(running, term);
  }
  return kOk;
}

}  // namespace xdb
