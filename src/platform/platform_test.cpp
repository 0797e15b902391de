// The platform seam on both targets: sharing modes, byte-range locks,
// positions, transfers, names in the ANSI code page, the string table and
// the modules.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "tests/support/temp_dir.h"

namespace xdb {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// These tests call the real platform of the target directly and check its promises through files
// in a temporary directory and small tables of cases. The file tests open one or two handles on
// the same file, act through one and observe through the other or through the bytes on disk. Many
// tables run in order on one handle, so a row may start from the state the row before left. The
// remaining tests cover text conversion, messages, modules, the error mode, the date and the
// handle count. Two tests skip themselves where the system cannot show the behaviour.
const std::vector<uint8_t> kSample = {'a', 'b', 'c'};

// The ways to get a handle that the sharing tests pair up: the four combinations of the read_only
// and shared flags of FileOpen, and FileCreate, which takes no flags.
enum class How { kExclusive, kExclusiveReadOnly, kShared, kSharedReadOnly,
                 kCreate };

const char* HowName(How how) {
  switch (how) {
    case How::kExclusive: return "exclusive";
    case How::kExclusiveReadOnly: return "exclusive read-only";
    case How::kShared: return "shared";
    case How::kSharedReadOnly: return "shared read-only";
    case How::kCreate: return "create";
  }
  return "?";
}

// Turns a How into the matching call. The two booleans after the name are read_only and shared, in
// that order, so kSharedReadOnly passes true, true. The handle goes to *file just as the platform
// sets it.
bool OpenAs(How how, const std::u16string& name, FileHandle* file) {
  Platform& platform = PlatformNative();
  switch (how) {
    case How::kExclusive:
      return platform.FileOpen(name.c_str(), false, false, file);
    case How::kExclusiveReadOnly:
      return platform.FileOpen(name.c_str(), true, false, file);
    case How::kShared:
      return platform.FileOpen(name.c_str(), false, true, file);
    case How::kSharedReadOnly:
      return platform.FileOpen(name.c_str(), true, true, file);
    case How::kCreate:
      return platform.FileCreate(name.c_str(), file);
  }
  return false;
}

// True when the Windows services are wine's, which leave byte-range locks
// advisory to reads and writes.
bool RunningUnderWine() {
  Platform& platform = PlatformNative();
  LibraryHandle ntdll = platform.LibraryLoad("ntdll.dll");
  // A target that has no such library is not wine, so the locked-range test runs there.
  if (ntdll == nullptr) return false;
  const bool wine = platform.LibrarySymbol(ntdll, "wine_get_version") != nullptr;
  // The answer was already reduced to a bool, so nothing refers into the library once it is
  // released.
  platform.LibraryFree(ntdll);
  return wine;
}

class PlatformTest : public ::testing::Test {
 protected:
  // Bound to PlatformNative, not PlatformGet, so a double in force elsewhere could not change what
  // these tests examine.
  Platform& platform_ = PlatformNative();
  TempDir dir_;
};

// Each row opens the file twice without closing the first handle, then checks whether the second
// open was admitted. A refusal must give kInvalidFile, name kInUse as the reason and leave the
// contents alone.
TEST_F(PlatformTest, SharingModesAdmitOrRefuseASecondOpen) {
  struct Case {
    How first;
    How second;
    bool admitted;
  };
  // An exclusive open needs the file to itself, whichever of the two comes first. FileCreate
  // behaves like a shared open with write access: it is admitted beside shared handles and refused
  // beside exclusive ones.
  const Case cases[] = {
      {How::kExclusive, How::kExclusive, false},
      {How::kExclusive, How::kShared, false},
      {How::kExclusive, How::kSharedReadOnly, false},
      {How::kExclusive, How::kCreate, false},
      {How::kExclusiveReadOnly, How::kExclusiveReadOnly, false},
      {How::kExclusiveReadOnly, How::kCreate, false},
      {How::kShared, How::kShared, true},
      {How::kShared, How::kSharedReadOnly, true},
      {How::kSharedReadOnly, How::kShared, true},
      {How::kShared, How::kExclusive, false},
      {How::kSharedReadOnly, How::kExclusiveReadOnly, false},
      {How::kShared, How::kCreate, true},
      {How::kCreate, How::kShared, true},
      {How::kCreate, How::kExclusive, false},
  };
  const std::string path = dir_.Path("t.dbf");
  const std::u16string name = dir_.Name("t.dbf");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(HowName(c.first)) + " then " +
                 HowName(c.second));
    // Written anew for each row, because an admitted create in an earlier row has emptied the
    // file.
    WriteFileBytes(path, kSample);
    FileHandle first = kInvalidFile;
    ASSERT_TRUE(OpenAs(c.first, name, &first));
    // Read after the first open, since a first kCreate has already emptied the file; comparing
    // with kSample would then be wrong.
    const std::vector<uint8_t> held = ReadFileBytes(path);
    FileHandle second = kInvalidFile;
    EXPECT_EQ(OpenAs(c.second, name, &second), c.admitted);
    if (c.admitted) {
      EXPECT_TRUE(platform_.FileClose(second));
    } else {
      EXPECT_EQ(second, kInvalidFile);
      EXPECT_EQ(platform_.FileLastFailure(), FileFailure::kInUse);
      // A refused create leaves the file as it was.
      EXPECT_EQ(ReadFileBytes(path), held);
    }
    EXPECT_TRUE(platform_.FileClose(first));
    // Once the first handle is closed anything goes again.
    ASSERT_TRUE(OpenAs(How::kExclusive, name, &second));
    EXPECT_TRUE(platform_.FileClose(second));
  }
}

