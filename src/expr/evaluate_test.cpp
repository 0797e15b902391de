// Whole expressions over the people table: values, failures, ownership of
// the result, allocation failures and random texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "date/date.h"
#include "expr/expr.h"
#include "runtime/sys.h"
#include "tests/support/expr_fixture.h"

namespace xdb {
namespace {

using testing::Double;
using testing::Float;
using testing::Int16;
using testing::Int32;
using testing::Text;

// Frees a value handed over by ExprEvaluate.
struct HeldValue {
  ExprValue value = kExprValueEmpty;
  ~HeldValue() { SysFree(value.block); }
};

std::string BlockBytes(const ExprValue& value, size_t count) {
  return std::string(reinterpret_cast<const char*>(value.block), count);
}

class ExprEvaluateTest : public testing::ExprTest {
 protected:
  // The slots are empty and nothing of the evaluation is left allocated.
  void ExpectNothingHeld(int32_t outstanding) {
    EXPECT_EQ(ExprResult().block, nullptr);
    EXPECT_EQ(ExprResult().type, kExprTypeNone);
    EXPECT_EQ(g_expr.operand.block, nullptr);
    EXPECT_EQ(SysAllocOutstanding(), outstanding);
  }
};

struct ValueCase {
  int32_t record;
  int32_t format;
  const char* expression;
  uint16_t type;
  uint16_t length;
  std::string bytes;  // the block's leading bytes
};

TEST_F(ExprEvaluateTest, Values) {
  const ValueCase cases[] = {
      {1, 15, "NAME", 'C', 10, Text("SMITH     ")},
      {1, 15, "NAME+CITY", 'C', 18, Text("SMITH     BOSTON  ")},
      {1, 15, "STR(AMOUNT,10,2)", 'C', 10, Text("   1234.50")},
      {2, 15, "STR(AMOUNT)", 'C', 10, Text("        13")},
      {2, 15, "STR(TAX,5,1)", 'C', 5, Text(" -0.4")},
      {1, 15, "DTOC(HIRED)", 'C', 8, Text("19990131")},
      {1, 2, "DTOC(HIRED)", 'C', 8, Text("01/31/99")},
      {1, 2, "DTOC(HIRED,1)", 'C', 8, Text("19990131")},
      {1, 15, "DTOC(HIRED,1)", 'C', 8, Text("19990131")},
      {1, 2, "HIRED", 'D', 8, Text("01/31/99")},
      {1, 2, "DTOC(HIRED)+NAME", 'C', 18, Text("01/31/99SMITH     ")},
      {1, 2, "SUBSTR(DTOC(HIRED,1),5)", 'C', 4, Text("0131")},
      {2, 15, "HIRED", 'D', 8, Text("        ")},
      {2, 2, "HIRED", 'D', 8, Text("  /  /  ")},
      // A blank date cannot be re-written and stays as it reads.
      {2, 2, "DTOC(HIRED,1)", 'C', 8, Text("  /  /  ")},
      {1, 15, "LEFT(NAME,3)", 'C', 3, Text("SMI")},
      {1, 15, "RIGHT(CITY,2)", 'C', 2, Text("  ")},
      {1, 15, "SUBSTR(NAME,2,3)", 'C', 3, Text("MIT")},
      {1, 15, "SUBSTR(CITY,3)", 'C', 6, Text("STON  ")},
      {1, 15, "LEFT(NAME+CITY,12)", 'C', 12, Text("SMITH     BO")},
      {1, 15, "RIGHT(LEFT(NAME,5),3)", 'C', 3, Text("ITH")},
      {1, 15, "STR(AMOUNT+TAX,10,2)+NAME", 'C', 20,
       Text("   1334.75SMITH     ")},
      {1, 15, "AMOUNT+TAX", 'N', 8, Double(1334.75)},
      {1, 15, "AMOUNT-TAX", 'N', 8, Double(1134.25)},
      {1, 15, "AMOUNT-TAX+TAX-1.25", 'N', 8, Double(1233.25)},
      {1, 15, "DBL1+AMOUNT", 1, 8, Double(1237.0)},
      {1, 15, "AMOUNT-DBL1", 'N', 8, Double(1232.0)},
      {1, 15, "BIN4+BIN4", 4, 4, Int32(-14)},
      {1, 15, "BIN4-BIN4-BIN4", 4, 4, Int32(7)},
      {1, 15, "BIN6+BIN6", 6, 2, Int16(600)},
      {1, 15, "BIN2+BIN2", 2, 4, Float(3.0f)},
      {1, 15, "FLAG", 'L', 1, "\x01"},
      {2, 15, "FLAG", 'L', 1, "?"},
      {1, 15, "NOTES", 'M', 4, Int32(17)},
      {1, 15, "123", 'N', 8, Double(123.0)},
      {1, 15, "1.5.9", 'N', 8, Double(1.5)},
      {1, 15, "XYZ", 'C', 3, Text("XYZ")},
      {1, 15, "ABCDEFGHIJ", 'C', 10, Text("ABCDEFGHIJ")},
      {1, 15, "abc", 'C', 3, Text("QRS")},
      {1, 15, "it's 2", 'C', 6, Text("it's 2")},
      // A leading sign is read and has no effect.
      {1, 15, "-AMOUNT", 'N', 8, Double(1234.5)},
      // The empty token at the end is the number 0.
      {1, 15, "AMOUNT+", 'N', 8, Double(1234.5)},
      {1, 15, "", 'N', 8, Double(0.0)},
      // "-" between texts, and terms of types that do not combine, are
      // dropped.
      {1, 15, "NAME-CITY", 'C', 10, Text("SMITH     ")},
      {1, 15, "NAME+HIRED+FLAG+NOTES+CITY", 'C', 18,
       Text("SMITH     BOSTON  ")},
      {1, 15, "HIRED+HIRED", 'D', 8, Text("19990131")},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.expression);
    Read(c.record);
    ASSERT_EQ(DateSetFormat(c.format), kOk);
    int32_t outstanding = SysAllocOutstanding();
    HeldValue held;
    ASSERT_EQ(ExprEvaluate(table_, c.expression, &held.value), kOk);
    EXPECT_EQ(SysStatusGet(), kOk);
    EXPECT_EQ(held.value.type, c.type);
    EXPECT_EQ(held.value.length, c.length);
    ASSERT_NE(held.value.block, nullptr);
    EXPECT_EQ(BlockBytes(held.value, c.bytes.size()), c.bytes);
    EXPECT_EQ(SysAllocOutstanding(), outstanding + 1);
    EXPECT_EQ(ExprResult().block, nullptr);
  }
}

struct FailureCase {
  int32_t record;
  const char* expression;
  StatusCode status;
};

TEST_F(ExprEvaluateTest, Failures) {
  const FailureCase cases[] = {
      // Characters left over.
      {1, "NAME)", kBadKeyExpression},
      {1, "dtoc(HIRED)", kBadKeyExpression},
      {1, "DTOC(HIRED,2)", kBadKeyExpression},
      // Empty tokens before a separator.
      {1, ")", kBadKeyExpression},
      {1, "NAME+,", kBadKeyExpression},
      {1, "NAME++CITY", kBadKeyExpression},
      // Tokens too long, with and without a separator after them.
      {1, "ABCDEFGHIJK", kBadKeyExpression},
      {1, "ABCDEFGHIJK+NAME", kBadKeyExpression},
      // Arguments of the wrong type.
      {1, "DTOC(NAME)", kBadKeyExpression},
      {1, "LEFT(AMOUNT,3)", kBadKeyExpression},
      {1, "RIGHT(HIRED,2)", kBadKeyExpression},
      {1, "SUBSTR(FLAG,1)", kBadKeyExpression},
      {1, "STR(NAME)", kBadKeyExpression},
      {1, "STR(DBL1)", kBadKeyExpression},
      {1, "STR(BIN4,5)", kBadKeyExpression},
      {1, "LEFT(", kBadKeyExpression},
      // Counts missing or not ended by "," or ")".
      {1, "LEFT(NAME)", kBadKeyExpression},
      {1, "LEFT(NAME,)", kBadKeyExpression},
      {1, "LEFT(NAME,3", kBadKeyExpression},
      {1, "SUBSTR(NAME,2", kBadKeyExpression},
      {1, "SUBSTR(NAME,2,3", kBadKeyExpression},
      {1, "SUBSTR(NAME,", kBadKeyExpression},
      {1, "SUBSTR(NAME", kBadKeyExpression},
      // STR's counts not followed by ")".
      {1, "STR(AMOUNT", kBadKeyExpression},
      {1, "STR(AMOUNT;", kBadKeyExpression},
      {1, "STR(AMOUNT,10,2", kBadKeyExpression},
      {1, "STR(AMOUNT,10,2,1)", kBadKeyExpression},
      // The closing parenthesis missing at the end of the text.
      {1, "DTOC(HIRED", kBadKeyExpression},
      {1, "DTOC(HIRED,1", kBadKeyExpression},
      {1, "DTOC(", kBadKeyExpression},
      // Running values of the wrong type.
      {1, "NAME+AMOUNT", kBadKeyExpression},
      {1, "AMOUNT+NAME", kBadKeyExpression},
      {1, "NAME+", kBadKeyExpression},
      {1, "AMOUNT-NAME", kBadKeyExpression},
      {1, "BIN4+AMOUNT", kBadKeyExpression},
      {1, "AMOUNT+BIN4", kBadKeyExpression},
      {1, "BIN4+BIN6", kBadKeyExpression},
      {1, "FLAG+NAME", kBadKeyExpression},
      {1, "HIRED+NAME", kBadKeyExpression},
      {1, "LEFT(NAME,2)+STR(AMOUNT)+AMOUNT", kBadKeyExpression},
      // A field that cannot be read, even where its term would be dropped.
      {3, "HIRED", kInvalidDate},
      {3, "NAME+HIRED", kInvalidDate},
      {3, "LEFT(NAME,2)+DTOC(HIRED)", kInvalidDate},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.expression);
    Read(c.record);
    int32_t outstanding = SysAllocOutstanding();
    HeldValue held;
    EXPECT_EQ(ExprEvaluate(table_, c.expression, &held.value), c.status);
    EXPECT_EQ(SysStatusGet(), c.status);
    EXPECT_EQ(held.value.block, nullptr);
    ExpectNothingHeld(outstanding);
  }
}

