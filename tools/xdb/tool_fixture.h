// Test helpers for the tool: whole commands run in-process, with their exit
// status and what they wrote.
#ifndef XDB_TOOLS_XDB_TOOL_FIXTURE_H_
#define XDB_TOOLS_XDB_TOOL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/xdb/tool.h"

namespace xdb::tool::testing {

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// An error stream that says it is a terminal.
class TerminalStream : public StringStream {
 public:
  bool Terminal() const override { return true; }
};

inline RunResult RunTool(const std::vector<std::string>& args,
                         bool terminal = false) {
  std::vector<const char*> argv = {"xdb"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  StringStream out;
  TerminalStream terminal_err;
  StringStream plain_err;
  Stream& err = terminal ? static_cast<Stream&>(terminal_err) : plain_err;
  int status = ToolMain(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.Text(),
          terminal ? terminal_err.Text() : plain_err.Text()};
}

// Each test gets a directory; Path() names files in it.
class ToolTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Runs a command that must succeed quietly, and gives its output.
  std::string Ok(const std::vector<std::string>& args) {
    RunResult result = RunTool(args);
    EXPECT_EQ(result.status, kExitOk) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }

  xdb::testing::TempDir dir_;
};

}  // namespace xdb::tool::testing

#endif  // XDB_TOOLS_XDB_TOOL_FIXTURE_H_