TEST_F(PlatformTest, OpenAndCreateOfMissingOrEmptyNames) {
  FileHandle file = kInvalidFile;
  const std::u16string missing = dir_.Name("missing.dbf");
  EXPECT_FALSE(platform_.FileOpen(missing.c_str(), false, false, &file));
  EXPECT_EQ(file, kInvalidFile);
  EXPECT_EQ(platform_.FileLastFailure(), FileFailure::kNotFound);
  // For empty names only the refusal is checked; the reason for it is left open.
  EXPECT_FALSE(platform_.FileOpen(u"", true, true, &file));
  EXPECT_FALSE(platform_.FileCreate(u"", &file));
  // Here the directory is missing, not just the file. Create does not make directories, and it
  // reports kNotFound as an open would.
  const std::u16string no_dir = dir_.Name("none/x.dbf");
  EXPECT_FALSE(platform_.FileCreate(no_dir.c_str(), &file));
  EXPECT_EQ(platform_.FileLastFailure(), FileFailure::kNotFound);

  // Creating the name that was missing makes the exclusive open below succeed, which also shows
  // that the close gave the file up.
  ASSERT_TRUE(platform_.FileCreate(missing.c_str(), &file));
  EXPECT_TRUE(platform_.FileClose(file));
  ASSERT_TRUE(platform_.FileOpen(missing.c_str(), false, false, &file));
  EXPECT_TRUE(platform_.FileClose(file));
}

TEST_F(PlatformTest, CreateEmptiesAnExistingFile) {
  WriteFileBytes(dir_.Path("t.dbf"), kSample);
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileCreate(name.c_str(), &file));
  EXPECT_TRUE(platform_.FileClose(file));
  EXPECT_TRUE(ReadFileBytes(dir_.Path("t.dbf")).empty());
}

TEST_F(PlatformTest, ByteRangeLocksConflictBetweenTwoOpensOfOneFile) {
  WriteFileBytes(dir_.Path("t.dbf"), std::vector<uint8_t>(64, 'x'));
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle one = kInvalidFile;
  FileHandle two = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, true, &one));
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, true, &two));

  // Locks bytes 10 to 14. The refused attempts below overlap it in full, by its last byte 14, and
  // by its first byte 10, as 0+11 covers bytes 0 to 10.
  ASSERT_TRUE(platform_.FileLock(one, 10, 5));
  EXPECT_FALSE(platform_.FileLock(two, 10, 5));
  EXPECT_FALSE(platform_.FileLock(two, 14, 1));
  EXPECT_FALSE(platform_.FileLock(two, 0, 11));
  EXPECT_TRUE(platform_.FileLock(two, 15, 5));  // adjacent
  EXPECT_TRUE(platform_.FileLock(two, 5, 5));   // adjacent below
  // Locks are exclusive even against the handle that holds one.
  EXPECT_FALSE(platform_.FileLock(one, 12, 1));

  // Only the exact range that this handle locked can be unlocked.
  EXPECT_FALSE(platform_.FileUnlock(two, 10, 5));
  // The start is right but the length is 4 instead of 5: a lock cannot be released in part.
  EXPECT_FALSE(platform_.FileUnlock(one, 10, 4));
  EXPECT_FALSE(platform_.FileUnlock(one, 40, 2));
  EXPECT_TRUE(platform_.FileUnlock(one, 10, 5));
  EXPECT_FALSE(platform_.FileUnlock(one, 10, 5));
  // The range is free again after the exact unlock, so the other handle can take it now.
  EXPECT_TRUE(platform_.FileLock(two, 10, 5));

  // A zero-length lock is a point: only a range around it conflicts.
  EXPECT_TRUE(platform_.FileLock(one, 40, 0));
  // The point at 40 lies on the edge of both 40+10 and 30+10, so neither range conflicts with it.
  // A point at 45 is inside 40 to 49 and is refused.
  EXPECT_TRUE(platform_.FileLock(two, 40, 10));
  EXPECT_TRUE(platform_.FileLock(two, 30, 10));
  EXPECT_FALSE(platform_.FileLock(one, 45, 0));
  EXPECT_FALSE(platform_.FileLock(two, 17, 0));  // inside two's own 15+5
  // 20 is the edge where the lock 15+5 ends, not its inside, so the point is granted.
  EXPECT_TRUE(platform_.FileLock(two, 20, 0));
  EXPECT_TRUE(platform_.FileUnlock(one, 40, 0));
  EXPECT_FALSE(platform_.FileUnlock(one, 40, 0));

  // Closing a handle releases its locks.
  EXPECT_TRUE(platform_.FileClose(two));
  // The range 5 to 19 covers all three ranges that the closed handle held, 5+5, 10+5 and 15+5, so
  // one lock left behind would refuse it.
  EXPECT_TRUE(platform_.FileLock(one, 5, 15));
  EXPECT_TRUE(platform_.FileClose(one));
}

