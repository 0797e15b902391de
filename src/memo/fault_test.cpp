// Memo writes with a platform call failing: for N = 1, 2, ... the Nth file
// call of the write fails, and each time the file opens, every other memo
// reads back unchanged and the free chain still takes new memos.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "memo/memo.h"
#include "platform/fault_platform.h"
#include "runtime/sys.h"
#include "tests/support/file_fixture.h"
#include "tests/support/memo_fixture.h"

namespace xdb {
namespace {

using testing::MemoTest;

// SetUp builds the file once, keeping its bytes in pristine_ and the expected text of each memo in
// memos_, keyed by first block. A test can then restore the same file before each injected fault
// and compare the memos afterwards.
class MemoFaultTest : public MemoTest {
 protected:
  // A created type-2 file with four memos and one free run of two blocks
  // (the third memo's old blocks).
  void SetUp() override {
    MemoTest::SetUp();
    ASSERT_EQ(DbtCreate(dir_.Name("h.dbt").c_str(), 1, 2), kOk);
    const int32_t handle = Open("h.dbt");
    StatusCode status = kOk;
    for (const std::string& text :
         {std::string(100, 'a'), std::string(1200, 'b'), std::string(600, 'c'),
          std::string(50, 'd')}) {
      memos_[Write(handle, text, 0, 0, &status)] = text;
      ASSERT_EQ(status, kOk);
    }
    const uint32_t third = FindBlock('c');
    // 600 bytes take two blocks and 1500 need three, so the memo cannot stay in place. It moves,
    // and its old blocks become the free run.
    const std::string grown(1500, 'C');
    memos_.erase(third);
    memos_[Write(handle, grown, 0x100, third, &status)] = grown;
    ASSERT_EQ(status, kOk);
    ASSERT_EQ(DbtClose(handle), kOk);
    pristine_ = FileBytes("h.dbt");
  }

  uint32_t FindBlock(char letter) const {
    for (const auto& [block, text] : memos_) {
      if (text[0] == letter) return block;
    }
    // 0 can stand for "not found" because block 0 is the file header and no memo starts there.
    return 0;
  }

  // Passing 0 as except skips nothing, so every memo in memos_ is checked.
  void ExpectMemosUnchanged(int32_t handle, uint32_t except) {
    for (const auto& [block, text] : memos_) {
      if (block == except) continue;
      StatusCode status = kOk;
      EXPECT_EQ(Read(handle, static_cast<int32_t>(block), &status), text)
          << "block " << block;
      EXPECT_EQ(status, kOk);
    }
  }

