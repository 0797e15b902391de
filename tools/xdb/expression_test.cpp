// Key expressions as the tool explains them: words read as text that look
// like field names (eval, index create, check), and the place where reading
// stopped with -207.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_fixture.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool {
namespace {

using testing::RunResult;
using testing::RunTool;
using testing::ToolTest;

class ExpressionTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("people.dbf");
    Ok({"create", table_, "NAME:C:10", "CITY:C:8", "HIRED:D"});
    Ok({"append", table_, "NAME=Smith", "CITY=Rome", "HIRED=1999-01-31"});
    Ok({"append", table_, "NAME=Jones", "CITY=Oslo"});
  }
  std::string Warning(const std::string& subject, const std::string& text) const {
    return "xdb: warning: " + subject + ": " + text + "\n";
  }
  std::string table_;
};

TEST_F(ExpressionTest, EvalWarnsOfWordsReadAsText) {
  struct Case {
    const char* expression;
    int status;
    std::string out;
    std::string err;  // all of it on success, its beginning on failure
  };
  const std::string blanks = "xdb: note: a tag keeps its expression without blanks: ";
  const Case cases[] = {
      {"NAME+CITY", kExitOk, "C 18 \"Smith     Rome    \"\n", ""},
      {"name+'X'+12", kExitFailure, "", "xdb: " + table_ + ": xBase error"},
      {"NAME+'X'", kExitOk, "C 13 \"Smith     'X'\"\n", ""},
      {"NOSUCH", kExitOk, "C 6 \"NOSUCH\"\n",
       Warning(table_, "NOSUCH is no field of the table, so the key is the text NOSUCH")},
      {"LEFT(CITI_2,3)+X+X", kExitOk, "C 5 \"CITXX\"\n",
       Warning(table_, "CITI_2 is no field of the table, so the key is the text CITI_2") +
           Warning(table_, "X is no field of the table, so the key is the text X")},
      // Read as a tag made from it keeps it: without blanks, in capitals.
      {"NAME + CITY", kExitOk, "C 18 \"Smith     Rome    \"\n", blanks + "NAME+CITY\n"},
      {"left(NAME,3)", kExitOk, "C 3 \"Smi\"\n", ""},
      {"Dtoc(HIRED)", kExitOk, "C 8 \"19990131\"\n", ""},
      {" substr(name, 2, 3)", kExitOk, "C 3 \"mit\"\n", blanks + "SUBSTR(NAME,2,3)\n"},
      {"nosuch", kExitOk, "C 6 \"NOSUCH\"\n",
       Warning(table_, "NOSUCH is no field of the table, so the key is the text NOSUCH")},
      // A call in small letters whose argument is too long to read: the
      // call is read as LEFT(, so only the argument is told of.
      {"left(abcdefghijk,2)", kExitFailure, "", "xdb: " + table_ + ": xBase error"},
      // The stored form keeps tabs: a name they surround is text.
      {"\tNAME", kExitOk, "C 5 \"\\tNAME\"\n",
       Warning(table_, "\"\tNAME\" is no field of the table, so the key is the text "
                       "\"\tNAME\" (blanks are part of a name: NAME alone is a field)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    RunResult result = RunTool({"eval", table_, "1", c.expression});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (c.status == kExitOk) {
      EXPECT_EQ(result.err, c.err);
    } else {
      EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
    }
  }
}

// What eval shows for an expression is the key of a tag made from it, for
// every record.
TEST_F(ExpressionTest, EvalShowsTheKeyOfATagMadeFromTheExpression) {
  for (const char* expression : {"NAME + CITY", "left(name,3)", " dtoc(hired) + city",
                                 "substr(city, 2, 2)+name"}) {
    SCOPED_TRACE(expression);
    ASSERT_EQ(RunTool({"index", "create", table_, "T", expression}).status, kExitOk);
    std::string keys = Ok({"walk", "--keys", table_, "T"});
    for (const char* record : {"1", "2"}) {
      std::string value = RunTool({"eval", table_, record, expression}).out;
      // "C 18 \"Smith     Rome    \"\n": the text without its trailing blanks
      const size_t open = value.find('"');
      ASSERT_NE(open, std::string::npos) << value;
      value = value.substr(open + 1, value.rfind('"') - open - 1);
      value.erase(value.find_last_not_of(' ') + 1);
      EXPECT_NE(keys.find(std::string(record) + "\t" + value + "\n"), std::string::npos)
          << keys << value;
    }
  }
}

// A -207 names the character where reading stopped, why, and shows it.
TEST_F(ExpressionTest, BadExpressionNamesWhereReadingStopped) {
  struct Case {
    const char* expression;
    std::string place;  // the lines after the error's
  };
  const Case cases[] = {
      {"NAME)",
       "xdb: reading stopped at character 5 of the expression: the expression is "
       "complete before this character, which cannot follow it\n  NAME)\n      ^\n"},
      {"LEFT(NAME",
       "xdb: reading stopped at character 10 of the expression: the text ends inside a "
       "function call: \")\" is missing\n  LEFT(NAME\n           ^\n"},
      {"NAME+ABCDEFGHIJK",
       "xdb: reading stopped at character 6 of the expression: a name or literal of more "
       "than 10 characters begins here\n  NAME+ABCDEFGHIJK\n       ^\n"},
      // Characters, not bytes, are counted (an E with an acute accent, whose
      // bytes upper-casing in the ANSI code page 1252 leaves as they are).
      {"\xC3\x89+NAME)",
       "xdb: reading stopped at character 7 of the expression: the expression is "
       "complete before this character, which cannot follow it\n  \xC3\x89+NAME)\n"
       "        ^\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    RunResult result = RunTool({"eval", table_, "1", c.expression});
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.err, "xdb: " + table_ +
                              ": xBase error: Bad user specified key expression. (-207)\n" +
                              c.place);
  }
  // index create reads the expression as the tag keeps it.
  RunResult result = RunTool({"index", "create", table_, "BAD", "left(name, 3"});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err,
            "xdb: note: tag BAD: a tag keeps its expression without blanks: LEFT(NAME,3\n"
            "xdb: " + table_ + ": tag BAD: xBase error: Bad user specified key expression. "
            "(-207)\n"
            "xdb: reading stopped at character 11 of the expression: a count (a whole "
            "number, then \",\" or \")\") is missing here\n  LEFT(NAME,3\n            ^\n");
}