TEST_F(PlatformTest, LockedRangesBarOtherHandlesFromReadingAndWriting) {
  if (RunningUnderWine()) GTEST_SKIP() << "wine does not bar locked ranges";
  WriteFileBytes(dir_.Path("t.dbf"), std::vector<uint8_t>(64, 'x'));
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle one = kInvalidFile;
  FileHandle two = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, true, &one));
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, true, &two));
  ASSERT_TRUE(platform_.FileLock(one, 10, 5));
  uint8_t buffer[8];
  uint32_t done = 0;
  struct Case {
    uint32_t position;
    uint32_t count;
    bool admitted;
  };
  // The locked bytes are 10 to 14. 8+4 touches 10 and 11, and 14+1 touches the last one; 0+8 and
  // 15+8 stay clear. 12+0 moves no byte and is admitted even inside the range.
  for (const Case& c : {Case{0, 8, true}, Case{8, 4, false}, Case{14, 1, false},
                        Case{15, 8, true}, Case{12, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << c.position << "+" << c.count);
    ASSERT_TRUE(platform_.FileSeek(two, int32_t(c.position), SeekFrom::kBegin,
                                   nullptr));
    EXPECT_EQ(platform_.FileRead(two, buffer, c.count, &done), c.admitted);
    // The read may have moved the position, so it is set again to make the write cover the same
    // bytes.
    ASSERT_TRUE(platform_.FileSeek(two, int32_t(c.position), SeekFrom::kBegin,
                                   nullptr));
    EXPECT_EQ(platform_.FileWrite(two, "yyyyyyyy", c.count, &done),
              c.admitted);
  }
  // The holder reads and writes its own range.
  ASSERT_TRUE(platform_.FileSeek(one, 8, SeekFrom::kBegin, nullptr));
  // Covers bytes 8 to 11, half outside and half inside the range that this handle locked itself.
  EXPECT_TRUE(platform_.FileWrite(one, "zzzz", 4, &done));
  ASSERT_TRUE(platform_.FileSeek(one, 8, SeekFrom::kBegin, nullptr));
  EXPECT_TRUE(platform_.FileRead(one, buffer, 8, &done));
  EXPECT_TRUE(platform_.FileClose(one));
  EXPECT_TRUE(platform_.FileClose(two));
}

TEST_F(PlatformTest, PositionsStayWithinSigned32Bits) {
  WriteFileBytes(dir_.Path("t.dbf"), kSample);
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, false, &file));
  constexpr uint32_t kMax = 0x7FFFFFFF;
  struct Case {
    int32_t distance;
    SeekFrom from;
    bool moves;
    uint32_t result;  // where the position is afterwards
  };
  // The rows run in order on one handle, each starting from the position the previous row left.
  // With 3 bytes in the file, INT32_MAX - 3 from the end lands exactly on the limit and INT32_MAX
  // - 2 goes one beyond it. INT32_MIN from the limit would give -1, while -INT32_MAX gives 0. The
  // rows counted from the end also show that a seek far past it does not lengthen the file.
  const Case cases[] = {
      {2, SeekFrom::kBegin, true, 2},
      {-3, SeekFrom::kCurrent, false, 2},
      {-2, SeekFrom::kCurrent, true, 0},
      {-1, SeekFrom::kBegin, false, 0},
      {0, SeekFrom::kEnd, true, 3},
      {-4, SeekFrom::kEnd, false, 3},
      {INT32_MAX, SeekFrom::kBegin, true, kMax},
      {1, SeekFrom::kCurrent, false, kMax},
      {INT32_MAX, SeekFrom::kCurrent, false, kMax},
      {INT32_MAX - 3, SeekFrom::kEnd, true, kMax},
      {INT32_MAX - 2, SeekFrom::kEnd, false, kMax},
      {INT32_MIN, SeekFrom::kCurrent, false, kMax},
      {-INT32_MAX, SeekFrom::kCurrent, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.distance << " from "
                                      << static_cast<int>(c.from));
    uint32_t position = 12345;
    const bool moved = platform_.FileSeek(file, c.distance, c.from, &position);
    EXPECT_EQ(moved, c.moves);
    if (moved) {
      // The position is checked here only after success; a refused seek is judged by the query
      // that follows.
      EXPECT_EQ(position, c.result);
    }
    // A move by 0 from the current position reads the position back without changing it, so it
    // shows that a refused seek left it in place.
    ASSERT_TRUE(platform_.FileSeek(file, 0, SeekFrom::kCurrent, &position));
    EXPECT_EQ(position, c.result);
  }
  EXPECT_TRUE(platform_.FileClose(file));
}

