// Forward reads through mapped windows on both targets: the same bytes,
// short reads and ends as reads from the system, with writes, growth and
// shrinking in between; shared files never mapped; views bounded.
#include "platform/read_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace xdb {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = uint8_t(i * 131 + (i >> 9) + seed);
  }
  return bytes;
}

class ReadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WindowsMapped(), 0u); }

  // Reads count bytes from where the file is and checks them against the
  // model at position, which moves on by what was read.
  void ReadAndCheck(FileHandle file, const std::vector<uint8_t>& model,
                    uint32_t* position, uint32_t count, uint32_t* done) {
    std::vector<uint8_t> bytes(count, 0xEE);
    ASSERT_TRUE(platform_.FileRead(file, bytes.data(), count, done));
    const size_t have = *position < model.size() ? model.size() - *position : 0;
    ASSERT_EQ(*done, std::min<size_t>(count, have)) << "at " << *position;
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + *done,
                           model.begin() + *position))
        << "at " << *position;
    *position += *done;
  }

  void SeekTo(FileHandle file, uint32_t position) {
    uint32_t at = 0;
    ASSERT_TRUE(
        platform_.FileSeek(file, int32_t(position), SeekFrom::kBegin, &at));
    ASSERT_EQ(at, position);
  }

  void WriteAt(FileHandle file, std::vector<uint8_t>* model, uint32_t at,
               const std::vector<uint8_t>& bytes) {
    SeekTo(file, at);
    uint32_t done = 0;
    ASSERT_TRUE(platform_.FileWrite(file, bytes.data(), uint32_t(bytes.size()),
                                    &done));
    ASSERT_EQ(done, bytes.size());
    if (model->size() < at + bytes.size()) model->resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), model->begin() + at);
  }

  Platform& platform_ = PlatformNative();
  TempDir dir_;
};

// A walk over a file of several windows, with writes just ahead of the
// reads and past the end between them, then the end set back inside a
// mapped stretch: every read gives what the file holds, the last ones short.
TEST_F(ReadWindowTest, ForwardReadsGiveTheFileBytesAcrossWritesAndEnds) {
  std::vector<uint8_t> model = Pattern(3 * kWindowBytes + 777, 1);
  WriteFileBytes(dir_.Path("w.dbf"), model);
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(dir_.Name("w.dbf").c_str(), false, false,
                                 &file));
  uint32_t position = 0;
  uint32_t done = 0;
  uint32_t most_mapped = 0;
  for (int step = 0;; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    if (step % 97 == 50) {
      WriteAt(file, &model, position + 700, Pattern(40, step));
      SeekTo(file, position);
    }
    if (step % 211 == 100) {
      WriteAt(file, &model, uint32_t(model.size()), Pattern(300, step));
      SeekTo(file, position);
    }
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 500, &done));
    most_mapped = std::max(most_mapped, WindowsMapped());
    if (done < 500) break;
  }
  EXPECT_EQ(position, model.size());
  EXPECT_EQ(most_mapped, 1u);
  ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 500, &done));
  EXPECT_EQ(done, 0u);

  // Into a mapped stretch again, then the end set inside it.
  const uint32_t end = kWindowBytes + 5000;
  position = end - 4000;
  SeekTo(file, position);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 500, &done));
  }
  ASSERT_EQ(WindowsMapped(), 1u);
  SeekTo(file, end);
  ASSERT_TRUE(platform_.FileSetEnd(file));
  model.resize(end);
  position = end - 200;
  SeekTo(file, position);
  ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 500, &done));
  EXPECT_EQ(done, 200u);
  // A new walk maps no further than the new end.
  position = 0;
  SeekTo(file, 0);
  do {
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 4096, &done));
  } while (done == 4096);
  EXPECT_EQ(position, end);
  EXPECT_TRUE(platform_.FileClose(file));
  EXPECT_EQ(WindowsMapped(), 0u);
  EXPECT_EQ(ReadFileBytes(dir_.Path("w.dbf")), model);
}