struct StopCase {
  const char* expression;
  ExprStop stop;
  uint32_t offset;
};

// A -207 tells why and where reading stopped: the innermost cause, at the
// character where it lies.
TEST_F(ExprEvaluateTest, ReadingSaysWhereItStopped) {
  const StopCase cases[] = {
      {"NAME)", ExprStop::kLeftOver, 4},
      {"left(name,3)", ExprStop::kLeftOver, 9},
      {"DTOC(HIRED,2)", ExprStop::kLeftOver, 11},  // the "," is stepped over
      {")", ExprStop::kEmptyToken, 0},
      {"NAME++CITY", ExprStop::kEmptyToken, 5},
      {"NAME+ABCDEFGHIJK", ExprStop::kLongToken, 5},
      {"LEFT(AMOUNT,3)", ExprStop::kArgumentType, 5},
      {"NAME+STR(NAME)", ExprStop::kArgumentType, 9},
      {"LEFT(NAME)", ExprStop::kCount, 10},
      {"SUBSTR(NAME,2,3", ExprStop::kCount, 14},
      {"STR(AMOUNT,10,2;", ExprStop::kCount, 14},
      {"STR(AMOUNT,10,2,1)", ExprStop::kNoParenthesis, 15},
      {"DTOC(HIRED", ExprStop::kEndInCall, 10},
      {"NAME+AMOUNT", ExprStop::kCombine, 4},
      {"STR(AMOUNT)+NAME-TAX", ExprStop::kCombine, 16},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.expression);
    Read(1);
    HeldValue held;
    ExprReading reading;
    EXPECT_EQ(ExprEvaluate(table_, c.expression, &held.value, &reading), kBadKeyExpression);
    EXPECT_EQ(reading.stop, c.stop);
    EXPECT_EQ(reading.stop_offset, c.offset);
  }
  std::string deep;
  for (uint16_t i = 0; i <= kExprDepthMax; ++i) deep += "LEFT(";
  HeldValue held;
  ExprReading reading;
  EXPECT_EQ(ExprEvaluate(table_, deep.c_str(), &held.value, &reading), kBadKeyExpression);
  EXPECT_EQ(reading.stop, ExprStop::kTooDeep);
  // A reading is emptied by the next evaluation that keeps it.
  EXPECT_EQ(ExprEvaluate(table_, "NAME", &held.value, &reading), kOk);
  EXPECT_EQ(reading.stop, ExprStop::kNone);
  EXPECT_EQ(reading.literal_count, 0);
}