TEST_F(PlatformTest, TransfersReportTheBytesMoved) {
  std::vector<uint8_t> twenty(20);
  for (size_t i = 0; i < twenty.size(); ++i) twenty[i] = uint8_t(i);
  WriteFileBytes(dir_.Path("t.dbf"), twenty);
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, false, &file));

  uint8_t buffer[32] = {};
  uint32_t done = 99;
  // Asks for more than the file holds: a short read succeeds with 20 bytes, and the next one, at
  // the end, succeeds with 0.
  ASSERT_TRUE(platform_.FileRead(file, buffer, 32, &done));
  EXPECT_EQ(done, 20u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 20), twenty);
  ASSERT_TRUE(platform_.FileRead(file, buffer, 32, &done));
  EXPECT_EQ(done, 0u);

  // A write past the end extends the file; the end can then be set back.
  uint32_t position = 0;
  ASSERT_TRUE(platform_.FileSeek(file, 30, SeekFrom::kBegin, &position));
  ASSERT_TRUE(platform_.FileWrite(file, "zz", 2, &done));
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(platform_.FileFlush(file));
  ASSERT_TRUE(platform_.FileSeek(file, 0, SeekFrom::kEnd, &position));
  // The write began at 30, past the 20 bytes there were, and added 2, so the file now ends at 32.
  EXPECT_EQ(position, 32u);
  ASSERT_TRUE(platform_.FileSeek(file, 5, SeekFrom::kBegin, &position));
  ASSERT_TRUE(platform_.FileSetEnd(file));
  EXPECT_TRUE(platform_.FileClose(file));
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")),
            std::vector<uint8_t>(twenty.begin(), twenty.begin() + 5));
}

