// The tool's front: help on every command, usage errors with status 2,
// errors as "xdb: FILE: TEXT (CODE)" with status 1, and message look-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

// The command names are listed by hand, so a command added to the tool is checked here only once
// its name joins the list.
TEST(FrontTest, EveryCommandHasHelp) {
  RunResult overview = RunTool({"--help"});
  EXPECT_EQ(overview.status, kExitOk);
  for (const char* name :
       {"create", "info", "list", "append", "update", "delete", "zap", "import",
        "memo", "eval", "message"}) {
    // The two spaces before the name and the one after it match the name as a whole entry of the
    // listing, so "list" inside a longer word does not count.
    EXPECT_NE(overview.out.find(std::string("  ") + name + " "),
              std::string::npos)
        << name;
    // Both spellings must behave alike, so the checks below run twice for each command.
    for (const char* flag : {"--help", "-h"}) {
      RunResult help = RunTool({name, flag});
      EXPECT_EQ(help.status, kExitOk) << name;
      // With 0 as its start, rfind can match only at the beginning: it gives 0 when the help opens
      // with this usage line and npos otherwise.
      EXPECT_EQ(help.out.rfind(std::string("Usage: xdb ") + name, 0), 0u)
          << help.out;
      EXPECT_EQ(help.err, "");
    }
    // The third way to ask for help must print the same text, so that the forms cannot drift
    // apart.
    EXPECT_EQ(RunTool({"help", name}).out, RunTool({name, "--help"}).out);
  }
}

// The test creates no table, so a case such as list with a bad option has to be turned down on its
// arguments alone; trying to open the missing file would give kExitFailure instead.
TEST(FrontTest, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    // Only this line is compared, without its line break; what the tool prints after it is left
    // open.
    std::string first_line;
  } cases[] = {
      {{}, "Usage: xdb COMMAND [OPTION]... ARGUMENT..."},
      {{"frobnicate"}, "xdb: unknown command 'frobnicate'"},
      {{"list"}, "xdb: list: missing arguments"},
      {{"list", "a", "b"}, "xdb: list: too many arguments"},
      {{"list", "--colour", "a"}, "xdb: list: unknown option '--colour'"},
      {{"list", "a", "--format"}, "xdb: list: option '--format' needs a value"},
      {{"list", "--format=xml", "a"},
       "xdb: list: --format is table, csv or json"},
      {{"list", "--deleted", "maybe", "a"},
       "xdb: list: --deleted is show, hide or only"},
      {{"list", "--from", "0", "a"},
       "xdb: list: --from takes a record number (1 or more)"},
      {{"delete", "--recall=yes", "a", "1"},
       "xdb: delete: option '--recall' takes no value"},
      {{"update", "a", "x", "NAME=1"},
       "xdb: update: 'x' is not a record number"},
      {{"eval", "a", "0", "NAME"}, "xdb: eval: '0' is not a record number"},
      {{"memo", "a", "1x", "NOTES"}, "xdb: memo: '1x' is not a record number"},
      {{"update", "a", "1"}, "xdb: update: no field to change (NAME=VALUE)"},
      {{"append", "a", "NAME"}, "xdb: append: 'NAME' is not NAME=VALUE"},
      {{"create", "a", "NAME:C"},
       "xdb: create: field 'NAME:C' needs a width (NAME:C:WIDTH)"},
      {{"create", "a", "NAME"},
       "xdb: create: field 'NAME' is not NAME:TYPE[:WIDTH[:DECIMALS]]"},
      {{"create", "a", "N:C:x"},
       "xdb: create: field 'N:C:x': 'x' is not a width or decimal count"},
      {{"create", "a", "A:C:5", "a:N:3"},
       "xdb: create: field A is given twice"},
      {{"message", "twelve"}, "xdb: message: 'twelve' is not a code"},
      {{"create", "a", "1AB:C:5"},
       "xdb: create: field name '1AB' is not a letter followed by letters, "
       "digits and underscores"},
      {{"create", "a", "A-B:C:5"},
       "xdb: create: field name 'A-B' is not a letter followed by letters, "
       "digits and underscores"},
      {{"create", "--encoding", "ebcdic", "a", "A:C:5"},
       "xdb: create: unknown encoding 'ebcdic' (a code page such as 1252, 850 "
       "or UTF-8)"},
      // Numbers past 64 bits do not wrap around into small ones.
      {{"update", "a", "18446744073709551617", "A=zz"},
       "xdb: update: '18446744073709551617' is not a record number"},
      {{"delete", "a", "18446744073709551618"},
       "xdb: delete: '18446744073709551618' is not a record number"},
      {{"create", "w", "A:C:18446744073709551620"},
       "xdb: create: field 'A:C:18446744073709551620': "
       "'18446744073709551620' is not a width or decimal count"},
      {{"create", "w", "A:N:5:18446744073709551617"},
       "xdb: create: field 'A:N:5:18446744073709551617': "
       "'18446744073709551617' is not a width or decimal count"},
      {{"message", "18446744073709551621"},
       "xdb: message: '18446744073709551621' is not a code"},
      {{"message", "-18446744073709551862"},
       "xdb: message: '-18446744073709551862' is not a code"},
      {{"list", "--from", "18446744073709551617", "a"},
       "xdb: list: --from takes a record number (1 or more)"},
      {{"list", "--count", "18446744073709551617", "a"},
       "xdb: list: --count takes a number (0 or more)"},
  };
  // The long numbers sit just past 2^64 = 18446744073709551616, so a parser that wrapped would
  // take them for valid values: ...617 becomes 1, ...620 becomes 4, and -18446744073709551862
  // becomes -246, a code that the message command knows.
  for (const Case& c : cases) {
    RunResult result = RunTool(c.args);
    EXPECT_EQ(result.status, kExitUsage) << c.first_line;
    // Without a line break find gives npos and substr keeps the whole text, so a one-line error
    // compares as well.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.first_line);
    EXPECT_EQ(result.out, "");
  }
}

