// The fault-injecting platform double: counts, the nth call of a kind or of
// any file kind failing, short transfers, and ScopedPlatform.
#include "platform/fault_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace xdb {
namespace {

using testing::ReadFileBytes;

// The tests run a FaultPlatform over the real platform on files in a temporary directory, arm a
// fault, and compare results, counters and the bytes that reached the file. A fresh fixture and a
// fresh double for each test keep counts and files apart. The last test stacks doubles with
// ScopedPlatform and checks which platform is in force after each scope.
class FaultPlatformTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(FaultPlatformTest, FailsTheNthCallOfAKindOnly) {
  FaultPlatform fault;
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(fault.FileCreate(name.c_str(), &file));
  fault.FailAt(PlatformCall::kWrite, 3);
  // Starts at 99 so that the 0 seen after the refused write must have been stored by that call.
  uint32_t done = 99;
  std::vector<bool> results;
  for (int i = 0; i < 4; ++i) {
    results.push_back(fault.FileWrite(file, "ab", 2, &done));
    if (!results.back()) {
      EXPECT_EQ(done, 0u);
    }
  }
  // The count runs 3, 2, 1 and strikes on the third write; the fourth passes because a fault fires
  // once.
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(fault.Count(PlatformCall::kWrite), 4u);
  EXPECT_EQ(fault.Count(PlatformCall::kCreate), 1u);
  // One create and four writes; the file is closed only after this check.
  EXPECT_EQ(fault.Total(), 5u);
  EXPECT_EQ(fault.Injected(), 1u);
  ASSERT_TRUE(fault.FileClose(file));
  // The failed write never reached the file.
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")).size(), 6u);

  fault.Reset();
  EXPECT_EQ(fault.Total(), 0u);
  EXPECT_EQ(fault.Injected(), 0u);
  ASSERT_TRUE(fault.FileOpen(name.c_str(), false, false, &file));
  fault.FailAt(PlatformCall::kOpen, 1);
  // A value other than kInvalidFile, to show that the refused open overwrites the handle.
  FileHandle again = 42;
  EXPECT_FALSE(fault.FileOpen(name.c_str(), false, true, &again));
  EXPECT_EQ(again, kInvalidFile);
  EXPECT_TRUE(fault.FileClose(file));
}

TEST_F(FaultPlatformTest, FailAtAnyCountsFileCallsOnly) {
  FaultPlatform fault;
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  fault.FailAtAny(3);
  ASSERT_TRUE(fault.FileCreate(name.c_str(), &file));           // 1
  char16_t wide[4];
  // Three letters and the terminator make 4. The call raises Total but leaves the file fault
  // waiting for its third file call.
  EXPECT_EQ(fault.AnsiToWide(0, "abc", wide, 4), 4);             // not a file call
  EXPECT_TRUE(fault.FileSeek(file, 0, SeekFrom::kBegin, nullptr));  // 2
  EXPECT_FALSE(fault.FileFlush(file));                           // 3
  EXPECT_TRUE(fault.FileFlush(file));
  // Create, seek and two flushes, the refused one included; Total adds the conversion.
  EXPECT_EQ(fault.FileCalls(), 4u);
  EXPECT_EQ(fault.Total(), 5u);
  EXPECT_TRUE(fault.FileClose(file));
}

TEST_F(FaultPlatformTest, ShortTransfersMoveHalf) {
  FaultPlatform fault;
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(fault.FileCreate(name.c_str(), &file));
  fault.FailAt(PlatformCall::kWrite, 1, FaultForm::kShort);
  uint32_t done = 0;
  EXPECT_TRUE(fault.FileWrite(file, "abcd", 4, &done));
  EXPECT_EQ(done, 2u);
  ASSERT_TRUE(fault.FileSeek(file, 0, SeekFrom::kBegin, nullptr));
  fault.FailAt(PlatformCall::kRead, 1, FaultForm::kShort);
  char buffer[4] = {};
  // Half of 2 is 1, so only the 'a' arrives although the file holds two bytes.
  EXPECT_TRUE(fault.FileRead(file, buffer, 2, &done));
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_TRUE(fault.FileClose(file));
}

// The real platform keeps the size of a file opened without sharing; the
// faults injected over it leave that size true to the file: a refused write
// changes nothing, a short one or a refused end set only what reached it.
TEST_F(FaultPlatformTest, InjectedFaultsKeepTheKeptSizeTrue) {
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(PlatformNative().FileCreate(name.c_str(), &file));
  ASSERT_TRUE(PlatformNative().FileClose(file));
  FaultPlatform fault;
  ASSERT_TRUE(fault.FileOpen(name.c_str(), false, false, &file));
  // Besides giving the size, this leaves the position at the end of the file, which is why the
  // writes below append without a seek of their own.
  auto end = [&] {
    uint32_t size = 99;
    EXPECT_TRUE(fault.FileSeek(file, 0, SeekFrom::kEnd, &size));
    return size;
  };
  uint32_t done = 0;
  EXPECT_EQ(end(), 0u);
  ASSERT_TRUE(fault.FileWrite(file, "abcdefgh", 8, &done));
  EXPECT_EQ(end(), 8u);
  fault.FailAt(PlatformCall::kWrite, 1);
  EXPECT_FALSE(fault.FileWrite(file, "ijkl", 4, &done));
  EXPECT_EQ(end(), 8u);
  fault.FailAt(PlatformCall::kWrite, 1, FaultForm::kShort);
  EXPECT_TRUE(fault.FileWrite(file, "ijkl", 4, &done));
  // The refused write added nothing to the 8 bytes; the short one added half of its 4, giving 10.
  EXPECT_EQ(end(), 10u);
  ASSERT_TRUE(fault.FileSeek(file, 3, SeekFrom::kBegin, nullptr));
  fault.FailAt(PlatformCall::kSetEnd, 1);
  EXPECT_FALSE(fault.FileSetEnd(file));
  EXPECT_EQ(end(), 10u);
  // The seek is repeated because end() has moved the position from 3 to 10; without it the end
  // would be set where it already is.
  ASSERT_TRUE(fault.FileSeek(file, 3, SeekFrom::kBegin, nullptr));
  EXPECT_TRUE(fault.FileSetEnd(file));
  EXPECT_EQ(end(), 3u);
  EXPECT_TRUE(fault.FileClose(file));
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")),
            (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(FaultPlatformTest, ScopedPlatformPutsADoubleInForceForAScope) {
  Platform* const before = &PlatformGet();
  {
    FaultPlatform fault;
    // Declared after the double, so it is destroyed first: the former platform is back in force
    // before the double goes away.
    ScopedPlatform scoped(&fault);
    EXPECT_EQ(&PlatformGet(), &fault);
    PlatformGet().AnsiCodePage();
    EXPECT_EQ(fault.Count(PlatformCall::kCodePage), 1u);
    {
      // The inner double forwards to the outer one, so a single call is counted by both and the
      // outer count rises from 1 to 2.
      FaultPlatform inner(&fault);
      ScopedPlatform nested(&inner);
      PlatformGet().AnsiCodePage();
      EXPECT_EQ(fault.Count(PlatformCall::kCodePage), 2u);
    }
    EXPECT_EQ(&PlatformGet(), &fault);
  }
  EXPECT_EQ(&PlatformGet(), before);
  // PlatformSet returns the platform that was in force until now, and null puts the real one back.
  EXPECT_EQ(PlatformSet(nullptr), before);
  EXPECT_EQ(&PlatformGet(), &PlatformNative());
}

}  // namespace
}  // namespace xdb
