// The last status and the error trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/sys.h"
#include "tests/support/temp_dir.h"

namespace xdb {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// Checks the last status and the trace by reading back the file that SysTrace wrote. SetUp starts
// the runtime and moves into a temporary directory, so that the relative name given to
// SysTraceFileSet and the path read by TraceText meet in one file. The settings live in a global,
// so TearDown resets them before the next test.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SysInit(2000, 0x100), kOk);
    // Trace file names are short: work in the temporary directory.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path(""));
  }
  void TearDown() override {
    // dir_ is destroyed after this, so the process must have left it.
    std::filesystem::current_path(previous_);
    SysTraceSwitchSet(0);
    SysTraceFileSet(nullptr);
    SysTerm();
  }
  std::string TraceText() {
    std::vector<uint8_t> bytes = ReadFileBytes(dir_.Path("trace.log"));
    return std::string(bytes.begin(), bytes.end());
  }

  TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(TraceTest, LineIsModuleTabLineTabStatus) {
  SysTraceFileSet("trace.log");
  SysTraceSwitchSet(1);
  SysStatusSet(kOk);
  SysTrace("C_ALL\\DOPEN", 42, kCouldNotOpen);
  SysTrace("C_ALL\\DRGET", 7, kRecordDeleted);
  // 201 is a warning, the base 200 plus row 1; errors print as negative numbers.
  EXPECT_EQ(TraceText(), "C_ALL\\DOPEN\t42\t-246\nC_ALL\\DRGET\t7\t201\n");
  // Tracing never touches the last status.
  EXPECT_EQ(SysStatusGet(), kOk);
}

TEST_F(TraceTest, FailStoresStatusAndTraces) {
  SysTraceFileSet("trace.log");
  SysTraceSwitchSet(1);
  EXPECT_EQ(SysFail("C_WIN32\\FILEW32", 9, kFileReadFailure), kFileReadFailure);
  EXPECT_EQ(SysStatusGet(), kFileReadFailure);
  EXPECT_EQ(TraceText(), "C_WIN32\\FILEW32\t9\t-202\n");
}

TEST_F(TraceTest, SwitchOffWritesNothing) {
  SysTraceFileSet("trace.log");
  SysFail("C_ALL\\DOPEN", 1, kCouldNotOpen);
  EXPECT_FALSE(testing::FileExists(dir_.Path("trace.log")));
}

TEST_F(TraceTest, StartUpSwitchesTheTraceOff) {
  SysTraceFileSet("trace.log");
  SysTraceSwitchSet(1);
  // A second start while the trace is on must clear the switch, so the failure below leaves no
  // file.
  ASSERT_EQ(SysInit(2000, 0x100), kOk);
  SysFail("C_ALL\\DOPEN", 1, kCouldNotOpen);
  EXPECT_FALSE(testing::FileExists(dir_.Path("trace.log")));
}

TEST_F(TraceTest, UnopenableFileIsSkipped) {
  // fopen makes no directories, so the open fails and SysTrace returns early.
  SysTraceFileSet("no-such-dir/trace.log");
  SysTraceSwitchSet(1);
  SysStatusSet(kOk);
  SysTrace("C_ALL\\DOPEN", 1, kCouldNotOpen);
  EXPECT_EQ(SysStatusGet(), kOk);
}

TEST_F(TraceTest, LongFileNameIsCutTo29Bytes) {
  std::string name(40, 'a');
  SysTraceFileSet(name.c_str());
  SysTraceSwitchSet(1);
  SysTrace("M", 1, kBadData);
  EXPECT_TRUE(testing::FileExists(dir_.Path(std::string(29, 'a'))));
}

}  // namespace
}  // namespace xdb