TEST(FrontTest, OptionsMayFollowArgumentsAndDashDashEndsThem) {
  xdb::testing::TempDir dir;
  std::string table = dir.Path("t.dbf");
  // An assertion, because the listing below means nothing without the table.
  ASSERT_EQ(RunTool({"create", table, "A:C:3"}).status, kExitOk);
  // The option stands after the table here. A table without records still gives the header row,
  // with the _deleted column added and CR LF at its end.
  EXPECT_EQ(RunTool({"list", table, "--format", "csv"}).out, "A,_deleted\r\n");
  // After the bare dashes "--format" is a table name, not an option that lacks its value; the
  // error shows it with .dbf added.
  RunResult dashed = RunTool({"list", "--", "--format"});
  EXPECT_EQ(dashed.err,
            "xdb: --format.dbf: xBase error: Could not open the file: no such file. "
            "(-246)\n");
}

TEST(FrontTest, EngineErrorsNameTheFileAndTheCode) {
  xdb::testing::TempDir dir;
  std::string missing = dir.Path("people.dbf");
  for (const char* command : {"info", "list", "zap"}) {
    RunResult result = RunTool({command, missing});
    EXPECT_EQ(result.status, kExitFailure);
    // The whole text is compared, so the path must appear as it was given and nothing may follow
    // the code.
    EXPECT_EQ(result.err, "xdb: " + missing +
                              ": xBase error: Could not open the file: no such file. "
                              "(-246)\n");
    EXPECT_EQ(result.out, "");
  }
  // A name without extension is the .dbf of that name.
  EXPECT_EQ(RunTool({"list", dir.Path("people")}).err,
            RunTool({"list", missing}).err);
}

TEST(FrontTest, MessagesAsTheHostGetsThem) {
  struct Case {
    std::string code;
    // An unknown code is a failure, yet its text is expected on standard output like a found
    // message.
    int status;
    std::string text;
  } cases[] = {
      {"-246", kExitOk, "xBase error: Could not open the file."},
      {"-236", kExitOk, "xBase error: File open for reading only."},
      {"12", kExitOk, "xBase warning: Field is empty."},
      {"-99", kExitOk, "xBase warning: File %1s needs to be verified."},
      // Warnings by their value or their row; past 16 bits no row.
      {"212", kExitOk, "xBase warning: Field is empty."},
      {"213", kExitOk, "xBase warning: Empty fields in composite record. "},
      {"214", kExitFailure, "zorbtab error: Message resource not found."},
      {"65136", kExitFailure, "zorbtab error: Message resource not found."},
      {"0", kExitFailure, "zorbtab error: Message resource not found."},
  };
  // The codes 213 and 214 lie on either side of the last warning found by its value: the first has
  // a text, the second has none.
  for (const Case& c : cases) {
    RunResult result = RunTool({"message", c.code});
    EXPECT_EQ(result.status, c.status) << c.code;
    EXPECT_EQ(result.out, c.text + "\n");
  }
}

#ifndef _WIN32
// Left out on Windows because setenv and unsetenv are POSIX calls. The variable is set around a
// single run, so the last run shows that tracing ends with it.
TEST(FrontTest, TraceFileFromTheEnvironment) {
  // The directory only supplies the path of a missing table. The trace lands in the working
  // directory, so the test has to remove it itself.
  xdb::testing::TempDir dir;
  // The trace file is named relative to the working directory, so the test
  // names the table by its full path and the trace by a short one.
  std::string trace =
      "xdbt-" +
      std::to_string(
          std::chrono::steady_clock::now().time_since_epoch().count() %
          1000000000) +
      ".log";
  // The name repeats once the clock count passes a multiple of 1000000000 (5000000123 gives
  // xdbt-123.log), so a file left by an earlier run must not pass for this one's trace.
  std::remove(trace.c_str());
  ::setenv("XDB_TRACE", trace.c_str(), 1);
  RunResult result = RunTool({"list", dir.Path("missing.dbf")});
  ::unsetenv("XDB_TRACE");
  EXPECT_EQ(result.status, kExitFailure);
  std::string lines;
  // An expectation rather than an assertion, so that the removal below still happens when the read
  // fails.
  EXPECT_TRUE(ReadWholeFile(trace, &lines));
  // Removed before the second run: if the file exists at the end, that run must have written it.
  std::remove(trace.c_str());
  // The tab and the line break enclose the code, so it must be the last column of its line and a
  // longer number such as -2461 does not match.
  EXPECT_NE(lines.find("\t-246\n"), std::string::npos) << lines;
  // Switched off again for the next run.
  RunTool({"list", dir.Path("missing.dbf")});
  EXPECT_FALSE(ReadWholeFile(trace, &lines));
}
#endif

}  // namespace
}  // namespace xdb::tool::testing