// The tokens taken as text, in the order read: not fields, not numbers.
TEST_F(ExprEvaluateTest, ReadingKeepsTheLiterals) {
  struct LiteralCase {
    const char* expression;
    std::vector<std::string> literals;
  };
  const LiteralCase cases[] = {
      {"NAME+CITY", {}},
      {"name+12.5", {}},  // a field in any case, and a number
      {"NOSUCH", {"NOSUCH"}},
      {"NAME + CITY", {"NAME ", " CITY"}},
      {"LEFT(NOSUCH,3)+NAME+X", {"NOSUCH", "X"}},
      {"left(name,3)", {"left(name"}},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.expression);
    Read(1);
    HeldValue held;
    ExprReading reading;
    ExprEvaluate(table_, c.expression, &held.value, &reading);
    std::vector<std::string> got;
    for (uint16_t i = 0; i < reading.literal_count; ++i) {
      got.emplace_back(c.expression + reading.literals[i].offset, reading.literals[i].length);
    }
    EXPECT_EQ(got, c.literals);
  }
  // More literals than are kept are counted.
  std::string many = "A";
  for (int i = 0; i < 40; ++i) many += "+A";
  HeldValue held;
  ExprReading reading;
  EXPECT_EQ(ExprEvaluate(table_, many.c_str(), &held.value, &reading), kOk);
  EXPECT_EQ(reading.literal_count, 41);
  EXPECT_EQ(reading.literals[kExprLiteralsKept - 1].offset, 2 * (kExprLiteralsKept - 1));
}

