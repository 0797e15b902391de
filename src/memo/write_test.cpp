// Writing memos: the checks of every write and the terminated layouts, new,
// replaced and soft-wrapped.
#include <gtest/gtest.h>

#include <string>

#include "memo/memo.h"
#include "platform/fault_platform.h"
#include "runtime/sys.h"
#include "tests/support/memo_fixture.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::BytesU32;
using testing::HeadedFileBytes;
using testing::MemoTest;
using testing::PutTerminatedMemo;
using testing::TerminatedFileBytes;

using DbtWriteTest = MemoTest;

// Writes memos through handles on small prepared files and checks the returned block, the status,
// the raw file bytes and the text read back. The low digit of the value given to Open is the memo
// type, and the higher bits set flags such as read-only, shared or automatic locking. Words
// supplies texts of an exact length with a space after each whole word, so that wrapping finds
// places to break; the last word may be cut, as in "word wo" for 7.
std::string Words(size_t length) {
  std::string text;
  while (text.size() < length) text += "word ";
  text.resize(length);
  return text;
}

TEST_F(DbtWriteTest, ChecksComeBeforeAnyWrite) {
  WriteFile("t.dbt", TerminatedFileBytes(1, 1));
  WriteFile("h.dbt", HeadedFileBytes(512, 1, 1));
  WriteFile("r.dbt", HeadedFileBytes(512, 1, 1));
  WriteFile("s.dbt", TerminatedFileBytes(1, 1));
  const int32_t terminated = Open("t.dbt", 1);
  const int32_t headed = Open("h.dbt", 2);
  const int32_t read_only = Open("r.dbt", 0x102);
  // Shared but without automatic locking, so a write fails unless the caller holds the header
  // lock.
  const int32_t shared = Open("s.dbt", 0x401);
  ASSERT_GE(read_only, 0);
  ASSERT_GE(shared, 0);
  struct Case {
    const char* what;
    int32_t handle;
    std::string text;
    uint16_t options;
    StatusCode status;
  };
  // Each case breaks one rule. Length 9 on the headed file shows that the line length is checked
  // before the layout is chosen, and 0x200 is neither the new nor the replace mode.
  const Case cases[] = {
      {"empty text", terminated, "", 0, kBadData},
      {"bad handle", 99, "x", 0, kInvalidHandle},
      {"read only", read_only, "x", 0, kReadOnly},
      {"shared without the lock", shared, "x", 0, kMustLockFirst},
      {"soft line 9", terminated, "x", 9, kMemoSoftLineLengthInvalid},
      {"soft line 1", terminated, "x", 1, kMemoSoftLineLengthInvalid},
      {"soft line 133", terminated, "x", 133, kMemoSoftLineLengthInvalid},
      {"soft line 9 on type 2", headed, "x", 9, kMemoSoftLineLengthInvalid},
      {"unknown mode", terminated, "x", 0x200, kInvalidCommand},
  };
  const std::vector<uint8_t> t_before = HandleBytes(terminated);
  const std::vector<uint8_t> h_before = HandleBytes(headed);
  ASSERT_EQ(t_before.size(), 512u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatusCode status = kOk;
    Write(c.handle, c.text, c.options, 0, &status);
    EXPECT_EQ(status, c.status);
    // The recorded status must match the returned one, also after the later steps of a failed
    // write.
    EXPECT_EQ(SysStatusGet(), c.status);
  }
  // Unchanged bytes show that the refused writes stopped before touching text or header.
  EXPECT_EQ(HandleBytes(terminated), t_before);
  EXPECT_EQ(HandleBytes(headed), h_before);

  uint32_t block = 0;
  // Null arguments are refused by both entry points; DbtWriteText has to notice a null text before
  // it takes the length.
  EXPECT_EQ(DbtWriteText(terminated, &block, nullptr, 0), kParameterNull);
  EXPECT_EQ(DbtWriteText(terminated, nullptr, "x", 0), kParameterNull);
  EXPECT_EQ(DbtWrite(terminated, &block, nullptr, 1, 0), kParameterNull);
  EXPECT_EQ(DbtWriteText(terminated, &block, "", 0), kBadData);
}

