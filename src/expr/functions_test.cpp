// The functions' counts at and beyond the ends of their texts, and numbers
// that STR cannot write in its width.
#include <gtest/gtest.h>

#include <string>

#include "expr/expr.h"
#include "runtime/sys.h"
#include "tests/support/expr_fixture.h"

namespace xdb {
namespace {

using ExprFunctionsTest = testing::ExprTest;

struct TextCase {
  const char* expression;
  const char* text;
};

TEST_F(ExprFunctionsTest, CountsStayWithinTheText) {
  // NAME holds "SMITH" and five blanks, AMOUNT 1234.5, TAX 100.25.
  const TextCase cases[] = {
      {"LEFT(NAME,10)", "SMITH     "},
      {"LEFT(NAME,20)", "SMITH     "},
      {"LEFT(NAME,0)", ""},
      {"LEFT(NAME,-1)", ""},
      {"LEFT(NAME, 3)", "SMI"},
      {"LEFT(NAME,3x)", "SMI"},
      {"LEFT(NAME,x)", ""},
      {"LEFT(NAME,65539)", "SMI"},  // counts are 16-bit
      {"RIGHT(NAME,99)", "SMITH     "},
      {"RIGHT(NAME,0)", ""},
      {"RIGHT(NAME,-3)", ""},
      {"RIGHT(LEFT(NAME,4),3)", "MIT"},
      {"SUBSTR(NAME,1)", "SMITH     "},
      {"SUBSTR(NAME,0,3)", "SMI"},
      {"SUBSTR(NAME,-5)", "SMITH     "},
      {"SUBSTR(NAME,10)", " "},
      {"SUBSTR(NAME,11)", ""},
      {"SUBSTR(NAME,50,2)", ""},
      {"SUBSTR(NAME,9,5)", "  "},
      {"SUBSTR(NAME,2,0)", ""},
      {"SUBSTR(NAME,2,-1)", ""},
      {"SUBSTR(LEFT(NAME,2),1,9)", "SM"},
      {"STR(AMOUNT,7,2)", "1234.50"},
      {"STR(AMOUNT,6,2)", "******"},
      {"STR(AMOUNT,3)", "***"},
      {"STR(AMOUNT,10,20)", "**********"},
      {"STR(AMOUNT,1)", "*"},
      {"STR(AMOUNT,0)", ""},
      {"STR(AMOUNT,-4)", ""},
      {"STR(TAX,4)", " 100"},
      {"STR(TAX,7,3)", "100.250"},
      {"STR(TAX,5,-1)", "  100"},
      {"STR(12)", "        12"},
      // Rounded half away from zero on the number's decimal text.
      {"STR(2.5,5)", "    3"},
      {"STR(0-2.5,5)", "   -3"},
      {"STR(0.125,6,2)", "  0.13"},
      {"STR(1.005,6,2)", "  1.01"},
      {"STR(0-0.004,6,2)", "  0.00"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.expression);
    int32_t outstanding = SysAllocOutstanding();
    ExprValue value = kExprValueEmpty;
    ASSERT_EQ(ExprEvaluate(table_, c.expression, &value), kOk);
    EXPECT_EQ(value.type, 'C');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value.block)), c.text);
    EXPECT_EQ(value.length, std::string(c.text).size());
    SysFree(value.block);
    EXPECT_EQ(SysAllocOutstanding(), outstanding);
  }
}

// STR's block is exactly one more than its width, whatever the number.
TEST_F(ExprFunctionsTest, StrFillsItsWidth) {
  for (int width : {1, 2, 9, 10, 11, 40, 400}) {
    for (const char* number : {"AMOUNT", "TAX", "0", "AMOUNT-TAX-9999"}) {
      std::string expression =
          std::string("STR(") + number + "," + std::to_string(width) + ",2)";
      SCOPED_TRACE(expression);
      ExprValue value = kExprValueEmpty;
      ASSERT_EQ(ExprEvaluate(table_, expression.c_str(), &value), kOk);
      EXPECT_EQ(value.length, width);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(value.block)).size(),
                static_cast<size_t>(width));
      SysFree(value.block);
    }
  }
}

}  // namespace
}  // namespace xdb