// A long mixed run of seeks, reads, writes and ends set, checked step by
// step against a model of the file: each transfer lands where the position
// says and the end is where the writes and ends set left it, in every
// writable open mode. On a shared handle a second handle changes the file
// as well, and the first sees the changed end.
TEST_F(PlatformTest, MixedTransfersAgreeWithAModelOfTheFile) {
  // One round for each writable mode. Exclusive has the file to itself; the other two allow the
  // second handle that changes the file from outside.
  for (How how : {How::kExclusive, How::kShared, How::kCreate}) {
    SCOPED_TRACE(HowName(how));
    std::vector<uint8_t> model(700);
    // The product is cut to a byte, so the pattern wraps around at 256.
    for (size_t i = 0; i < model.size(); ++i) model[i] = uint8_t(i * 7);
    WriteFileBytes(dir_.Path("m.dbf"), model);
    // FileCreate empties the file just written, so the model has to start empty as well.
    if (how == How::kCreate) model.clear();
    const std::u16string name = dir_.Name("m.dbf");
    FileHandle file = kInvalidFile;
    ASSERT_TRUE(OpenAs(how, name, &file));
    FileHandle other = kInvalidFile;
    if (how != How::kExclusive) {
      ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, true, &other));
    }
    uint32_t position = 0;
    // A fixed seed gives the same run of steps each time, so a step number reported in a failure
    // can be reached again.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
      // Unsigned arithmetic wraps by rule, which this generator relies on. The low 8 bits are
      // dropped below because they repeat after short periods. The argument below must not be 0.
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % below;
    };
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      uint32_t at = 0;
      uint32_t done = 0;
      uint8_t bytes[300];
      switch (next(8)) {
        case 0: {  // from the end, which the writes and ends set moved
          // The bound keeps the seek from going before the start: with 10 bytes in the model it
          // picks 0 to 10, and with an empty model only 0.
          const uint32_t back =
              next(std::min<uint32_t>(50, uint32_t(model.size()) + 1));
          ASSERT_TRUE(platform_.FileSeek(file, -int32_t(back), SeekFrom::kEnd,
                                         &at));
          position = uint32_t(model.size()) - back;
          ASSERT_EQ(at, position);
          break;
        }
        case 1:
          // May lie beyond the end, so that later reads find nothing there and later writes leave
          // a gap.
          position = next(1200);
          ASSERT_TRUE(platform_.FileSeek(file, int32_t(position),
                                         SeekFrom::kBegin, &at));
          break;
        case 2:
        case 3: {
          const uint32_t count = 1 + next(sizeof bytes);
          ASSERT_TRUE(platform_.FileRead(file, bytes, count, &done));
          // Guards the unsigned subtraction: with the position at 900 and 700 bytes in the file,
          // nothing is left to read, where the plain difference would wrap to a huge number.
          const size_t have =
              position < model.size() ? model.size() - position : 0;
          ASSERT_EQ(done, std::min<size_t>(count, have));
          ASSERT_TRUE(std::equal(bytes, bytes + done,
                                 model.begin() + position));
          position += done;
          break;
        }
        case 4:
        case 5: {
          const uint32_t count = 1 + next(sizeof bytes);
          for (uint32_t i = 0; i < count; ++i) bytes[i] = uint8_t(next(256));
          ASSERT_TRUE(platform_.FileWrite(file, bytes, count, &done));
          ASSERT_EQ(done, count);
          // Growing the model fills any gap with zeros, so the file is expected to read as zeros
          // there. With 100 bytes, position 150 and count 10 it grows to 160, and bytes 100 to 149
          // are 0.
          if (model.size() < position + count) model.resize(position + count);
          std::copy(bytes, bytes + count, model.begin() + position);
          position += count;
          break;
        }
        // Sets the end anywhere from 0 to 999, so it can lengthen the file as well as cut it;
        // added bytes are zeros in the model.
        case 6:
          position = next(1000);
          ASSERT_TRUE(platform_.FileSeek(file, int32_t(position),
                                         SeekFrom::kBegin, &at));
          ASSERT_TRUE(platform_.FileSetEnd(file));
          model.resize(position);
          break;
        case 7: {
          // An exclusive round has no second handle, so this step changes nothing and only the
          // check of the end after the switch remains.
          if (other == kInvalidFile) break;
          // The other handle appends, or cuts the file back.
          uint32_t end = 0;
          // Checks that the second handle sees the end left by the first, and puts its position
          // there so that the write below appends.
          ASSERT_TRUE(platform_.FileSeek(other, 0, SeekFrom::kEnd, &end));
          ASSERT_EQ(end, model.size());
          if (next(2) == 0) {
            const uint32_t count = 1 + next(100);
            for (uint32_t i = 0; i < count; ++i) bytes[i] = uint8_t(next(256));
            ASSERT_TRUE(platform_.FileWrite(other, bytes, count, &done));
            model.insert(model.end(), bytes, bytes + count);
          } else {
            // From 0 to the full size, so a cut may empty the file or leave it as it was.
            const uint32_t keep = next(uint32_t(model.size()) + 1);
            ASSERT_TRUE(
                platform_.FileSeek(other, int32_t(keep), SeekFrom::kBegin, &at));
            ASSERT_TRUE(platform_.FileSetEnd(other));
            model.resize(keep);
          }
          break;
        }
      }
      uint32_t end = 0;
      // Asking for the end after each step shows a wrong size at the step that caused it. The
      // question moves the position, so the seek after it must put it back before the next step.
      ASSERT_TRUE(platform_.FileSeek(file, 0, SeekFrom::kEnd, &end));
      ASSERT_EQ(end, model.size());
      ASSERT_TRUE(platform_.FileSeek(file, int32_t(position), SeekFrom::kBegin,
                                     &at));
    }
    if (other != kInvalidFile) {
      EXPECT_TRUE(platform_.FileClose(other));
    }
    EXPECT_TRUE(platform_.FileClose(file));
    EXPECT_EQ(ReadFileBytes(dir_.Path("m.dbf")), model);
  }
}