TEST_F(ExpressionTest, IndexCreateRefusesWordsReadAsText) {
  const std::string refused =
      "xdb: tag BAD: not made: the expression reads as text what looks like a field name "
      "or a function; give --literal-ok to make it so\n";
  for (const char* expression : {"NOSUCH", "NAME+CITI", "LEFT(NOSUCH,3)"}) {
    SCOPED_TRACE(expression);
    RunResult result = RunTool({"index", "create", table_, "BAD", expression});
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_NE(result.err.find("is no field of the table, so the key is the text"),
              std::string::npos);
    EXPECT_EQ(result.err.substr(result.err.size() - refused.size()), refused);
  }
  EXPECT_EQ(RunTool({"tags", table_}).out.find("BAD"), std::string::npos);

  // Given anyway, the tag is made, the warning still told.
  RunResult literal =
      RunTool({"index", "create", "--literal-ok", table_, "LIT", "NOSUCH"});
  EXPECT_EQ(literal.status, kExitOk);
  EXPECT_EQ(literal.out, "LIT: 2 keys\n");
  EXPECT_EQ(literal.err,
            Warning(table_ + ": tag LIT",
                    "NOSUCH is no field of the table, so the key is the text NOSUCH"));

  // Blanks and small letters go as the tag keeps the expression: the keys
  // are built from NAME+CITY and LEFT(NAME,3), whose length the tag takes.
  RunResult blanks = RunTool({"index", "create", table_, "BOTH", "NAME + CITY"});
  EXPECT_EQ(blanks.status, kExitOk) << blanks.err;
  EXPECT_EQ(blanks.err,
            "xdb: note: tag BOTH: a tag keeps its expression without blanks: NAME+CITY\n");
  EXPECT_EQ(Ok({"walk", "--keys", table_, "BOTH"}),
            "2\tJones     Oslo\n1\tSmith     Rome\n");
  EXPECT_NE(Ok({"tags", table_}).find("BOTH  C         18"), std::string::npos);
  Ok({"index", "create", table_, "SHORT", "left(name,3)"});
  EXPECT_EQ(Ok({"walk", "--keys", table_, "SHORT"}), "2\tJon\n1\tSmi\n");
  EXPECT_EQ(RunTool({"check", table_}).status, kExitOk);
}

// Stored tags, ours and other programs': check warns of their words read
// as text, and tells where reading stops in one that does not read. The
// keys are built from the expression without blanks and in capitals, so
// another program's small letters are no fault.
TEST_F(ExpressionTest, CheckWarnsOfStoredExpressions) {
  Ok({"index", "create", table_, "SHORT", "LEFT(NAME,3)"});
  Ok({"index", "create", table_, "DATE", "DTOC(HIRED)"});
  RunTool({"index", "create", "--literal-ok", table_, "LIT", "NAME+CITI"});
  RunResult clean = RunTool({"check", table_});
  EXPECT_EQ(clean.status, kExitOk);
  EXPECT_EQ(clean.err,
            Warning("tag LIT", "CITI is no field of the table, so the key is the text CITI"));

  // Other programs' tag headers: small letters and blanks, and an
  // expression that does not read.
  const std::string mdx = Path("people.mdx");
  std::vector<uint8_t> bytes = xdb::testing::ReadFileBytes(mdx);
  auto replace = [&bytes](const std::string& from, const std::string& to) {
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    for (size_t i = 0; i < from.size(); ++i) bytes[at + i] = static_cast<uint8_t>(to[i]);
  };
  replace("LEFT(NAME,3)", "left(name,3)");
  replace("DTOC(HIRED)", "DTOC(HIRED(");
  xdb::testing::WriteFileBytes(mdx, bytes);
  RunResult lower = RunTool({"check", table_, "SHORT"});
  EXPECT_EQ(lower.status, kExitOk) << lower.out;
  EXPECT_EQ(lower.err, "");
  RunResult bad = RunTool({"check", table_, "DATE"});
  EXPECT_EQ(bad.status, kExitFailure);  // no record's key can be built
  EXPECT_EQ(bad.err,
            "xdb: warning: tag DATE: its key expression DTOC(HIRED( does not read\n"
            "xdb: reading stopped at character 6 of the expression: the function's "
            "argument that begins here has a type it does not take (DTOC: a date; LEFT, "
            "RIGHT and SUBSTR: text; STR: a number)\n"
            "  DTOC(HIRED(\n       ^\n");
}

}  // namespace
}  // namespace xdb::tool