TEST_F(ExprEvaluateTest, HandleAndTextChecked) {
  int32_t outstanding = SysAllocOutstanding();
  EXPECT_EQ(ExprEvaluate(table_ + 1, "NAME"), kInvalidHandle);
  EXPECT_EQ(ExprEvaluate(-1, "NAME"), kInvalidHandle);
  EXPECT_EQ(ExprEvaluate(table_, nullptr), kParameterNull);
  EXPECT_EQ(ExprEvaluate(table_, "NAME", nullptr), kParameterNull);
  ExpectNothingHeld(outstanding);
}

// A failure leaves one trace line at the failing step and one in each
// caller on the way out, all under the evaluator's module.
TEST_F(ExprEvaluateTest, FailureIsTraced) {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path(""));
  SysTraceFileSet("trace.log");
  SysTraceSwitchSet(1);
  EXPECT_EQ(ExprEvaluate(table_, "LEFT(AMOUNT,3)"), kBadKeyExpression);
  SysTraceSwitchSet(0);
  SysTraceFileSet(nullptr);
  std::filesystem::current_path(previous);
  std::vector<uint8_t> bytes = testing::ReadFileBytes(dir_.Path("trace.log"));
  std::istringstream trace(std::string(bytes.begin(), bytes.end()));
  int lines = 0;
  for (std::string line; std::getline(trace, line); ++lines) {
    EXPECT_EQ(line.rfind("C_ALL\\EVAL\t", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 5), "\t-207") << line;
  }
  EXPECT_GE(lines, 3);  // the argument check, the sum, the evaluation
}

