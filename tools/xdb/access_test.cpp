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

// Output that cannot be written: a command fails however large or small
// its writes are.
class FullStream : public Stream {
 public:
  void Write(std::string_view) override { failed_ = true; }
  bool Failed() const override { return failed_; }

 private:
  bool failed_ = false;
};

int RunInto(Stream& out, const std::vector<std::string>& args,
            std::string* err) {
  std::vector<const char*> argv = {"xdb"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  StringStream errors;
  int status = ToolMain(static_cast<int>(argv.size()), argv.data(), out, errors);
  *err = errors.Text();
  return status;
}

TEST_F(AccessTest, OutputThatCannotBeWrittenFails) {
  Ok({"update", table_, "1", "NOTE=" + std::string(200000, 'x')});
  const std::vector<std::vector<std::string>> commands = {
      {"memo", table_, "1", "NOTE"},
      {"list", "--format", "csv", table_},
      {"info", table_},
      {"message", "-246"},
  };
  for (const auto& args : commands) {
    FullStream full;
    std::string err;
    EXPECT_EQ(RunInto(full, args, &err), kExitFailure) << args[0];
    EXPECT_EQ(err, "xdb: could not write the output\n") << args[0];
  }
#ifndef _WIN32
  // A full device takes nothing of a large write, and says so only then.
  std::FILE* device = std::fopen("/dev/full", "wb");
  ASSERT_NE(device, nullptr);
  std::unique_ptr<Stream> stream = MakeFileStream(device);
  std::string err;
  EXPECT_EQ(RunInto(*stream, {"memo", table_, "1", "NOTE"}, &err),
            kExitFailure);
  EXPECT_EQ(err, "xdb: could not write the output\n");
  std::fclose(device);
#endif
}

// Where names have case, other programs' files may be named in another case
// than the command line gives (t.dbf for T.DBF, beside t.DBT and T.mdx): the
// engine opens them, and the tool finds them too, for the index it keeps
// and for what it reads itself (here the index's length, longer than its
// header counts, which is no sign of damage).
TEST_F(AccessTest, FilesNamedInAnotherCaseAreFound) {
  Ok({"index", "create", table_, "NAME", "NAME"});
  std::vector<uint8_t> index = xdb::testing::ReadFileBytes(Path("t.mdx"));
  index.resize(index.size() + 512, 0);
  const std::vector<uint8_t> memo = xdb::testing::ReadFileBytes(Path("t.dbt"));
  const std::vector<uint8_t> table = xdb::testing::ReadFileBytes(Path("t.dbf"));
  for (const char* name : {"t.mdx", "t.dbt", "t.dbf"}) std::remove(Path(name).c_str());
  xdb::testing::WriteFileBytes(Path("T.mdx"), index);
  xdb::testing::WriteFileBytes(Path("t.DBT"), memo);
  xdb::testing::WriteFileBytes(Path("T.DBF"), table);
  if (xdb::testing::FileExists(Path("t.dbf"))) {
    GTEST_SKIP() << "names have no case here: T.DBF is t.dbf";
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", table_}, std::vector<std::string>{"info", table_},
        std::vector<std::string>{"tags", table_},
        std::vector<std::string>{"append", table_, "NAME=Bob", "NOTE=more"},
        std::vector<std::string>{"check", table_}}) {
    RunResult result = RunTool(args);
    EXPECT_EQ(result.status, kExitOk) << args[0] << ": " << result.out << result.err;
    EXPECT_EQ(result.out.find("no memo file"), std::string::npos) << args[0] << result.out;
    EXPECT_EQ(result.err.find("no memo file"), std::string::npos) << args[0] << result.err;
    EXPECT_EQ(result.err.find("may be out of date"), std::string::npos)
        << args[0] << result.err;
  }
  RunResult seek = RunTool({"seek", table_, "NAME", "Bob"});
  EXPECT_EQ(seek.status, kExitOk) << seek.err;
  EXPECT_NE(seek.out.find("Bob"), std::string::npos) << seek.out;
  EXPECT_FALSE(xdb::testing::FileExists(Path("t.dbf")));
  EXPECT_FALSE(xdb::testing::FileExists(Path("t.mdx")));
}

// What check reads itself of the table and memo file, by names beyond ASCII
// (on Windows through the wide-character calls, as the engine opens them).
TEST_F(AccessTest, CheckReadsFilesWhoseNamesAreBeyondAscii) {
  const std::string table = Path("gr\xC3\xB6\xC3\x9F" "e.dbf");
  Ok({"create", table, "NAME:C:8", "NOTE:M"});
  Ok({"append", table, "NAME=Ann", "NOTE=hello"});
  RunResult check = RunTool({"check", table});
  EXPECT_EQ(check.status, kExitOk) << check.out << check.err;
  EXPECT_EQ(check.out.find(table + ": "), std::string::npos) << check.out;
}

}  // namespace
}  // namespace xdb::tool::testing
