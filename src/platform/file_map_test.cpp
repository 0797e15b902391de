// Reads and writes through mapped views on both targets: the same bytes,
// short reads and ends as plain calls give, across writes, growth,
// truncation and flushes, with mapping on, off and within a budget of a few
// views; files that other handles may change never mapped; budgets kept.
#include "platform/file_map.h"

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

// The budget of a build that maps, whatever the environment says.
constexpr uint64_t kOn = sizeof(void*) >= 8 ? uint64_t{1} << 30
                                            : uint64_t{256} << 20;
constexpr uint64_t kFewViews = 4 * kMapAlign;

class FileMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MapViewCount(), 0u);
    saved_ = MapBudgetSet(kOn);
  }
  void TearDown() override { MapBudgetSet(saved_); }

  // Reads count bytes at position and checks them against the model.
  void ReadAndCheck(FileHandle file, const std::vector<uint8_t>& model,
                    uint32_t position, uint32_t count) {
    SeekTo(file, position);
    std::vector<uint8_t> bytes(count, 0xEE);
    uint32_t done = 0;
    ASSERT_TRUE(platform_.FileRead(file, bytes.data(), count, &done));
    const size_t have = position < model.size() ? model.size() - position : 0;
    ASSERT_EQ(done, std::min<size_t>(count, have)) << "at " << position;
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + done,
                           model.begin() + std::min<size_t>(position,
                                                            model.size())))
        << "at " << position;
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

  void EndAt(FileHandle file, std::vector<uint8_t>* model, uint32_t end) {
    SeekTo(file, end);
    ASSERT_TRUE(platform_.FileSetEnd(file));
    model->resize(end);
  }

  Platform& platform_ = PlatformNative();
  TempDir dir_;
  uint64_t saved_ = 0;
};

class FileMapModelTest : public FileMapTest,
                         public ::testing::WithParamInterface<uint64_t> {};

// Random reads, writes (inside, across and past the end), growth, cuts and
// flushes, mostly about a spot that moves now and then so that regions earn
// views and give them up: every read gives what the model holds, the end is
// where the model's is, the budget is never passed, and the file holds the
// model's bytes at the end, read again through a read-only handle.
TEST_P(FileMapModelTest, TransfersAgreeWithAModelOfTheFile) {
  const uint64_t budget = GetParam();
  MapBudgetSet(budget);
  const uint64_t made_before = MapViewsMade();
  std::vector<uint8_t> model = Pattern(300 * 1024, 7);
  WriteFileBytes(dir_.Path("m.mdx"), model);
  const std::u16string name = dir_.Name("m.mdx");
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, false, &file));
  uint32_t seed = 2024;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  uint32_t spot = 0;
  uint32_t most_views = 0;
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    const uint32_t size = uint32_t(model.size());
    if (step % 150 == 0) spot = next(size + 1);
    uint32_t at = next(4) == 0 ? next(size + 8192)
                               : spot + next(32768) - std::min(spot, 16384u);
    const uint32_t count = 1 + next(next(8) == 0 ? 70000 : 2048);
    switch (next(20)) {
      case 0:  // growth past the end, which reads as zeros
        ASSERT_NO_FATAL_FAILURE(
            EndAt(file, &model, size + 1 + next(200 * 1024)));
        break;
      case 1:  // a cut, when the file has grown large, else growth
        ASSERT_NO_FATAL_FAILURE(EndAt(
            file, &model,
            size > 1024 * 1024 ? next(size + 1) : size + next(4096)));
        break;
      case 2:
        if (next(5) == 0) {
          ASSERT_TRUE(platform_.FileFlush(file));
        }
        break;
      case 3: case 4: case 5: case 6: case 7: case 8: {
        std::vector<uint8_t> bytes = Pattern(count, uint32_t(step));
        if (at > size + 4096) at = size + next(4096);  // a hole of zeros
        ASSERT_NO_FATAL_FAILURE(WriteAt(file, &model, at, bytes));
        break;
      }
      default:
        ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, at, count));
        break;
    }
    uint32_t end = 0;
    ASSERT_TRUE(platform_.FileSeek(file, 0, SeekFrom::kEnd, &end));
    ASSERT_EQ(end, model.size());
    ASSERT_LE(MapBytesMapped(), budget);
    most_views = std::max(most_views, MapViewCount());
  }
  EXPECT_TRUE(platform_.FileClose(file));
  EXPECT_EQ(MapViewCount(), 0u);
  EXPECT_EQ(MapBytesMapped(), 0u);
  ASSERT_EQ(ReadFileBytes(dir_.Path("m.mdx")), model);
  const uint64_t made = MapViewsMade() - made_before;
  if (budget == 0) {
    EXPECT_EQ(made, 0u);
  } else {
    EXPECT_GT(most_views, 0u);
  }
  if (budget == kFewViews) {
    EXPECT_GT(made, most_views) << "views came and went";
  }

  // Through a read-only handle, which maps read-only and refuses writes.
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), true, false, &file));
  for (int i = 0; i < 400; ++i) {
    const uint32_t at = next(uint32_t(model.size()) + 100);
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, at, 1 + next(3000)));
  }
  uint32_t done = 0;
  SeekTo(file, 0);
  EXPECT_FALSE(platform_.FileWrite(file, "x", 1, &done));
  EXPECT_TRUE(platform_.FileClose(file));
  EXPECT_EQ(ReadFileBytes(dir_.Path("m.mdx")), model);
}