// Reads and writes go on from where the last one ended, each handle from
// its own position; a handle opened after another was closed starts at 0.
TEST_F(PlatformTest, EachHandleKeepsItsOwnPosition) {
  WriteFileBytes(dir_.Path("p.dbf"), {'0', '1', '2', '3', '4', '5', '6', '7',
                                      '8', '9'});
  const std::u16string name = dir_.Name("p.dbf");
  FileHandle first = kInvalidFile;
  FileHandle second = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, true, &first));
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, true, &second));
  uint32_t position = 0;
  uint32_t done = 0;
  char bytes[8] = {};
  ASSERT_TRUE(platform_.FileSeek(first, 2, SeekFrom::kBegin, &position));
  // Reads bytes 2 to 4 and stops at 5. The write then replaces bytes 5 and 6, which leaves the
  // position at 7.
  ASSERT_TRUE(platform_.FileRead(first, bytes, 3, &done));
  EXPECT_EQ(std::string(bytes, done), "234");
  ASSERT_TRUE(platform_.FileWrite(first, "ab", 2, &done));
  ASSERT_TRUE(platform_.FileSeek(first, 0, SeekFrom::kCurrent, &position));
  EXPECT_EQ(position, 7u);
  // The second handle has not moved yet, so it reads from 0, and it already sees the two bytes the
  // first one wrote.
  ASSERT_TRUE(platform_.FileRead(second, bytes, 8, &done));
  EXPECT_EQ(std::string(bytes, done), "01234ab7");
  ASSERT_TRUE(platform_.FileSeek(first, -1, SeekFrom::kEnd, &position));
  ASSERT_TRUE(platform_.FileRead(first, bytes, 8, &done));
  EXPECT_EQ(std::string(bytes, done), "9");
  EXPECT_TRUE(platform_.FileClose(first));
  EXPECT_TRUE(platform_.FileClose(second));

  // An exclusive open, possible because both shared handles are closed. It starts at 0 although
  // the last handle had been at the end.
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), true, false, &first));
  ASSERT_TRUE(platform_.FileRead(first, bytes, 2, &done));
  EXPECT_EQ(std::string(bytes, done), "01");
  EXPECT_TRUE(platform_.FileClose(first));
}

TEST_F(PlatformTest, ReadOnlyHandlesRefuseChanges) {
  WriteFileBytes(dir_.Path("t.dbf"), kSample);
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), true, false, &file));
  uint32_t done = 99;
  EXPECT_FALSE(platform_.FileWrite(file, "z", 1, &done));
  // The 99 set before must become 0, so a refused write reports that nothing moved.
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(platform_.FileSetEnd(file));
  // FlushFileBuffers needs write access.
  EXPECT_FALSE(platform_.FileFlush(file));
  EXPECT_TRUE(platform_.FileClose(file));
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), kSample);
}

TEST_F(PlatformTest, HandlesThatAreNoLongerOpenAreRefused) {
  WriteFileBytes(dir_.Path("t.dbf"), kSample);
  const std::u16string name = dir_.Name("t.dbf");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, false, &file));
  ASSERT_TRUE(platform_.FileClose(file));
  uint8_t byte = 0;
  uint32_t done = 0;
  // Tries a handle that was valid once and the value for no handle. Nothing is opened after the
  // close, so the old value cannot have been given to another file.
  for (FileHandle gone : {file, kInvalidFile}) {
    EXPECT_FALSE(platform_.FileClose(gone));
    EXPECT_FALSE(platform_.FileRead(gone, &byte, 1, &done));
    EXPECT_FALSE(platform_.FileWrite(gone, &byte, 1, &done));
    EXPECT_FALSE(platform_.FileSeek(gone, 0, SeekFrom::kBegin, nullptr));
    EXPECT_FALSE(platform_.FileLock(gone, 0, 1));
  }
}

// The bytes of "café" in the ANSI code page, empty when it has no é.
std::string CafeInAnsi(uint32_t code_page) {
  // UTF-8 takes two bytes for the accented letter, while the single-byte pages listed below hold
  // it at E9.
  if (code_page == 65001) return "caf\xC3\xA9";
  for (uint32_t latin : {1250u, 1252u, 1254u, 1257u, 28591u}) {
    if (code_page == latin) return "caf\xE9";
  }
  // The caller takes an empty text as the sign to skip its test.
  return "";
}

TEST_F(PlatformTest, NonAsciiNamesConvertAndRoundTrip) {
  const std::string ansi = CafeInAnsi(platform_.AnsiCodePage());
  if (ansi.empty()) GTEST_SKIP() << "no \u00e9 in this code page";
  // Capacity 0 only asks for the size: four letters and the terminator make 5 units, even where
  // the last letter takes two bytes.
  const int needed =
      platform_.AnsiToWide(platform_.AnsiCodePage(), ansi.c_str(), nullptr, 0);
  ASSERT_EQ(needed, 5);
  char16_t wide[5] = {};
  ASSERT_EQ(platform_.AnsiToWide(platform_.AnsiCodePage(), ansi.c_str(), wide,
                                 5),
            5);
  EXPECT_EQ(std::u16string(wide), u"caf\u00e9");

  const std::u16string name = dir_.Name("") + wide + u".dbf";
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileCreate(name.c_str(), &file));
  uint32_t done = 0;
  ASSERT_TRUE(platform_.FileWrite(file, "abc", 3, &done));
  ASSERT_TRUE(platform_.FileClose(file));
  // The name is spelled as a literal here, so the open succeeds only if the converted name led to
  // the very same file.
  ASSERT_TRUE(platform_.FileOpen((dir_.Name("") + u"caf\u00e9.dbf").c_str(),
                                 true, false, &file));
  EXPECT_TRUE(platform_.FileClose(file));
  // The name on disk is the same name, seen through the standard library.
  const std::filesystem::path on_disk =
      std::filesystem::path(dir_.Name("")) / std::u16string(u"caf\u00e9.dbf");
  // With an error code the size query does not throw, so a missing file shows as a failed check
  // with its message.
  std::error_code error;
  EXPECT_EQ(std::filesystem::file_size(on_disk, error), 3u) << error.message();
}