// The value of a successful evaluation stays the caller's: a later
// evaluation, failing or not, never releases it.
TEST_F(ExprEvaluateTest, ResultBelongsToTheCaller) {
  int32_t outstanding = SysAllocOutstanding();
  ASSERT_EQ(ExprEvaluate(table_, "NAME"), kOk);
  ExprValue first = ExprResult();
  ASSERT_NE(first.block, nullptr);
  EXPECT_EQ(first.type, 'C');
  EXPECT_EQ(ExprEvaluate(table_, "NAME)"), kBadKeyExpression);
  EXPECT_EQ(ExprEvaluate(-1, "NAME"), kInvalidHandle);
  ASSERT_EQ(ExprEvaluate(table_, "CITY"), kOk);
  ExprValue second = ExprResult();
  EXPECT_EQ(BlockBytes(first, 11), Text("SMITH     "));
  EXPECT_EQ(BlockBytes(second, 9), Text("BOSTON  "));
  EXPECT_EQ(SysAllocOutstanding(), outstanding + 2);
  SysFree(first.block);
  SysFree(second.block);
  EXPECT_EQ(SysAllocOutstanding(), outstanding);
}

// Every allocation of a nested expression, made to fail in turn, gives -203
// and leaves nothing allocated; then the evaluation succeeds as before.
TEST_F(ExprEvaluateTest, AllocationFailures) {
  const char kExpression[] =
      "STR(AMOUNT+TAX,12,2)+LEFT(NAME+CITY,12)+DTOC(HIRED,1)+"
      "SUBSTR(CITY+NAME+ABC,2,5)+RIGHT(abc+XYZ,4)";
  const std::string kExpected =
      Text("     1334.75SMITH     BO19990131OSTONSXYZ");
  ASSERT_EQ(DateSetFormat(kDateFormatMdy), kOk);
  int32_t outstanding = SysAllocOutstanding();
  uint32_t failures = 0;
  for (uint32_t nth = 1; nth < 100; ++nth) {
    SCOPED_TRACE(nth);
    SysAllocFailAt(nth);
    HeldValue held;
    StatusCode status = ExprEvaluate(table_, kExpression, &held.value);
    SysAllocFailAt(0);
    if (status == kOk) {
      EXPECT_EQ(held.value.type, 'C');
      EXPECT_EQ(held.value.length, kExpected.size() - 1);
      EXPECT_EQ(BlockBytes(held.value, kExpected.size()), kExpected);
      break;
    }
    ++failures;
    EXPECT_EQ(status, kMemoryAllocationError);
    ExpectNothingHeld(outstanding);
  }
  EXPECT_GT(failures, 10u);
  EXPECT_LT(failures, 99u);
  EXPECT_EQ(SysAllocOutstanding(), outstanding);
}

