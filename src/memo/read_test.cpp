// Reading memo texts of both layouts, the soft-break option and the checks.
#include <gtest/gtest.h>

#include <string>

#include "memo/memo.h"
#include "platform/fault_platform.h"
#include "runtime/sys.h"
#include "tests/support/memo_fixture.h"

namespace xdb {
namespace {

using testing::HeadedFileBytes;
using testing::MemoTest;
using testing::PutHeadedMemo;
using testing::PutTerminatedMemo;
using testing::StoreBytesU32;
using testing::TerminatedFileBytes;

using DbtReadTest = MemoTest;

// Builds memo files in memory, damages or lengthens them where a case needs it, and reads them
// back through the public read calls. The tests follow both readers past their limits: where a
// terminated text ends, which header lengths a headed memo may claim, and what the soft-break
// option removes. Failing reads matter as much as good ones: the tests check that no text is
// handed out and that the allocation count returns to 1 while one file is open.
std::string Repeat(size_t count, char c = 'x') { return std::string(count, c); }

TEST_F(DbtReadTest, TerminatedMemosEndAtTheirFirstMark) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    StatusCode status;
    std::string text;
  };
  // 1100 is 512 + 512 + 76, so the mark is found in the third pass and the buffer has grown twice
  // by then.
  std::vector<uint8_t> three_blocks = TerminatedFileBytes(5, 1);
  PutTerminatedMemo(&three_blocks, 1, Repeat(1100));
  three_blocks.resize(5 * 512, 'y');  // bytes after the mark are not read

  // The first pass takes 512 of the 700 bytes, the second a short 188. Neither holds a mark and
  // the file is at its end, so it counts as corrupted.
  std::vector<uint8_t> unterminated = TerminatedFileBytes(2, 1);
  unterminated.resize(512 + 700, 'z');

  // The only memo block is read in full, so no short read hints at the end; the end-of-file check
  // has to.
  std::vector<uint8_t> block_sized = TerminatedFileBytes(2, 1);
  block_sized.resize(1024, 'w');

  // Ten bytes with one 0x1A at the end: the reader needs just the first byte of the terminator,
  // and the text is the nine before it.
  std::vector<uint8_t> single_mark = TerminatedFileBytes(2, 1);
  single_mark.resize(512 + 10, 'v');
  single_mark.back() = 0x1A;

  // The mark comes after 130 blocks, beyond the 128 that a read takes. The result is 128 * 512 =
  // 65536 characters with kOk, not an error.
  std::vector<uint8_t> longest = TerminatedFileBytes(200, 1);
  longest.resize(512 + 130 * 512, 'u');
  longest.push_back(0x1A);

  std::vector<uint8_t> first_byte = TerminatedFileBytes(3, 1);
  PutTerminatedMemo(&first_byte, 1, "");

