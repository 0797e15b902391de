// The file layer and the lock list, over the real platform of the target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "runtime/sys.h"
#include "tests/support/temp_dir.h"

namespace xdb {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Checks the file layer against real files that the tests write, reopen and read back, and against
// a platform that is told to fail. OpenExisting expects success and leaves the handle for the test
// to close, while TryOpen only asks whether an open would work and closes the file at once. Flags
// of 0 open a file exclusively, so tests that need two handles on one file pass kOpenShared. The
// status and the lock list belong to the engine, not to a handle, so tests that lock also unlock.
class FileLayerTest : public testing::EngineTest {
 protected:
  FileHandle OpenExisting(const std::string& name, int32_t flags = 0) {
    FileHandle file = kInvalidFile;
    uint32_t control = 0;
    std::u16string wide = dir_.Name(name);
    // An ASSERT cannot be used in a function that returns a value, so a failed open is recorded
    // and the test goes on with the handle it got.
    EXPECT_EQ(SysFileOpen(&file, wide.c_str(), flags, &control), kOk);
    return file;
  }
  StatusCode TryOpen(const std::string& name, int32_t flags) {
    FileHandle file = kInvalidFile;
    uint32_t control = 0;
    std::u16string wide = dir_.Name(name);
    StatusCode status = SysFileOpen(&file, wide.c_str(), flags, &control);
    if (status == kOk) SysHandleClose(file);
    return status;
  }
};

TEST_F(FileLayerTest, MissingFileThenCreatedFile) {
  std::u16string name = dir_.Name("a.dbf");
  // Starts at 0, so the check after the open shows that the failed call itself stored
  // kInvalidFile.
  FileHandle file = 0;
  uint32_t control = 0;
  EXPECT_EQ(SysFileOpen(&file, name.c_str(), 0, &control), kCouldNotOpen);
  EXPECT_EQ(file, kInvalidFile);
  ASSERT_EQ(SysFileCreate(&file, name.c_str()), kOk);
  ASSERT_EQ(SysHandleClose(file), kOk);
  file = OpenExisting("a.dbf");
  EXPECT_NE(file, kInvalidFile);
  EXPECT_EQ(SysHandleClose(file), kOk);
}

TEST_F(FileLayerTest, OpenFlagsSetTheControlFlags) {
  WriteFileBytes(dir_.Path("a"), {1});
  std::u16string name = dir_.Name("a");
  struct Case {
    int32_t flags;
    uint32_t control_before;
    uint32_t control_after;
  };
  // The control value is updated, not replaced. Flag 0x100 stands for bit 0x01 and 0x400 for bit
  // 0x04; a missing flag clears its bit and other bits stay. So 0x25 with flags 0 falls to 0x20,
  // and 0x02 with 0x400 rises to 0x06.
  for (Case c : {Case{0, 0x25, 0x20}, Case{0x100, 0, 0x01},
                 Case{0x400, 0x02, 0x06}, Case{0x500, 0, 0x05}}) {
    FileHandle file = kInvalidFile;
    uint32_t control = c.control_before;
    ASSERT_EQ(SysFileOpen(&file, name.c_str(), c.flags, &control), kOk);
    EXPECT_EQ(control, c.control_after) << c.flags;
    SysHandleClose(file);
  }
}

TEST_F(FileLayerTest, CreateEmptiesAnExistingFile) {
  WriteFileBytes(dir_.Path("a"), {1, 2, 3});
  std::u16string name = dir_.Name("a");
  FileHandle file = kInvalidFile;
  ASSERT_EQ(SysFileCreate(&file, name.c_str()), kOk);
  // Starts at 99, so the 0 below must come from the call.
  uint32_t size = 99;
  EXPECT_EQ(SysFileSize(file, &size), kOk);
  EXPECT_EQ(size, 0u);
  SysHandleClose(file);
}

TEST_F(FileLayerTest, ExclusiveOpenShutsOthersOut) {
  WriteFileBytes(dir_.Path("t.dbf"), {1, 2, 3});
  FileHandle held = OpenExisting("t.dbf");
  EXPECT_EQ(TryOpen("t.dbf", 0), kCouldNotOpen);
  EXPECT_EQ(TryOpen("t.dbf", kOpenShared | kOpenReadOnly), kCouldNotOpen);
  std::u16string name = dir_.Name("t.dbf");
  FileHandle created = kInvalidFile;
  EXPECT_EQ(SysFileCreate(&created, name.c_str()), kCouldNotOpen);
  SysHandleClose(held);
  // A create that succeeds empties the file, so the three bytes show that the refused one did not
  // touch it.
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(TryOpen("t.dbf", 0), kOk);
}

TEST_F(FileLayerTest, SharedOpensAdmitEachOther) {
  WriteFileBytes(dir_.Path("t.dbf"), {1});
  FileHandle first = OpenExisting("t.dbf", kOpenShared);
  EXPECT_EQ(TryOpen("t.dbf", kOpenShared), kOk);
  // Sharing has to be granted by both sides: an exclusive open is refused while a shared handle
  // lives.
  EXPECT_EQ(TryOpen("t.dbf", 0), kCouldNotOpen);
  SysHandleClose(first);
}

TEST_F(FileLayerTest, ShortReadFailsAndCountsWhatCame) {
  WriteFileBytes(dir_.Path("a"), std::vector<uint8_t>(20, 7));
  FileHandle file = OpenExisting("a");
  uint8_t buffer[32] = {};
  // The file has 20 bytes and 32 are asked for. The call fails as a whole, yet the bytes that came
  // are in the buffer and counted.
  EXPECT_EQ(SysFileRead(file, buffer, 32), kFileReadFailure);
  EXPECT_EQ(SysLastReadCount(), 20);
  EXPECT_EQ(buffer[19], 7);
  // The short read moved the position to the end, so each further read needs a seek back.
  ASSERT_EQ(SysFileSeek(file, 0), kOk);
  EXPECT_EQ(SysFileRead(file, buffer, 20), kOk);
  EXPECT_EQ(SysLastReadCount(), 20);
  ASSERT_EQ(SysFileSeek(file, 0), kOk);
  EXPECT_EQ(SysFileReadAll(file, buffer, 10), kOk);
  EXPECT_EQ(SysLastReadCount(), 0xFFFF);
  SysHandleClose(file);
}

TEST_F(FileLayerTest, PositionSizeEndAndTruncate) {
  WriteFileBytes(dir_.Path("a"), std::vector<uint8_t>(100, 1));
  FileHandle file = OpenExisting("a");
  // A position in the middle shows whether SysFileSize, which moves to the end and back, restores
  // it.
  ASSERT_EQ(SysFileSeek(file, 40), kOk);
  uint32_t size = 0;
  uint32_t position = 0;
  int32_t at_end = -1;
  EXPECT_EQ(SysFileSize(file, &size), kOk);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(SysFileTell(file, &position), kOk);
  EXPECT_EQ(position, 40u);
  EXPECT_EQ(SysFileAtEnd(file, &at_end), kOk);
  EXPECT_EQ(at_end, 0);
  ASSERT_EQ(SysFileSeek(file, 100), kOk);
  EXPECT_EQ(SysFileAtEnd(file, &at_end), kOk);
  EXPECT_EQ(at_end, 1);
  EXPECT_EQ(SysFileTruncate(file, 10), kOk);
  EXPECT_EQ(SysFileSize(file, &size), kOk);
  EXPECT_EQ(size, 10u);
  // Offsets travel as signed 32-bit distances: 2^31 and above cannot be
  // reached.
  EXPECT_EQ(SysFileSeek(file, 0x80000000u), kFilePositionError);
  // Two bytes written at position 10 make the 12 checked below.
  EXPECT_EQ(SysFileWrite(file, "xy", 2, 1), kOk);
  SysHandleClose(file);
  // The failed seek left the position at the new end.
  EXPECT_EQ(ReadFileBytes(dir_.Path("a")).size(), 12u);
}

TEST_F(FileLayerTest, NullAndEmptyArguments) {
  FileHandle file = 0;
  uint32_t control = 0;
  char16_t empty[1] = {0};
  // No failure is planned on this platform; it serves to count calls, which proves that an empty
  // name is refused before the platform is asked.
  FaultPlatform counting;
  ScopedPlatform scope(&counting);
  EXPECT_EQ(SysFileOpen(&file, empty, 0, &control), kInvalidFilename);
  EXPECT_EQ(SysFileCreate(&file, empty), kInvalidFilename);
  EXPECT_EQ(counting.Count(PlatformCall::kOpen), 0u);
  EXPECT_EQ(counting.Count(PlatformCall::kCreate), 0u);
  EXPECT_EQ(SysFileOpen(nullptr, u"x", 0, &control), kParameterNull);
  EXPECT_EQ(SysFileOpen(&file, nullptr, 0, &control), kParameterNull);
  EXPECT_EQ(SysFileCreate(&file, nullptr), kParameterNull);
  // No file needs to be open for these: the null check returns before the handle is used.
  EXPECT_EQ(SysFileRead(file, nullptr, 1), kParameterNull);
  EXPECT_EQ(SysFileWrite(file, nullptr, 1, 0), kParameterNull);
  EXPECT_EQ(SysFileSize(file, nullptr), kParameterNull);
  EXPECT_EQ(SysFileTell(file, nullptr), kParameterNull);
  EXPECT_EQ(SysToday(nullptr, nullptr, nullptr, nullptr), kParameterNull);
}

// Each platform refusal becomes exactly one status.
TEST_F(FileLayerTest, PlatformFailuresMapToStatuses) {
  WriteFileBytes(dir_.Path("a"), std::vector<uint8_t>(64, 1));
  FileHandle file = OpenExisting("a");
  uint8_t buffer[8] = {};
  uint32_t value = 0;
  int32_t year, month, day, weekday;
  std::u16string name = dir_.Name("a");
  std::u16string other = dir_.Name("b");
  // One row: the action to run, the platform call that fails during it, and the status that must
  // come out.
  struct Case {
    const char* what;
    PlatformCall call;
    StatusCode expected;
  };
  // Picks the action by name, so that the rows stay plain data. An unknown name gives kOk, which
  // no row expects, so a misspelt row fails.
  auto run = [&](const std::string& what) -> StatusCode {
    FileHandle scratch = kInvalidFile;
    uint32_t control = 0;
    if (what == "open") return SysFileOpen(&scratch, name.c_str(), 0, &control);
    if (what == "create") return SysFileCreate(&scratch, other.c_str());
    // The planned failure must leave the file open, since later rows use the handle: write+flush
    // gets to its flush only if the write succeeds.
    if (what == "close") return SysHandleClose(file);
    if (what == "seek") return SysFileSeek(file, 0);
    if (what == "tell") return SysFileTell(file, &value);
    if (what == "size") return SysFileSize(file, &value);
    if (what == "read") return SysFileRead(file, buffer, 8);
    if (what == "write") return SysFileWrite(file, buffer, 8, 0);
    if (what == "flush") return SysFileFlush(file);
    if (what == "write+flush") return SysFileWrite(file, buffer, 8, 1);
    // The same call as the next one: the row decides which of its two steps fails, the seek or the
    // cut.
    if (what == "truncate-seek") return SysFileTruncate(file, 4);
    if (what == "truncate-end") return SysFileTruncate(file, 4);
    if (what == "lock-seek") return SysLock(file, kLockRange, 0, 4);
    if (what == "lock") return SysLock(file, kLockRange, 0, 4);
    if (what == "today") return SysToday(&year, &month, &day, &weekday);
    return kOk;
  };
  // The status depends on the engine function, not just on the platform call: a failed kSeek gives
  // kFilePositionError for seek and tell, but kFilePointerRepositionFailed for size.
  for (Case c : {Case{"open", PlatformCall::kOpen, kCouldNotOpen},
                 Case{"create", PlatformCall::kCreate, kCouldNotOpen},
                 Case{"close", PlatformCall::kClose, kInvalidHandle},
                 Case{"seek", PlatformCall::kSeek, kFilePositionError},
                 Case{"tell", PlatformCall::kSeek, kFilePositionError},
                 Case{"size", PlatformCall::kSeek, kFilePointerRepositionFailed},
                 Case{"read", PlatformCall::kRead, kFileReadFailure},
                 Case{"write", PlatformCall::kWrite, kFileWriteFailure},
                 Case{"flush", PlatformCall::kFlush, kInvalidHandle},
                 Case{"write+flush", PlatformCall::kFlush, kInvalidHandle},
                 Case{"truncate-seek", PlatformCall::kSeek, kFilePositionError},
                 Case{"truncate-end", PlatformCall::kSetEnd, kFileWriteFailure},
                 Case{"lock-seek", PlatformCall::kSeek, kFilePositionError},
                 Case{"lock", PlatformCall::kLock, kLockFileFail},
                 Case{"today", PlatformCall::kLocalTime, kInvalidTime}}) {
    // A new one for each row, so the count that FailAt goes by starts afresh.
    FaultPlatform fault;
    ScopedPlatform scope(&fault);
    fault.FailAt(c.call, 1);
    EXPECT_EQ(run(c.what), c.expected) << c.what;
    // The stored status must agree with the returned one, also for reads and writes, which leave
    // the trace line to their caller.
    EXPECT_EQ(SysStatusGet(), c.expected) << c.what;
  }
  // Both lock rows failed, so neither may have left an entry.
  EXPECT_EQ(SysLockCount(), 0);
  SysHandleClose(file);
}

TEST_F(FileLayerTest, LockListKeepsWhatIsHeld) {
  WriteFileBytes(dir_.Path("a"), std::vector<uint8_t>(64, 1));
  FileHandle file = OpenExisting("a", kOpenShared);
  ASSERT_EQ(SysLock(file, kLockRange, 0, 10), kOk);
  ASSERT_EQ(SysLock(file, kLockRange, 20, 5), kOk);
  EXPECT_EQ(SysLockHeld(file, 20, 5), 1);
  // One byte more is another range: the list compares offset and length exactly and does not look
  // for overlap.
  EXPECT_EQ(SysLockHeld(file, 20, 6), 0);
  EXPECT_EQ(SysLockCount(), 2);
  // A range never locked: the platform may accept the request; the list
  // stays as it was.
  StatusCode status = SysLock(file, kUnlockRange, 40, 2);
  EXPECT_TRUE(status == kOk || status == kLockFileFail) << status;
  EXPECT_EQ(SysLockCount(), 2);
  // Removes the first of two entries, so the second has to move down and must still be found.
  EXPECT_EQ(SysLock(file, kUnlockRange, 0, 10), kOk);
  EXPECT_EQ(SysLockHeld(file, 0, 10), 0);
  EXPECT_EQ(SysLockHeld(file, 20, 5), 1);
  EXPECT_EQ(SysLock(file, kUnlockRange, 20, 5), kOk);
  EXPECT_EQ(SysLockCount(), 0);
  SysHandleClose(file);
}

TEST_F(FileLayerTest, LocksConflictBetweenOpens) {
  WriteFileBytes(dir_.Path("a"), std::vector<uint8_t>(64, 1));
  FileHandle first = OpenExisting("a", kOpenShared);
  FileHandle second = OpenExisting("a", kOpenShared);
  // Holds bytes 0 to 9. A request for 5 to 14 overlaps and is refused; one for 10 to 19 only
  // touches the range and is granted.
  ASSERT_EQ(SysLock(first, kLockRange, 0, 10), kOk);
  EXPECT_EQ(SysLock(second, kLockRange, 5, 10), kLockFileFail);
  EXPECT_EQ(SysLock(second, kLockRange, 10, 10), kOk);
  // The refused request added nothing, so two unlocks are enough.
  SysLock(first, kUnlockRange, 0, 10);
  SysLock(second, kUnlockRange, 10, 10);
  SysHandleClose(first);
  SysHandleClose(second);
}

TEST_F(FileLayerTest, RangesBeyondSeekableOffsetsLock) {
  WriteFileBytes(dir_.Path("a"), std::vector<uint8_t>(64, 1));
  FileHandle first = OpenExisting("a", kOpenShared);
  FileHandle second = OpenExisting("a", kOpenShared);
  // The offset is above 0x7FFFFFFF and far past the 64 bytes of the file. A seek there would fail
  // with kFilePositionError, so success shows that SysLock went without it.
  ASSERT_EQ(SysLock(first, kLockRange, 0xEFFFFFFEu, 1), kOk);
  EXPECT_EQ(SysLockHeld(first, 0xEFFFFFFEu, 1), 1);
  // The refusal comes from the platform: the engine's list alone does not keep a second handle
  // out.
  EXPECT_EQ(SysLock(second, kLockRange, 0xEFFFFFFEu, 1), kLockFileFail);
  EXPECT_EQ(SysLock(first, kUnlockRange, 0xEFFFFFFEu, 1), kOk);
  EXPECT_EQ(SysLockCount(), 0);
  SysHandleClose(first);
  SysHandleClose(second);
}

TEST_F(FileLayerTest, LockListOverflows) {
  ASSERT_EQ(SysInit(6, 0), kOk);  // one slot: room for two locks
  WriteFileBytes(dir_.Path("a"), std::vector<uint8_t>(64, 1));
  FileHandle file = OpenExisting("a", kOpenShared);
  EXPECT_EQ(SysLock(file, kLockRange, 0, 1), kOk);
  EXPECT_EQ(SysLock(file, kLockRange, 1, 1), kOk);
  // Nobody holds byte 2, so the refusal comes from the full list, before the platform is asked.
  EXPECT_EQ(SysLock(file, kLockRange, 2, 1), kLockBufferOverflow);
  EXPECT_EQ(SysLockCount(), 2);
  // Giving back one range frees its entry, and the request refused above now succeeds.
  EXPECT_EQ(SysLock(file, kUnlockRange, 0, 1), kOk);
  EXPECT_EQ(SysLock(file, kLockRange, 2, 1), kOk);
  SysLock(file, kUnlockRange, 1, 1);
  SysLock(file, kUnlockRange, 2, 1);
  SysHandleClose(file);
}

TEST_F(FileLayerTest, TodayIsAPlausibleDate) {
  // The start values lie outside the ranges checked below; weekday needs -1, because 0 is a valid
  // day.
  int32_t year = 0, month = 0, day = 0, weekday = -1;
  // Plants an error, so the kOk read back below must have been set by SysToday.
  SysStatusSet(kBadData);
  ASSERT_EQ(SysToday(&year, &month, &day, &weekday), kOk);
  EXPECT_EQ(SysStatusGet(), kOk);
  // The date comes from the machine's own clock, so only its range can be checked.
  EXPECT_GE(year, 2024);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 31);
  EXPECT_GE(weekday, 0);
  EXPECT_LE(weekday, 6);
}

}  // namespace
}  // namespace xdb