  std::map<uint32_t, std::string> memos_;
  std::vector<uint8_t> pristine_;
};

TEST_F(MemoFaultTest, EveryFailingCallLeavesASoundFile) {
  struct Case {
    const char* what;
    size_t length;
    uint16_t options;
    char replaced;         // letter of the memo replaced, 0 for none
    bool replaced_intact;  // a failed replace leaves the old memo readable
  };
  // The lengths choose the path. 3000 and 2500 bytes exceed the two-block run and go to the end,
  // while 700 and 900 fit into it. 40 bytes fit the one block of memo 'a', which is overwritten
  // directly, so a failure there can lose the old text.
  const Case cases[] = {
      {"appended", 3000, 0, 0, true},
      {"into the free run", 700, 0, 0, true},
      {"replaced in place", 40, 0x100, 'a', false},
      {"replaced as new at the end", 2500, 0x100, 'd', true},
      {"replaced as new into the free run", 900, 0x100, 'd', true},
  };
  for (const Case& c : cases) {
    for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(form == FaultForm::kRefuse ? "refused" : "short");
      const uint32_t replaced = c.replaced != 0 ? FindBlock(c.replaced) : 0;
      const std::string text(c.length, 'N');
      bool succeeded = false;
      // Each pass fails one call later than the last. The first pass in which nothing was injected
      // shows that the write makes fewer than nth calls, and it ends the loop. The limit of 200
      // stops a write that never succeeds, which the check after the loop reports.
      for (uint32_t nth = 1; nth < 200 && !succeeded; ++nth) {
        SCOPED_TRACE(nth);
        WriteFile("h.dbt", pristine_);
        const int32_t allocated = Outstanding();
        StatusCode status = kOk;
        uint32_t block = 0;
        {
          FaultPlatform fault;
          ScopedPlatform scoped(&fault);
          const int32_t handle = Open("h.dbt");
          ASSERT_GE(handle, 0);
          // Armed after the open and disarmed before the close, so only the write's own calls are
          // counted.
          fault.FailAtAny(nth, form);
          block = Write(handle, text, c.options, replaced, &status);
          fault.Disarm();
          succeeded = fault.Injected() == 0;
          if (succeeded) {
            EXPECT_EQ(status, kOk);
          } else {
            EXPECT_LT(status, 0);
          }
          ASSERT_EQ(DbtClose(handle), kOk);
        }
        EXPECT_EQ(Outstanding(), allocated);

        // The file is opened again on the normal platform, so the checks see what reached the disk
        // and not what the failed handle had in memory.
        const int32_t handle = Open("h.dbt");
        ASSERT_GE(handle, 0);
        if (succeeded) {
          EXPECT_EQ(Read(handle, static_cast<int32_t>(block)), text);
          // The replaced memo is left out because its old text is no longer expected at that
          // block.
          ExpectMemosUnchanged(handle, replaced);
        } else {
          ExpectMemosUnchanged(handle, c.replaced_intact ? 0 : replaced);
          // The chain still hands out room that overlaps nothing.
          const std::string after(800, 'A');
          // 800 bytes need two blocks, the size of the free run. If the failed write had left that
          // run overlapping a memo, the second comparison below would show it.
          const uint32_t fresh = Write(handle, after, 0, 0, &status);
          ASSERT_EQ(status, kOk);
          EXPECT_EQ(Read(handle, static_cast<int32_t>(fresh)), after);
          ExpectMemosUnchanged(handle, c.replaced_intact ? 0 : replaced);
        }
        ASSERT_EQ(DbtClose(handle), kOk);
      }
      EXPECT_TRUE(succeeded);
    }
  }
}

// An I/O error that persists (every call from the Nth on fails, so that
// nothing a failed write did is undone) or a write cut short: afterwards
// the file opens, every other memo reads back, and later writes succeed.
TEST_F(MemoFaultTest, LaterWritesSucceedAfterAPersistingFailure) {
  for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
    SCOPED_TRACE(form == FaultForm::kRefuse ? "refused" : "short");
    for (size_t length : {size_t{300}, size_t{3000}}) {
      SCOPED_TRACE(length);
      bool succeeded = false;
      for (uint32_t nth = 1; nth < 200 && !succeeded; ++nth) {
        SCOPED_TRACE(nth);
        WriteFile("h.dbt", pristine_);
        StatusCode status = kOk;
        {
          FaultPlatform fault;
          ScopedPlatform scoped(&fault);
          const int32_t handle = Open("h.dbt");
          ASSERT_GE(handle, 0);
          fault.FailFromAny(nth, form);
          Write(handle, std::string(length, 'N'), 0, 0, &status);
          succeeded = fault.Injected() == 0;
          fault.Disarm();
          EXPECT_EQ(DbtClose(handle), kOk);
        }
        const int32_t handle = Open("h.dbt");
        ASSERT_GE(handle, 0);
        ExpectMemosUnchanged(handle, 0);
        for (size_t later : {size_t{40}, size_t{1200}}) {
          const std::string text(later, 'L');
          const uint32_t block = Write(handle, text, 0, 0, &status);
          ASSERT_EQ(status, kOk);
          EXPECT_EQ(Read(handle, static_cast<int32_t>(block)), text);
        }
        ExpectMemosUnchanged(handle, 0);
        ASSERT_EQ(DbtClose(handle), kOk);
      }
      EXPECT_TRUE(succeeded);
    }
  }
}