  const Case cases[] = {
      {"third block", three_blocks, kOk, Repeat(1100)},
      {"end of file without mark", unterminated, kFileCorrupted, ""},
      {"block ends the file", block_sized, kFileCorrupted, ""},
      {"one mark at the end", single_mark, kOk, Repeat(9, 'v')},
      {"no mark in 128 blocks", longest, kOk, Repeat(65536, 'u')},
      {"mark first", first_byte, kOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("t.dbt", c.bytes);
    const int32_t handle = Open("t.dbt", 1);
    ASSERT_GE(handle, 0);
    StatusCode status = kOk;
    EXPECT_EQ(Read(handle, 1, &status), c.text);
    EXPECT_EQ(status, c.status);
    // The same count is expected after good and failed reads, so a failed one must have freed its
    // partly filled buffer.
    EXPECT_EQ(Outstanding(), 1);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(DbtReadTest, MarkInAShortLastReadNeedsNoEndOfFileCheck) {
  std::vector<uint8_t> bytes = TerminatedFileBytes(2, 1);
  PutTerminatedMemo(&bytes, 1, "tail");  // the file ends with the memo
  WriteFile("t.dbt", bytes);
  FaultPlatform fault;
  ScopedPlatform scoped(&fault);
  const int32_t handle = Open("t.dbt", 1);
  ASSERT_GE(handle, 0);
  // Only the seek to the memo may happen: asking whether the file has ended
  // would fail.
  fault.FailAt(PlatformCall::kSeek, 2);
  // Starts as an error, so kOk below has to come from the read.
  StatusCode status = kFileCorrupted;
  EXPECT_EQ(Read(handle, 1, &status), "tail");
  EXPECT_EQ(status, kOk);
  // Nothing was injected, so the second seek never took place: the mark was found in the short
  // read before the end of the file was asked for.
  EXPECT_EQ(fault.Injected(), 0u);
  fault.Disarm();
  ASSERT_EQ(DbtClose(handle), kOk);
}

TEST_F(DbtReadTest, TextIsZeroTerminatedAndReportsItsLength) {
  std::vector<uint8_t> bytes = TerminatedFileBytes(5, 1);
  PutTerminatedMemo(&bytes, 1, "first");
  // 600 characters run from block 3 into block 4, so this read takes two passes.
  PutTerminatedMemo(&bytes, 3, Repeat(600));
  WriteFile("t.dbt", bytes);
  const int32_t handle = Open("t.dbt", 1);
  ASSERT_GE(handle, 0);

  char* text = nullptr;
  ASSERT_EQ(DbtRead(handle, 1, &text, 0), kOk);
  EXPECT_STREQ(text, "first");
  SysFree(text);

  uint32_t length = 99;
  ASSERT_EQ(DbtReadWithLength(handle, 3, &text, &length, 0), kOk);
  // The length leaves out the terminating zero.
  EXPECT_EQ(length, 600u);
  EXPECT_EQ(std::string(text), Repeat(600));
  SysFree(text);
}

TEST_F(DbtReadTest, HeadedMemosTakeTheirLengthFromTheBlockHeader) {
  struct Case {
    const char* what;
    uint32_t length_field;
    StatusCode status;
    std::string text;
  };
  // The stored length includes the 8 header bytes: 13 gives 5 characters, and values below 8 give
  // an empty text instead of wrapping around. The memo starts at byte 512 of a 1536-byte file, so
  // 1024 ends exactly at its end and 1025 one byte beyond. 0xFFFFFFFF is refused before a buffer
  // is allocated, the sum being formed in 64 bits.
  const Case cases[] = {
      {"length 8", 8, kOk, ""},
      {"length below 8", 3, kOk, ""},
      {"length 0", 0, kOk, ""},
      {"length 13", 13, kOk, "hello"},
      {"length past the file", 5000, kFileReadFailure, ""},
      {"length 4 GiB", 0xFFFFFFFF, kFileReadFailure, ""},
      {"one byte past the file", 1025, kFileReadFailure, ""},
      {"to the end of the file", 1024, kOk,
       "hello world" + std::string(1016 - 11, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = HeadedFileBytes(512, 3, 3);
    PutHeadedMemo(&bytes, 512, 1, "hello world");
    // Overwrites the total length in the header of block 1 and leaves the stored text alone.
    StoreBytesU32(&bytes, 512 + 4, c.length_field);
    WriteFile("h.dbt", bytes);
    const int32_t handle = Open("h.dbt");
    ASSERT_GE(handle, 0);
    StatusCode status = kOk;
    EXPECT_EQ(Read(handle, 1, &status), c.text);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Outstanding(), 1);
    ASSERT_EQ(DbtClose(handle), kOk);
  }
}

TEST_F(DbtReadTest, LongHeadedMemoReadsWhole) {
  std::string text;
  // At 70000 bytes the text passes the 65521 threshold and goes through SysFileReadAll. The
  // pattern includes 0x00, 0x1A and 0x8D, none of which may end or change a headed text.
  for (int i = 0; i < 70000; ++i) text.push_back(static_cast<char>(i % 251));
  std::vector<uint8_t> bytes = HeadedFileBytes(1024, 2, 2);
  PutHeadedMemo(&bytes, 1024, 1, text);
  StoreBytesU32(&bytes, 0, static_cast<uint32_t>(bytes.size() / 1024));
  WriteFile("h.dbt", bytes);
  const int32_t handle = Open("h.dbt");
  ASSERT_GE(handle, 0);
  StatusCode status = kOk;
  EXPECT_EQ(Read(handle, 1, &status), text);
  EXPECT_EQ(status, kOk);
}

TEST_F(DbtReadTest, BlockOutsideTheFileIsRefused) {
  std::vector<uint8_t> bytes = HeadedFileBytes(512, 3, 3);
  PutHeadedMemo(&bytes, 512, 1, "one");
  PutHeadedMemo(&bytes, 512, 2, "two");
  WriteFile("h.dbt", bytes);
  const int32_t handle = Open("h.dbt");
  ASSERT_GE(handle, 0);
  // 4 is the first number above the block count of 3.
  for (int32_t block : {0, -1, 4, 1 << 30}) {
    SCOPED_TRACE(block);
    // Any non-null pointer serves here; the call must replace it with null even though it fails.
    char* text = reinterpret_cast<char*>(&bytes);
    EXPECT_EQ(DbtRead(handle, block, &text, 0), kFilePointerRepositionFailed);
    EXPECT_EQ(text, nullptr);
  }
  // The block count itself may begin a memo (a partial last block).
  StatusCode status = kOk;
  // Block 3 passes the range check but begins at byte 1536, the end of the file, so the read finds
  // no header and fails.
  Read(handle, 3, &status);
  EXPECT_EQ(status, kFileReadFailure);
  EXPECT_EQ(Read(handle, 2, &status), "two");

  char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(DbtRead(handle, 1, nullptr, 0), kParameterNull);
  EXPECT_EQ(DbtReadWithLength(handle, 1, &text, nullptr, 0), kParameterNull);
  EXPECT_EQ(DbtReadWithLength(handle + 1, 1, &text, &length, 0),
            kInvalidHandle);
  EXPECT_EQ(Outstanding(), 1);
}

TEST_F(DbtReadTest, OptionRemovesSoftBreaks) {
  struct Case {
    std::string stored;
    std::string text;
  };
  // Whatever follows a 0x8D goes with it, be it 0x0A, a letter or another 0x8D; a plain CR LF
  // stays. The literals are split because a hex escape would otherwise take following letters such
  // as c and d as further digits.
  const Case cases[] = {
      {"ab\x8D\x0A"
       "cd",
       "abcd"},
      {"ab\x8D"
       "xcd",
       "abcd"},
      {"\x8D\x8D"
       "x",
       "x"},
      {"line\x8D", "line"},
      {"\x8D", ""},
      {"a\x8D\x0A"
       "b\x8D\x0A"
       "c",
       "abc"},
      {"no breaks\r\n", "no breaks\r\n"},
  };
  // Both layouts are tried, as the option is applied after either reader has filled the buffer.
  for (int type : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(type);
      SCOPED_TRACE(c.stored);
      std::vector<uint8_t> bytes =
          type == 1 ? TerminatedFileBytes(3, 1) : HeadedFileBytes(512, 2, 1);
      if (type == 1) {
        PutTerminatedMemo(&bytes, 1, c.stored);
      } else {
        PutHeadedMemo(&bytes, 512, 1, c.stored);
      }
      WriteFile("m.dbt", bytes);
      const int32_t handle = Open("m.dbt", type);
      ASSERT_GE(handle, 0);
      char* text = nullptr;
      uint32_t length = 0;
      ASSERT_EQ(DbtReadWithLength(handle, 1, &text, &length, 0x100), kOk);
      EXPECT_EQ(std::string(text, length), c.text);
      // The zero has to move down to the shortened length.
      EXPECT_EQ(text[length], '\0');
      SysFree(text);
      ASSERT_EQ(DbtClose(handle), kOk);
    }
  }
}

TEST_F(DbtReadTest, UnknownOptionFailsWithoutText) {
  std::vector<uint8_t> bytes = HeadedFileBytes(512, 2, 1);
  PutHeadedMemo(&bytes, 512, 1, "text");
  WriteFile("h.dbt", bytes);
  const int32_t handle = Open("h.dbt");
  // The option is checked only after the text has been read, so each refusal must also free a
  // filled buffer.
  for (int32_t option : {1, 0x200, -1}) {
    char* text = nullptr;
    EXPECT_EQ(DbtRead(handle, 1, &text, option), kInvalidCommand);
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(Outstanding(), 1);
}

TEST_F(DbtReadTest, AllocationFailureGivesNoText) {
  std::vector<uint8_t> bytes = TerminatedFileBytes(5, 1);
  PutTerminatedMemo(&bytes, 1, Repeat(1500));
  WriteFile("t.dbt", bytes);
  const int32_t handle = Open("t.dbt", 1);
  ASSERT_GE(handle, 0);
  // Fails the first allocation, then the second and so on, until the read succeeds because it
  // needs fewer than nth.
  for (uint32_t nth = 1;; ++nth) {
    SysAllocFailAt(nth);
    char* text = nullptr;
    const StatusCode status = DbtRead(handle, 1, &text, 0);
    SysAllocFailAt(0);
    if (status == kOk) {
      EXPECT_EQ(std::string(text), Repeat(1500));
      SysFree(text);
      // 1500 characters take three passes with one allocation each, so success cannot come before
      // the fourth round.
      EXPECT_GT(nth, 3u);
      break;
    }
    EXPECT_EQ(status, kMemoryAllocationError);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(Outstanding(), 1);
  }
}

TEST_F(DbtReadTest, SharedReaderSeesBlocksAnotherWriterAdded) {
  std::vector<uint8_t> bytes = TerminatedFileBytes(2, 1);
  PutTerminatedMemo(&bytes, 1, "old");
  WriteFile("t.dbt", bytes);
  // Opened before the write, so its block count is out of date by the time it reads. Being shared,
  // it refreshes the count first; otherwise block 2 would be refused as outside the file.
  const int32_t reader = Open("t.dbt", 0x401);
  ASSERT_GE(reader, 0);
  const int32_t writer = Open("t.dbt", 0x801);
  ASSERT_GE(writer, 0);
  StatusCode status = kOk;
  const uint32_t block = Write(writer, Repeat(700, 'n'), 0, 0, &status);
  ASSERT_EQ(status, kOk);
  ASSERT_EQ(block, 2u);
  EXPECT_EQ(Read(reader, 2, &status), Repeat(700, 'n'));
  EXPECT_EQ(status, kOk);
}

}  // namespace
}  // namespace xdb