// A read of nothing where a view would begin, at the end just set, leaves
// the file free to map once it has grown.
TEST_F(ReadWindowTest, AReadOfNothingAtTheEndKeepsTheFileMappable) {
  std::vector<uint8_t> model = Pattern(2 * kWindowAlign + 4096, 4);
  WriteFileBytes(dir_.Path("z.dbf"), model);
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(dir_.Name("z.dbf").c_str(), false, false,
                                 &file));
  uint32_t position = 2 * kWindowAlign - 6 * 4096;
  uint32_t done = 0;
  SeekTo(file, position);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 4096, &done));
  }
  ASSERT_EQ(WindowsMapped(), 1u);
  ASSERT_TRUE(platform_.FileSetEnd(file));
  model.resize(2 * kWindowAlign);
  position = 2 * kWindowAlign;
  ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 0, &done));
  WriteAt(file, &model, position, Pattern(kWindowAlign, 5));
  position = 2 * kWindowAlign;
  SeekTo(file, position);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 4096, &done));
  }
  EXPECT_EQ(WindowsMapped(), 1u);
  EXPECT_TRUE(platform_.FileClose(file));
}

// Files that other handles may change are read from the system only.
TEST_F(ReadWindowTest, SharedOpensAndCreatesNeverMap) {
  const std::vector<uint8_t> model = Pattern(2 * kWindowBytes, 2);
  const std::u16string name = dir_.Name("s.dbf");
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    WriteFileBytes(dir_.Path("s.dbf"), model);
    FileHandle file = kInvalidFile;
    if (how == 2) {
      ASSERT_TRUE(platform_.FileCreate(name.c_str(), &file));
      uint32_t done = 0;
      ASSERT_TRUE(platform_.FileWrite(file, model.data(),
                                      uint32_t(model.size()), &done));
      SeekTo(file, 0);
    } else {
      ASSERT_TRUE(platform_.FileOpen(name.c_str(), how == 1, true, &file));
    }
    uint32_t position = 0;
    uint32_t done = 0;
    do {
      ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 512, &done));
      ASSERT_EQ(WindowsMapped(), 0u);
    } while (done == 512);
    EXPECT_TRUE(platform_.FileClose(file));
  }
}

// Reads that jump about map nothing, and a window is given up once the
// reads stop moving forward.
TEST_F(ReadWindowTest, ReadsThatJumpAboutKeepToTheSystem) {
  const std::vector<uint8_t> model = Pattern(4 * kWindowBytes, 3);
  WriteFileBytes(dir_.Path("r.dbf"), model);
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(dir_.Name("r.dbf").c_str(), true, false,
                                 &file));
  uint32_t seed = 99;
  auto jump = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % (uint32_t(model.size()) - 512);
  };
  uint32_t done = 0;
  for (int i = 0; i < 200; ++i) {
    uint32_t position = jump();
    SeekTo(file, position);
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 512, &done));
    ASSERT_EQ(WindowsMapped(), 0u) << "read " << i;
  }
  uint32_t position = 0;
  SeekTo(file, 0);
  for (int i = 0; i < 10; ++i) {
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 512, &done));
  }
  ASSERT_EQ(WindowsMapped(), 1u);
  for (int i = 0; i < 10; ++i) {
    position = jump();
    SeekTo(file, position);
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, &position, 512, &done));
  }
  EXPECT_EQ(WindowsMapped(), 0u);
  EXPECT_TRUE(platform_.FileClose(file));
}

// More files walked at once than there are views: each view made takes
// back the oldest, and every read still gives the file's bytes.
TEST_F(ReadWindowTest, ViewsStayBoundedOverManyFiles) {
  constexpr uint32_t kFiles = kWindowCount + 2;
  std::vector<std::vector<uint8_t>> models;
  std::vector<FileHandle> files(kFiles, kInvalidFile);
  std::vector<uint32_t> positions(kFiles, 0);
  for (uint32_t f = 0; f < kFiles; ++f) {
    const std::string file_name = "m" + std::to_string(f) + ".dbt";
    models.push_back(Pattern(kWindowBytes + 3000 * f, f));
    WriteFileBytes(dir_.Path(file_name), models[f]);
    ASSERT_TRUE(platform_.FileOpen(dir_.Name(file_name).c_str(), false, false,
                                   &files[f]));
  }
  uint32_t done = 0;
  uint32_t most_mapped = 0;
  for (int round = 0; round < 700; ++round) {
    for (uint32_t f = 0; f < kFiles; ++f) {
      SCOPED_TRACE(::testing::Message() << "file " << f << " round " << round);
      ASSERT_NO_FATAL_FAILURE(
          ReadAndCheck(files[f], models[f], &positions[f], 512, &done));
      ASSERT_LE(WindowsMapped(), kWindowCount);
      most_mapped = std::max(most_mapped, WindowsMapped());
    }
  }
  EXPECT_EQ(most_mapped, kWindowCount);
  for (FileHandle file : files) EXPECT_TRUE(platform_.FileClose(file));
  EXPECT_EQ(WindowsMapped(), 0u);
}

}  // namespace
}  // namespace xdb