std::string BudgetName(const ::testing::TestParamInfo<uint64_t>& info) {
  return info.param == 0 ? "Off" : info.param == kOn ? "On" : "FewViews";
}

INSTANTIATE_TEST_SUITE_P(Budgets, FileMapModelTest,
                         ::testing::Values(kOn, uint64_t{0}, kFewViews),
                         BudgetName);

// Files that other handles may change are read and written through the
// system only.
TEST_F(FileMapTest, SharedOpensAndCreatesNeverMap) {
  std::vector<uint8_t> model = Pattern(2 * kMapAlign, 2);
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
    } else {
      ASSERT_TRUE(platform_.FileOpen(name.c_str(), how == 1, true, &file));
    }
    for (uint32_t at = 0; at < model.size(); at += 512) {
      ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, at, 512));
      if (how != 1) {
        ASSERT_NO_FATAL_FAILURE(WriteAt(file, &model, at, Pattern(16, at)));
      }
      ASSERT_EQ(MapViewCount(), 0u);
    }
    EXPECT_TRUE(platform_.FileClose(file));
  }
}

// Reads that jump about a file far larger than a small budget make views
// only now and then: views that give way unused make the next ones wait.
TEST_F(FileMapTest, ReadsThatJumpAboutSeldomMap) {
  MapBudgetSet(kFewViews);
  const std::vector<uint8_t> model = Pattern(64 * kMapAlign, 3);
  WriteFileBytes(dir_.Path("r.dbf"), model);
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(dir_.Name("r.dbf").c_str(), true, false,
                                 &file));
  uint32_t seed = 99;
  const uint64_t made_before = MapViewsMade();
  constexpr int kReads = 20000;
  for (int i = 0; i < kReads; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t at = (seed >> 8) % (uint32_t(model.size()) - 512);
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, at, 512));
  }
  EXPECT_LT(MapViewsMade() - made_before, uint64_t{kReads / 50});
  // A walk forward still earns views at once.
  const uint64_t made_walking = MapViewsMade();
  for (uint32_t at = 0; at < 8 * kMapAlign; at += 512) {
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(file, model, at, 512));
  }
  EXPECT_GT(MapViewsMade(), made_walking);
  EXPECT_TRUE(platform_.FileClose(file));
}

