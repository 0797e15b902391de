// How the tool opens files: the read commands for reading only and shared,
// the writing commands exclusively; why an open failed; output that cannot
// be written.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fault_platform.h"
#include "tests/support/table_fixture.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

// Files as a user sees them who may read but not write them.
class ReadOnlyFiles : public FaultPlatform {
 public:
  bool FileOpen(const char16_t* name, bool read_only, bool shared,
                FileHandle* file) override {
    if (!read_only) {
      *file = kInvalidFile;
      return false;
    }
    return FaultPlatform::FileOpen(name, read_only, shared, file);
  }
  FileFailure FileLastFailure() override { return FileFailure::kNoPermission; }
};

class AccessTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("t.dbf");
    Ok({"create", table_, "NAME:C:8", "NOTE:M"});
    Ok({"append", table_, "NAME=Ann", "NOTE=hello"});
  }
  std::string table_;
};

TEST_F(AccessTest, ReadCommandsReadFilesTheyMayNotWrite) {
  ReadOnlyFiles platform;
  ScopedPlatform scoped(&platform);
  const std::vector<std::vector<std::string>> reads = {
      {"info", table_},
      {"list", "--format", "csv", table_},
      {"memo", table_, "1", "NOTE"},
      {"eval", table_, "1", "NAME"},
  };
  for (const auto& args : reads) Ok(args);
  EXPECT_EQ(Ok({"memo", table_, "1", "NOTE"}), "hello");
  RunResult write = RunTool({"append", table_, "NAME=Bob"});
  EXPECT_EQ(write.status, kExitFailure);
  EXPECT_EQ(write.err, "xdb: " + table_ +
                           ": xBase error: Could not open the file: permission "
                           "denied. (-246)\n");
}

TEST_F(AccessTest, ReadersShareATableThatWritersMayNotTake) {
  // Another program reading the table.
  std::u16string name = xdb::testing::Utf16(table_);
  FileHandle reader = kInvalidFile;
  ASSERT_TRUE(PlatformGet().FileOpen(name.c_str(), true, true, &reader));
  EXPECT_NE(Ok({"list", "--format", "csv", table_}).find("Ann"),
            std::string::npos);
  RunResult write = RunTool({"delete", table_, "1"});
  EXPECT_EQ(write.status, kExitFailure);
  EXPECT_EQ(write.err, "xdb: " + table_ +
                           ": xBase error: Could not open the file: in use by "
                           "another program. (-246)\n");
  EXPECT_TRUE(PlatformGet().FileClose(reader));
}

}  // namespace
}  // namespace xdb::tool::testing