// Texts far beyond what a tag holds, and nesting deeper than any tag needs,
// end in a status.
TEST_F(ExprEvaluateTest, LongAndDeepTexts) {
  auto repeat = [](const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  auto nested = [&](int depth) {
    return repeat("LEFT(", depth) + "NAME" + repeat(",5)", depth);
  };
  auto sum = [&](const char* term, int terms) {
    return std::string(term) + repeat(std::string("+") + term, terms - 1);
  };
  struct Case {
    std::string expression;
    StatusCode status;
    uint16_t length;
  };
  const Case cases[] = {
      {std::string(5000, 'A'), kBadKeyExpression, 0},
      {"NAME+" + std::string(5000, 'A'), kBadKeyExpression, 0},
      // A count beyond 32 bits is read as the largest, and kept in 16.
      {"LEFT(NAME," + std::string(5000, '9') + ")", kOk, 0},
      {nested(kExprDepthMax - 1), kOk, 5},
      {nested(kExprDepthMax), kBadKeyExpression, 0},
      {nested(20000), kBadKeyExpression, 0},
      {repeat("STR(", 20000), kBadKeyExpression, 0},
      {sum("AMOUNT", 20000), kOk, 8},
      // A text value holds at most 65535 characters.
      {sum("NAME", 6553), kOk, 65530},
      {sum("NAME", 6554), kBadKeyExpression, 0},
      {"STR(AMOUNT,32767,2)+STR(TAX,32767)+XYZ", kBadKeyExpression, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression.substr(0, 40));
    int32_t outstanding = SysAllocOutstanding();
    HeldValue held;
    ASSERT_EQ(ExprEvaluate(table_, c.expression.c_str(), &held.value),
              c.status);
    EXPECT_EQ(held.value.length, c.length);
    if (c.status != kOk) ExpectNothingHeld(outstanding);
  }
}

// Random short texts made of the language's pieces and of arbitrary bytes:
// every one ends in a value or -207, and nothing is left allocated.
TEST_F(ExprEvaluateTest, RandomTexts) {
  const char* const kPieces[] = {
      "NAME",  "CITY",  "AMOUNT", "TAX",    "HIRED", "FLAG",    "BIN4",  "DBL1",
      "NOTES", "DTOC(", "LEFT(",  "RIGHT(", "STR(",  "SUBSTR(", ",",     ")",
      "+",     "-",     ",1",     "3",      "-2",    "0",       "40000", ".",
      "abc",   " ",     "X",      "(",      "99999", "1.5",
  };
  std::mt19937 random(20240917);
  std::uniform_int_distribution<int> piece_count(0, 12);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> byte(1, 255);
  ASSERT_EQ(DateSetFormat(kDateFormatMdy), kOk);
  int32_t outstanding = SysAllocOutstanding();
  int successes = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    int count = piece_count(random);
    for (int k = 0; k < count; ++k) {
      if (i % 4 == 3) {
        text += static_cast<char>(byte(random));
      } else {
        text += kPieces[piece(random)];
      }
    }
    SCOPED_TRACE(text);
    HeldValue held;
    StatusCode status = ExprEvaluate(table_, text.c_str(), &held.value);
    // Keeping a reading changes nothing; a -207 says where it stopped,
    // within the text, and every literal lies within the text.
    {
      HeldValue again;
      ExprReading reading;
      ASSERT_EQ(ExprEvaluate(table_, text.c_str(), &again.value, &reading), status);
      ASSERT_EQ(reading.stop != ExprStop::kNone, status == kBadKeyExpression);
      ASSERT_LE(reading.stop_offset, text.size());
      for (uint16_t k = 0; k < reading.literal_count && k < kExprLiteralsKept; ++k) {
        ASSERT_LE(reading.literals[k].offset + reading.literals[k].length, text.size());
      }
      if (status == kOk) {
        ASSERT_EQ(again.value.length, held.value.length);
        ASSERT_EQ(BlockBytes(again.value, again.value.length),
                  BlockBytes(held.value, held.value.length));
      }
    }
    if (status == kOk) {
      ++successes;
      ASSERT_NE(held.value.block, nullptr);
      if (held.value.type == 'C' || held.value.type == 'D') {
        ASSERT_EQ(std::strlen(reinterpret_cast<char*>(held.value.block)),
                  held.value.length);
      }
    } else {
      ASSERT_EQ(status, kBadKeyExpression);
      ASSERT_EQ(held.value.block, nullptr);
    }
    ASSERT_EQ(SysAllocOutstanding(), outstanding + (status == kOk ? 1 : 0));
  }
  EXPECT_GT(successes, 1000);
}

}  // namespace
}  // namespace xdb