// A file whose reads jump about makes its own regions wait for views, not
// those of the other files: reads of another file that keep to two of its
// regions earn their views after a few misses all the same.
TEST_F(FileMapTest, AFileThatJumpsAboutDelaysOnlyItsOwnViews) {
  MapBudgetSet(kFewViews);
  const std::vector<uint8_t> far = Pattern(64 * kMapAlign, 4);
  const std::vector<uint8_t> near = Pattern(16 * kMapAlign, 5);
  WriteFileBytes(dir_.Path("far.dbf"), far);
  WriteFileBytes(dir_.Path("near.mdx"), near);
  FileHandle jumping = kInvalidFile;
  FileHandle keeping = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(dir_.Name("far.dbf").c_str(), true, false,
                                 &jumping));
  ASSERT_TRUE(platform_.FileOpen(dir_.Name("near.mdx").c_str(), true, false,
                                 &keeping));
  uint32_t seed = 7;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int i = 0; i < 20000; ++i) {
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(
        jumping, far, next(uint32_t(far.size()) - 512), 512));
  }
  // Never twice in a row in one region, and the jumping goes on between.
  const uint64_t made = MapViewsMade();
  for (uint32_t i = 0; i < 200; ++i) {
    const uint32_t region = i % 2 == 0 ? 3 : 8;
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(
        keeping, near, region * uint32_t(kMapAlign) + next(kMapAlign - 512),
        512));
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(
        jumping, far, next(uint32_t(far.size()) - 512), 512));
  }
  EXPECT_GE(MapViewsMade() - made, 2u);
  EXPECT_TRUE(platform_.FileClose(jumping));
  EXPECT_TRUE(platform_.FileClose(keeping));
}

// More files than the budget holds, walked at once and written to: the
// budget is kept, every read gives the file's bytes, and small files map
// whole.
TEST_F(FileMapTest, ViewsStayWithinTheBudgetOverManyFiles) {
  MapBudgetSet(kFewViews);
  constexpr uint32_t kFiles = 6;
  std::vector<std::vector<uint8_t>> models;
  std::vector<FileHandle> files(kFiles, kInvalidFile);
  for (uint32_t f = 0; f < kFiles; ++f) {
    const std::string file_name = "m" + std::to_string(f) + ".dbt";
    models.push_back(Pattern(f == 0 ? 10000 : 3 * kMapAlign + 3000 * f, f));
    WriteFileBytes(dir_.Path(file_name), models[f]);
    ASSERT_TRUE(platform_.FileOpen(dir_.Name(file_name).c_str(), false, false,
                                   &files[f]));
  }
  // The small file first: mapped whole after a few reads.
  for (int i = 0; i < 40; ++i) {
    ASSERT_NO_FATAL_FAILURE(ReadAndCheck(files[0], models[0], 9000, 1000));
  }
  EXPECT_EQ(MapViewCount(), 1u);
  for (uint32_t at = 0; at + 512 < 3 * kMapAlign; at += 512) {
    for (uint32_t f = 0; f < kFiles; ++f) {
      SCOPED_TRACE(::testing::Message() << "file " << f << " at " << at);
      ASSERT_NO_FATAL_FAILURE(ReadAndCheck(files[f], models[f], at, 512));
      if (at % 4096 == 0) {
        ASSERT_NO_FATAL_FAILURE(
            WriteAt(files[f], &models[f], at + 600, Pattern(100, at)));
      }
      ASSERT_LE(MapBytesMapped(), kFewViews);
    }
  }
  EXPECT_GT(MapViewCount(), 1u);
  for (uint32_t f = 0; f < kFiles; ++f) {
    EXPECT_TRUE(platform_.FileClose(files[f]));
    EXPECT_EQ(ReadFileBytes(dir_.Path("m" + std::to_string(f) + ".dbt")),
              models[f]);
  }
  EXPECT_EQ(MapViewCount(), 0u);
}

}  // namespace
}  // namespace xdb