TEST_F(PlatformTest, AnsiToWideSizesAsMultiByteToWideChar) {
  const uint32_t code_page = platform_.AnsiCodePage();
  char16_t out[8];
  // An empty text still needs one unit, for its terminator.
  EXPECT_EQ(platform_.AnsiToWide(code_page, "", nullptr, 0), 1);
  EXPECT_EQ(platform_.AnsiToWide(code_page, "abc", nullptr, 0), 4);
  // Three units would hold the letters but not the terminator, so nothing counts as converted; 4
  // is the smallest capacity that works.
  EXPECT_EQ(platform_.AnsiToWide(code_page, "abc", out, 3), 0);  // too small
  ASSERT_EQ(platform_.AnsiToWide(code_page, "abc", out, 4), 4);
  EXPECT_EQ(std::u16string(out), u"abc");
  // A null text, a null buffer with a capacity above 0 and a negative capacity are each refused
  // with 0.
  EXPECT_EQ(platform_.AnsiToWide(code_page, nullptr, out, 8), 0);
  EXPECT_EQ(platform_.AnsiToWide(code_page, "abc", nullptr, 8), 0);
  EXPECT_EQ(platform_.AnsiToWide(code_page, "abc", out, -1), 0);
}

// The same failure covers two causes: the euro sign has no place in code page 437, and a lone C3
// is an unfinished UTF-8 sequence. An empty text is no failure and gives 0 bytes. The unknown page
// 54321 is reported even though its text is plain ASCII.
TEST_F(PlatformTest, CodePagesConvertOrRefuseWithoutGuessing) {
  struct Case {
    uint32_t from;
    uint32_t to;
    std::string text;
    int result;       // bytes written, or a kConvert* failure
    std::string out;
  } cases[] = {
      {65001, 1252, "\xC3\x9C-\xE2\x82\xAC", 3, "\xDC-\x80"},  // Ü-€
      {1252, 65001, "\xDC", 2, "\xC3\x9C"},
      {65001, 437, "\xC3\x9C", 1, "\x9A"},
      {866, 65001, "\x86", 2, "\xD0\x96"},  // Ж
      {65001, 437, "\xE2\x82\xAC", Platform::kConvertNoSuchCharacter, ""},
      {65001, 1252, "\xC3", Platform::kConvertNoSuchCharacter, ""},
      {65001, 1252, "", 0, ""},
      {65001, 54321, "a", Platform::kConvertUnknownCodePage, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    char out[16] = {};
    // The conversion goes by length, not by a terminator, and the result is the number of bytes to
    // compare.
    const int result = platform_.CodePageConvert(c.from, c.to, c.text.data(),
                                                 c.text.size(), out, sizeof out);
    EXPECT_EQ(result, c.result);
    if (result > 0) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(result)), c.out);
    }
  }
  char small[1];
  // The letter takes one byte in 1252 but two in UTF-8, so a buffer of one byte is too small.
  EXPECT_EQ(platform_.CodePageConvert(1252, 65001, "\xDC", 1, small, 1),
            Platform::kConvertNoRoom);
}

TEST_F(PlatformTest, AnsiUpperRaisesAsciiLetters) {
  // A writable array, because the text is changed in place. Digits, the underscore, the dot and
  // the capitals must come through unchanged.
  char text[] = "name_1.dbf ZZ az";
  platform_.AnsiUpper(text);
  EXPECT_STREQ(text, "NAME_1.DBF ZZ AZ");
  // A null text must be tolerated; the check is that the call returns.
  platform_.AnsiUpper(nullptr);
}

TEST_F(PlatformTest, EveryMessageLoadsUnderItsIdentifier) {
  struct Row {
    uint32_t id;
    const char* text;
  };
  // Each macro turns one entry of the message list into a row, so a message added there is tested
  // without a change here. The identifier is the code plus 400 in unsigned arithmetic, where a
  // negative code wraps to the right sum: -236 would give 164.
  const Row rows[] = {
#define XDB_ERROR(name, code, text) {uint32_t(code) + 400, text},
#define XDB_WARNING(name, row, text) {uint32_t(row) + 400, text},
#define XDB_HOST_MESSAGE(code, text) {uint32_t(code) + 400, text},
#include "runtime/messages.inc"
#undef XDB_ERROR
#undef XDB_WARNING
#undef XDB_HOST_MESSAGE
  };
  char16_t buffer[256];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const int length = platform_.MessageLoad(row.id, buffer, 256);
    // Compares UTF-16 units with bytes, so it holds for texts that take one byte for each unit.
    ASSERT_EQ(length, static_cast<int>(std::strlen(row.text)));
    EXPECT_EQ(buffer, testing::Utf16(row.text));
  }
}