// Bytes past the header's next free block (a memo write cut short, bytes
// never written) are no memo: the next memo goes to the next free block,
// over them, in both layouts; the cut memo itself is refused when read.
TEST_F(MemoFaultTest, BytesPastTheNextFreeBlockAreWrittenOver) {
  // A memo of 3,000 bytes cut after 1,700: its text runs on past the blocks
  // the next memos take.
  std::vector<uint8_t> cut = {0xFF, 0xFF, 0x08, 0x00, 0xC0, 0x0B, 0x00, 0x00};
  cut.resize(1700, 'z');
  std::vector<uint8_t> zeros(1024, 0);
  for (int32_t type : {2, 1}) {
    for (const std::vector<uint8_t>* tail : {&cut, &zeros}) {
      SCOPED_TRACE(type);
      SCOPED_TRACE(tail == &cut ? "cut memo" : "zeros");
      ASSERT_EQ(DbtCreate(dir_.Name("t.dbt").c_str(), 1, type), kOk);
      int32_t handle = Open("t.dbt", type);
      StatusCode status = kOk;
      ASSERT_EQ(Write(handle, "hello", 0, 0, &status), 1u);
      ASSERT_EQ(DbtClose(handle), kOk);
      std::vector<uint8_t> bytes = FileBytes("t.dbt");
      bytes.resize(1024, 0);
      bytes.insert(bytes.end(), tail->begin(), tail->end());
      WriteFile("t.dbt", bytes);
      handle = Open("t.dbt", type);
      if (type == 2 && tail == &cut) {
        Read(handle, 2, &status);
        EXPECT_LT(status, 0);
      }
      EXPECT_EQ(Write(handle, "x", 0, 0, &status), 2u);
      EXPECT_EQ(status, kOk);
      EXPECT_EQ(Write(handle, std::string(900, 'y'), 0, 0, &status), 3u);
      EXPECT_EQ(status, kOk);
      EXPECT_EQ(Read(handle, 1), "hello");
      EXPECT_EQ(Read(handle, 2), "x");
      EXPECT_EQ(Read(handle, 3), std::string(900, 'y'));
      ASSERT_EQ(DbtClose(handle), kOk);
      EXPECT_EQ(testing::BytesU32(FileBytes("t.dbt"), 0), 5u);
    }
  }
}

TEST_F(MemoFaultTest, FailedOpenOrCreateLeavesNothingOpen) {
  // There is no upper limit: the loop ends at the first open that completes with no fault
  // injected.
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    FaultPlatform fault;
    ScopedPlatform scoped(&fault);
    fault.FailAtAny(nth);
    StatusCode status = kOk;
    const int32_t handle = Open("h.dbt", 2, &status);
    fault.Disarm();
    if (fault.Injected() == 0) {
      ASSERT_EQ(status, kOk);
      ASSERT_EQ(DbtClose(handle), kOk);
      break;
    }
    EXPECT_LT(status, 0);
    EXPECT_EQ(SysStatusGet(), status);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(SysSlotsInUse(), 0);
    EXPECT_EQ(Outstanding(), 0);
  }
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // The inner scope removes the fault platform before the file is opened for checking. The break
    // inside it still leaves the for loop.
    StatusCode status = kOk;
    {
      FaultPlatform fault;
      ScopedPlatform scoped(&fault);
      fault.FailAtAny(nth);
      status = DbtCreate(dir_.Name("new.dbt").c_str(), 1, 2);
      fault.Disarm();
      if (fault.Injected() == 0) {
        ASSERT_EQ(status, kOk);
        break;
      }
    }
    EXPECT_LT(status, 0);
    // The file was closed: it opens (or was never made).
    const int32_t handle = Open("new.dbt", 2, &status);
    if (handle >= 0) {
      ASSERT_EQ(DbtClose(handle), kOk);
    } else {
      // A failed create does not delete its file, so an empty or partly written one may remain and
      // be refused as no memo file.
      EXPECT_TRUE(status == kCouldNotOpen || status == kNotDbtFormat);
    }
  }
}

TEST_F(MemoFaultTest, WrappedWriteWithoutMemoryChangesNothing) {
  ASSERT_EQ(DbtCreate(dir_.Name("t.dbt").c_str(), 1, 1), kOk);
  const int32_t handle = Open("t.dbt", 1);
  const std::vector<uint8_t> before = HandleBytes(handle);
  // The first allocation after this call fails, and passing 0 later turns the failure off.
  SysAllocFailAt(1);
  StatusCode status = kOk;
  Write(handle, std::string(300, 'w') + " tail", 20, 0, &status);
  SysAllocFailAt(0);
  EXPECT_EQ(status, kMemoryAllocationError);
  EXPECT_EQ(HandleBytes(handle), before);
  // The handle is still open here and accounts for the one allocation left.
  EXPECT_EQ(Outstanding(), 1);
}

}  // namespace
}  // namespace xdb