TEST_F(DbtWriteTest, NewTerminatedMemoAdvancesTheNextFreeBlock) {
  struct Case {
    size_t length;
    uint32_t next_free;
  };
  // The next free block moves by (length + 2 + 512) / 512: one block more
  // than the memo fills when it ends exactly at a block boundary.
  const Case cases[] = {
      {1, 6}, {509, 6}, {510, 7}, {511, 7}, {1021, 7}, {1022, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    WriteFile("t.dbt", TerminatedFileBytes(5, 5));
    const int32_t handle = Open("t.dbt", 1);
    ASSERT_GE(handle, 0);
    StatusCode status = kOk;
    const std::string text(c.length, 'm');
    EXPECT_EQ(Write(handle, text, 0, 0, &status), 5u);
    ASSERT_EQ(status, kOk);
    const std::vector<uint8_t> bytes = HandleBytes(handle);
    EXPECT_EQ(BytesU32(bytes, 0), c.next_free);
    // The file ends right after the two terminator bytes, with no padding to the block boundary:
    // for 510 bytes that is 2560 + 512 = 3072.
    ASSERT_EQ(bytes.size(), 5 * 512 + c.length + 2);
    EXPECT_EQ(bytes[5 * 512 + c.length], 0x1A);
    EXPECT_EQ(bytes[5 * 512 + c.length + 1], 0x1A);
    EXPECT_EQ(Read(handle, 5, &status), text);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(DbtWriteTest, CreatedFileTakesMemosOneAfterAnother) {
  ASSERT_EQ(DbtCreate(dir_.Name("t.dbt").c_str(), 1, 1), kOk);
  const int32_t handle = Open("t.dbt", 1);
  ASSERT_GE(handle, 0);
  std::vector<std::pair<uint32_t, std::string>> memos;
  // The next free block moves by 1, 2, 2, 1 and 4, which puts the memos at blocks 1, 2, 4, 6 and
  // 7.
  for (size_t length : {3u, 700u, 510u, 1u, 2000u}) {
    StatusCode status = kOk;
    const std::string text = Words(length);
    const uint32_t block = Write(handle, text, 0, 0, &status);
    ASSERT_EQ(status, kOk);
    memos.emplace_back(block, text);
  }
  EXPECT_EQ(memos[0].first, 1u);
  // Reading starts only after the last write, so a memo that overlapped an earlier one would show.
  for (const auto& [block, text] : memos) {
    StatusCode status = kOk;
    EXPECT_EQ(Read(handle, static_cast<int32_t>(block), &status), text);
    EXPECT_EQ(status, kOk);
  }
}

// Two memos: the one to replace at block 1 (room: blocks 1 and 2) and the
// next one at block 3; the next free block is 4.
class TerminatedReplaceTest : public MemoTest {
 protected:
  void SetUp() override {
    MemoTest::SetUp();
    Prepare();
  }

  // Builds the file afresh, so that a case doesn't see the writes of the one before. The handle of
  // the last round is closed first; -1 means there is none yet.
  void Prepare() {
    if (handle_ >= 0) {
      ASSERT_EQ(DbtClose(handle_), kOk);
    }
    std::vector<uint8_t> bytes = TerminatedFileBytes(4, 1);
    PutTerminatedMemo(&bytes, 1, old_text_);
    PutTerminatedMemo(&bytes, 3, next_text_);
    WriteFile("t.dbt", bytes);
    handle_ = Open("t.dbt", 1);
    ASSERT_GE(handle_, 0);
  }

  // 1000 bytes and the two terminator bytes make 1002, which fills block 1 and part of block 2.
  const std::string old_text_ = std::string(1000, 'o');
  const std::string next_text_ = "the next memo";
  int32_t handle_ = -1;
};

TEST_F(TerminatedReplaceTest, ReplacesInPlaceOnlyWhenTheTextFits) {
  struct Case {
    const char* what;
    std::string text;
    uint16_t options;
    uint32_t block;
  };
  // The room is 1024 bytes, terminator included. Words(1015) would need 1017, but at width 10 it
  // gains 101 soft breaks of 2 bytes and needs 1219, so it moves to block 4. Words(600) at width
  // 40 gains 14 breaks, needs 630 and stays.
  const Case cases[] = {
      {"short text", "short", 0x100, 1},
      {"same blocks", std::string(1022, 'a'), 0x100, 1},
      {"one block more", std::string(1023, 'b'), 0x100, 4},
      // Wrapping makes a text that would fit as it is too long for the room.
      {"wrapped past the room", Words(1015), 0x100 | 10, 4},
      {"wrapped within the room", Words(600), 0x100 | 40, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    StatusCode status = kOk;
    EXPECT_EQ(Write(handle_, c.text, c.options, 1, &status), c.block);
    ASSERT_EQ(status, kOk);
    const std::vector<uint8_t> bytes = HandleBytes(handle_);
    ASSERT_FALSE(bytes.empty());
    // A new memo moves the next free block past itself; in place keeps it.
    if (c.block == 4) {
      // The file ends with the new memo, so its size less the first four blocks is the stored
      // length. For 1023 bytes that is 1025, and (1025 + 512) / 512 = 3 gives 7.
      EXPECT_EQ(BytesU32(bytes, 0), 4 + (bytes.size() - 4 * 512 + 512) / 512);
    } else {
      EXPECT_EQ(BytesU32(bytes, 0), 4u);
    }
    // Reading with 0x100 takes the soft breaks out again, so wrapped cases compare with the
    // original text too.
    EXPECT_EQ(Read(handle_, static_cast<int32_t>(c.block), &status, 0x100),
              c.text);
    // The neighbour at block 3 must survive in every case; the old memo must survive when the text
    // went elsewhere.
    EXPECT_EQ(Read(handle_, 3, &status), next_text_);
    if (c.block != 1) {
      EXPECT_EQ(Read(handle_, 1, &status), old_text_);
    }
  }
}

TEST_F(TerminatedReplaceTest, ReplacedBlockMustLieInTheFile) {
  // 0 is the header's block, 5 lies past the last block, and 0x80000000 would pass an upper limit
  // compared as signed.
  for (uint32_t block : {0u, 5u, 0x80000000u}) {
    SCOPED_TRACE(block);
    StatusCode status = kOk;
    Write(handle_, "x", 0x100, block, &status);
    EXPECT_EQ(status, kFilePointerRepositionFailed);
  }
  EXPECT_EQ(Read(handle_, 1), old_text_);
}

TEST_F(DbtWriteTest, MemoTypeSixIgnoresTheSoftLineLength) {
  WriteFile("t.dbt", TerminatedFileBytes(1, 1));
  const std::string text = Words(300);
  for (int32_t type : {1, 6}) {
    SCOPED_TRACE(type);
    const int32_t handle = Open("t.dbt", type);
    StatusCode status = kOk;
    const uint32_t block = Write(handle, text, 20, 0, &status);
    ASSERT_EQ(status, kOk);
    const std::string stored =
        Read(handle, static_cast<int32_t>(block), &status);
    // One comparison covers both types: the soft break byte must be missing for type 6 and present
    // for type 1.
    EXPECT_EQ(stored.find('\x8D') == std::string::npos, type == 6);
    EXPECT_EQ(Read(handle, static_cast<int32_t>(block), &status, 0x100), text);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(DbtWriteTest, SoftLineLengthsFromTenTo132AreAccepted) {
  WriteFile("t.dbt", TerminatedFileBytes(1, 1));
  const int32_t handle = Open("t.dbt", 1);
  // Both limits and their inner neighbours are tried; the refused values 9 and 133 are covered by
  // the test of the checks.
  for (uint16_t line : {10, 11, 80, 131, 132}) {
    SCOPED_TRACE(line);
    StatusCode status = kOk;
    const uint32_t block = Write(handle, Words(500), line, 0, &status);
    ASSERT_EQ(status, kOk);
    EXPECT_EQ(Read(handle, static_cast<int32_t>(block), &status, 0x100),
              Words(500));
  }
}

// A hard break normally takes the byte after the carriage return with it. Here the return is at
// index 4 of 5 bytes, so the line must end at 5 and not at 6.
TEST_F(DbtWriteTest, WrappedTextEndingInCarriageReturnStaysWithinIt) {
  WriteFile("t.dbt", TerminatedFileBytes(1, 1));
  const int32_t handle = Open("t.dbt", 1);
  // The text's bytes only, without a terminator after them.
  const std::vector<char> text = {'l', 'i', 'n', 'e', '\r'};
  uint32_t block = 0;
  ASSERT_EQ(DbtWrite(handle, &block, text.data(), 5, 10), kOk);
  EXPECT_EQ(Read(handle, static_cast<int32_t>(block)), "line\r");
}

TEST_F(DbtWriteTest, AutomaticLockIsTakenAndReleasedAroundEachWrite) {
  WriteFile("t.dbt", TerminatedFileBytes(1, 1));
  const int32_t handle = Open("t.dbt", 0x801);
  ASSERT_GE(handle, 0);
  StatusCode status = kOk;
  EXPECT_EQ(Write(handle, "a", 0, 0, &status), 1u);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(SysLockCount(), 0);
  // The line length is checked after the lock was taken, so this failure runs through the release
  // as well.
  Write(handle, "b", 9, 0, &status);
  EXPECT_EQ(status, kMemoSoftLineLengthInvalid);
  EXPECT_EQ(SysLockCount(), 0);

  // The refresh under a freshly taken lock fails: the lock is given back.
  {
    FaultPlatform fault;
    ScopedPlatform scoped(&fault);
    fault.FailAt(PlatformCall::kRead, 1);
    Write(handle, "d", 0, 0, &status);
    // Confirms that the fault really struck, since the status below would otherwise prove nothing
    // about the refresh.
    EXPECT_EQ(fault.Injected(), 1u);
  }
  EXPECT_EQ(status, kFileReadFailure);
  EXPECT_EQ(SysLockCount(), 0);
  // Block 2 follows directly on "a": the failed write of "d" used up no block.
  EXPECT_EQ(Write(handle, "e", 0, 0, &status), 2u);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(SysLockCount(), 0);

  // A shared file without automatic locking writes under a lock held.
  const int32_t shared = Open("t.dbt", 0x401);
  // DbtHeaderLock takes no handle and works on the selected file, so the selection must come
  // first.
  ASSERT_EQ(DbtSelect(shared), kOk);
  ASSERT_EQ(DbtHeaderLock(), kOk);
  EXPECT_EQ(Write(shared, "c", 0, 0, &status), 3u);
  EXPECT_EQ(status, kOk);
  // The write leaves a lock it didn't take itself, so the caller's lock is still counted.
  EXPECT_EQ(SysLockCount(), 1);
}

}  // namespace
}  // namespace xdb
