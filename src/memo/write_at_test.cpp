// Moving a memo without writing over it: a copy written past the end of the
// memos, the text again where the old memo lay, and the end of the memos
// moved back after it; the room each refuses; failures on the way.
#include <gtest/gtest.h>

#include <string>

#include "memo/memo.h"
#include "platform/fault_platform.h"
#include "tests/support/file_fixture.h"
#include "tests/support/memo_fixture.h"

namespace xdb {
namespace {

using testing::BytesU32;
using testing::HeadedFileBytes;
using testing::MemoTest;
using testing::TerminatedFileBytes;

class DbtWriteAtTest : public MemoTest {
 protected:
  struct Layout {
    const char* file;
    int32_t type;
  };
  static constexpr Layout kLayouts[] = {{"t.dbt", 1}, {"h.dbt", 2}};

  // A file of the layout holding one memo of 700 bytes at block 1 (two
  // blocks in both layouts), open.
  int32_t OneMemo(const Layout& layout) {
    WriteFile(layout.file, layout.type == 2 ? HeadedFileBytes(512, 1, 1)
                                            : TerminatedFileBytes(1, 1));
    const int32_t handle = Open(layout.file, layout.type);
    EXPECT_EQ(Write(handle, old_), 1u);
    return handle;
  }
  StatusCode WriteAt(int32_t handle, uint32_t block, const std::string& text) {
    return DbtWriteAt(handle, block, text.data(), static_cast<uint32_t>(text.size()));
  }

  const std::string old_ = std::string(700, 'o');
  const std::string new_ = std::string(1200, 'n');  // three blocks
};

TEST_F(DbtWriteAtTest, AMemoMovesWithoutItsOldTextWrittenOver) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.file);
    const int32_t handle = OneMemo(layout);
    // The copy past the end, where the new text fits before it.
    ASSERT_EQ(WriteAt(handle, 4, new_), kOk);
    EXPECT_EQ(Read(handle, 1), old_);
    EXPECT_EQ(Read(handle, 4), new_);
    EXPECT_EQ(BytesU32(HandleBytes(handle), 0), 7u);  // the end moved past it
    // Again where the old memo lay: no header changes.
    std::vector<uint8_t> bytes = HandleBytes(handle);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 24);
    const size_t size = bytes.size();
    ASSERT_EQ(WriteAt(handle, 1, new_), kOk);
    EXPECT_EQ(Read(handle, 1), new_);
    EXPECT_EQ(Read(handle, 4), new_);
    bytes = HandleBytes(handle);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24), header);
    EXPECT_EQ(bytes.size(), size);
    // The memos end after it again; the next memo follows it.
    ASSERT_EQ(DbtCut(handle, 4), kOk);
    bytes = HandleBytes(handle);
    EXPECT_EQ(bytes.size(), 4u * 512);
    EXPECT_EQ(BytesU32(bytes, 0), 4u);
    EXPECT_EQ(Write(handle, "next"), 4u);
    EXPECT_EQ(Read(handle, 1), new_);
    // A shorter text again where a longer one lay: the reader stops at its
    // end; a copy beginning at the end itself.
    ASSERT_EQ(WriteAt(handle, 5, "short"), kOk);
    ASSERT_EQ(WriteAt(handle, 1, "short"), kOk);
    EXPECT_EQ(Read(handle, 1), "short");
    EXPECT_EQ(Read(handle, 4), "next");
    ASSERT_EQ(DbtCut(handle, 5), kOk);
    EXPECT_EQ(Write(handle, "after"), 5u);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(DbtWriteAtTest, RoomThatIsNoFreeRoomIsRefused) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.file);
    const int32_t handle = OneMemo(layout);
    const std::vector<uint8_t> before = HandleBytes(handle);
    EXPECT_EQ(WriteAt(handle, 0, new_), kFilePointerRepositionFailed);
    // Past the end (3) by more than the memo's own three blocks.
    EXPECT_EQ(WriteAt(handle, 7, new_), kInvalidCommand);
    EXPECT_EQ(DbtCut(handle, 4), kInvalidCommand);  // past the end
    EXPECT_EQ(DbtWriteAt(handle, 1, "", 0), kBadData);
    EXPECT_EQ(HandleBytes(handle), before);
    ASSERT_EQ(DbtClose(handle), kOk);
    const int32_t read_only = Open(layout.file, layout.type | kDbtOpenReadOnly);
    EXPECT_EQ(WriteAt(read_only, 1, new_), kReadOnly);
    EXPECT_EQ(DbtCut(read_only, 1), kReadOnly);
    ASSERT_EQ(DbtClose(read_only), kOk);
  }
}