TEST_F(PlatformTest, MessageLoadCutsToTheBufferAndFindsNoStrangers) {
  char16_t buffer[64];
  ASSERT_EQ(platform_.MessageLoad(164, buffer, 64), 40);
  EXPECT_EQ(std::u16string(buffer), u"xBase error: File open for reading only.");
  // Six units hold five characters and the terminator, so the text is cut and the result is the
  // length after the cut.
  ASSERT_EQ(platform_.MessageLoad(164, buffer, 6), 5);
  EXPECT_EQ(std::u16string(buffer), u"xBase");
  // One unit has room for the terminator alone: the result is 0, but the buffer is still made an
  // empty text.
  EXPECT_EQ(platform_.MessageLoad(164, buffer, 1), 0);
  EXPECT_EQ(buffer[0], 0);
  // A mark that must survive the next call, showing that capacity 0 writes nothing at all.
  buffer[0] = u'?';
  EXPECT_EQ(platform_.MessageLoad(164, buffer, 0), 0);
  EXPECT_EQ(buffer[0], u'?');
  EXPECT_EQ(platform_.MessageLoad(164, nullptr, 64), 0);
  // None of these identifiers has a string, so each gives 0, even those close to the base of 400.
  for (uint32_t stranger : {0u, 399u, 400u, 414u, 9999u}) {
    EXPECT_EQ(platform_.MessageLoad(stranger, buffer, 64), 0) << stranger;
  }
}

TEST_F(PlatformTest, OwnModulePathNamesThisProgram) {
  char path[1024];
  const uint32_t length = platform_.OwnModulePath(path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, std::strlen(path));
  // The name of the test executable is expected in its path, so renaming that program means
  // changing this text.
  EXPECT_NE(std::string(path).find("xdb_platform_test"), std::string::npos)
      << path;
  // A path that does not fit is not handed out cut short.
  EXPECT_EQ(platform_.OwnModulePath(path, length), 0u);
  // The length leaves out the terminator, so length + 1 is the smallest capacity that works.
  EXPECT_EQ(platform_.OwnModulePath(path, length + 1), length);
  EXPECT_EQ(platform_.OwnModulePath(nullptr, 1024), 0u);
}

TEST_F(PlatformTest, MissingLibrariesAndSymbolsAreNull) {
  // A path inside the fresh temporary directory, so no library of that name can be found by
  // chance.
  const std::string missing = dir_.Path("QELTRxx.dll");
  EXPECT_EQ(platform_.LibraryLoad(missing.c_str()), nullptr);
  EXPECT_EQ(platform_.LibraryLoad(nullptr), nullptr);
  EXPECT_EQ(platform_.LibraryLoad(""), nullptr);
  EXPECT_EQ(platform_.LibrarySymbol(nullptr, "GetResDllVersion"), nullptr);
  EXPECT_FALSE(platform_.LibraryFree(nullptr));
}

TEST_F(PlatformTest, ErrorModeHandsBackThePreviousOne) {
  // The first call changes the mode and returns the former one; the second puts that back and must
  // return the bits just set. The mask allows for other bits in the returned mode.
  const uint32_t original = platform_.SetErrorMode(0x8001);
  EXPECT_EQ(platform_.SetErrorMode(original) & 0x8001u, 0x8001u);
}

TEST_F(PlatformTest, TodayIsAPlausibleDateWithItsWeekday) {
  LocalDate date = {};
  ASSERT_TRUE(platform_.LocalToday(&date));
  EXPECT_GE(date.year, 2024);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
  EXPECT_GE(date.day, 1);
  EXPECT_LE(date.day, 31);
  // Sakamoto's rule for the weekday of a Gregorian date.
  static const int kMonthShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so that a leap day takes effect from March
  // on. For 1 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and the remainder by 7 is
  // 5, a Friday when Sunday is 0.
  const int y = date.year - (date.month < 3 ? 1 : 0);
  const int weekday =
      (y + y / 4 - y / 100 + y / 400 + kMonthShift[date.month - 1] + date.day) %
      7;
  EXPECT_EQ(date.weekday, weekday);
  // Without a place to store the date the call fails.
  EXPECT_FALSE(platform_.LocalToday(nullptr));
}

TEST_F(PlatformTest, HandleCountGrantsWhatIsAskedFor) {
  // The whole request must be granted, not a smaller number.
  EXPECT_EQ(platform_.HandleCount(2000), 2000u);
}

}  // namespace
}  // namespace xdb