TEST_F(DbtWriteAtTest, TheHeadedFreeChainIsNeitherWrittenOverNorCutOff) {
  const int32_t handle = OneMemo(kLayouts[1]);
  const uint32_t inside = Write(handle, std::string(600, 'i'));  // 3, 2 blocks
  const uint32_t last = Write(handle, "last");                   // 5
  ASSERT_EQ(DbtFree(handle, inside), kOk);                       // run 3-4
  const std::vector<uint8_t> before = HandleBytes(handle);
  EXPECT_EQ(WriteAt(handle, 4, "x"), kInvalidCommand);
  EXPECT_EQ(WriteAt(handle, 2, new_), kInvalidCommand);
  EXPECT_EQ(DbtCut(handle, 3), kInvalidCommand);
  EXPECT_EQ(DbtCut(handle, 4), kInvalidCommand);
  EXPECT_EQ(HandleBytes(handle), before);
  // Past the end: the chain's last run names the new end.
  ASSERT_EQ(WriteAt(handle, 7, new_), kOk);
  EXPECT_EQ(BytesU32(HandleBytes(handle), 3 * 512), 10u);
  EXPECT_EQ(Write(handle, std::string(900, 'r')), inside);
  EXPECT_EQ(Write(handle, "end"), 10u);
  EXPECT_EQ(Read(handle, 1), old_);
  EXPECT_EQ(Read(handle, static_cast<int32_t>(last)), "last");
  EXPECT_EQ(Read(handle, 7), new_);
  ASSERT_EQ(DbtClose(handle), kOk);
}

// Each file call of a copy past the end, and of the cut after it, refused in
// turn: the old memo reads back and later memos never cover it.
TEST_F(DbtWriteAtTest, FailuresLeaveTheOldMemoAndASoundEnd) {
  for (const Layout& layout : kLayouts) {
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(layout.file) + (cut ? " cut" : " copy"));
      bool succeeded = false;
      for (uint32_t nth = 1; nth < 40 && !succeeded; ++nth) {
        SCOPED_TRACE(nth);
        int32_t handle = OneMemo(layout);
        if (cut) {
          ASSERT_EQ(WriteAt(handle, 4, new_), kOk);
        }
        {
          FaultPlatform fault;
          ScopedPlatform scoped(&fault);
          fault.FailAtAny(nth);
          const StatusCode status = cut ? DbtCut(handle, 3) : WriteAt(handle, 4, new_);
          succeeded = fault.Injected() == 0;
          EXPECT_EQ(succeeded, status == kOk);
          fault.Disarm();
          EXPECT_EQ(DbtClose(handle), kOk);
        }
        handle = Open(layout.file, layout.type);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(Read(handle, 1), old_);
        for (const std::string& later : {std::string(40, 'a'), std::string(1300, 'b')}) {
          StatusCode status = kOk;
          const uint32_t block = Write(handle, later, 0, 0, &status);
          ASSERT_EQ(status, kOk);
          EXPECT_GE(block, 3u);
          EXPECT_EQ(Read(handle, static_cast<int32_t>(block)), later);
        }
        EXPECT_EQ(Read(handle, 1), old_);
        ASSERT_EQ(DbtClose(handle), kOk);
      }
      EXPECT_TRUE(succeeded);
    }
  }
}

}  // namespace
}  // namespace xdb
