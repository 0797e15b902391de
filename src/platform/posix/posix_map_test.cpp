// The views of the POSIX stand-in against the system: a file system that
// fills while a mapped file grows gives failed calls, never a signal, and
// stores into a view are seen at once by another descriptor of the process
// and by a reader in another process.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_map.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace xdb {
namespace {

using testing::TempDir;

constexpr uint64_t kOn = uint64_t{1} << 30;
// The child could not mount a file system of its own.
constexpr int kNoMount = 77;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 29 + seed);
  return bytes;
}

bool WriteText(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return ok;
}

// A mount namespace of this process's own, as root or else as root of a
// user namespace of its own, with a small tmpfs mounted at dir.
bool MountSmallFileSystem(const std::string& dir, const char* size) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return false;
  }
  const std::string options = std::string("size=") + size;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

std::u16string Wide(const std::string& path) {
  return std::u16string(path.begin(), path.end());
}

// In a child with a 256 KiB tmpfs: a mapped file grows 32 KiB at a time,
// each new stretch written through its view, until the file system is
// full; then the growth, an append and a write past the end fail as calls
// while writes inside the file go on, and after close the file holds no
// blocks past its end. The exit status names the first step that went
// wrong.
int FillWhileMapped(const std::string& dir) {
  if (!MountSmallFileSystem(dir, "256k")) return kNoMount;
  Platform& platform = PlatformNative();
  MapBudgetSet(kOn);
  const std::u16string name = Wide(dir + "/full.dbt");
  std::vector<uint8_t> model = Pattern(64 * 1024, 1);
  FileHandle file = kInvalidFile;
  uint32_t done = 0;
  uint32_t at = 0;
  if (!platform.FileCreate(name.c_str(), &file) ||
      !platform.FileWrite(file, model.data(), uint32_t(model.size()), &done) ||
      !platform.FileClose(file) ||
      !platform.FileOpen(name.c_str(), false, false, &file)) {
    return 1;
  }
  uint8_t bytes[512];
  for (int i = 0; i < 40; ++i) {
    if (!platform.FileSeek(file, 1000, SeekFrom::kBegin, &at) ||
        !platform.FileRead(file, bytes, sizeof bytes, &done) ||
        std::memcmp(bytes, model.data() + 1000, sizeof bytes) != 0) {
      return 2;
    }
  }
  if (MapViewCount() != 1) return 2;
  for (int grown = 0;; ++grown) {
    if (grown > 16) return 3;  // a 256 KiB file system never filled
    const uint32_t end = uint32_t(model.size()) + 32 * 1024;
    if (!platform.FileSeek(file, int32_t(end), SeekFrom::kBegin, &at)) {
      return 4;
    }
    if (!platform.FileSetEnd(file)) break;
    const std::vector<uint8_t> stretch = Pattern(32 * 1024, uint32_t(grown));
    if (!platform.FileSeek(file, int32_t(model.size()), SeekFrom::kBegin,
                           &at) ||
        !platform.FileWrite(file, stretch.data(), uint32_t(stretch.size()),
                            &done)) {
      return 5;
    }
    model.insert(model.end(), stretch.begin(), stretch.end());
  }
  uint32_t end = 0;
  if (!platform.FileSeek(file, 0, SeekFrom::kEnd, &end) ||
      end != model.size() || MapViewCount() != 1) {
    return 6;
  }
  const std::vector<uint8_t> more = Pattern(64 * 1024, 9);
  if (!platform.FileSeek(file, int32_t(end), SeekFrom::kBegin, &at) ||
      platform.FileWrite(file, more.data(), uint32_t(more.size()), &done)) {
    return 7;  // the append should have failed
  }
  if (!platform.FileSeek(file, int32_t(end + 70000), SeekFrom::kBegin, &at) ||
      platform.FileWrite(file, more.data(), 10, &done)) {
    return 8;  // so should the write past the end
  }
  // Whatever the failed append left, the file is still readable and
  // writable inside; writes there go on through the view.
  if (!platform.FileSeek(file, 0, SeekFrom::kEnd, &end)) return 9;
  model.resize(end, 0);
  for (uint32_t place = 0; place + 4096 <= end; place += 40000) {
    if (!platform.FileSeek(file, int32_t(place), SeekFrom::kBegin, &at) ||
        !platform.FileWrite(file, more.data(), 4096, &done)) {
      return 10;
    }
    std::memcpy(model.data() + place, more.data(), 4096);
  }
  if (!platform.FileFlush(file) || !platform.FileClose(file)) return 11;
  // The blocks reserved ahead of the end were given back at close.
  struct stat info;
  if (stat((dir + "/full.dbt").c_str(), &info) != 0 ||
      uint64_t(info.st_blocks) * 512 > (model.size() + 4095) / 4096 * 4096) {
    return 13;
  }
  std::vector<uint8_t> on_disk(model.size() + 1);
  const int fd = open((dir + "/full.dbt").c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = pread(fd, on_disk.data(), on_disk.size(), 0);
  close(fd);
  on_disk.resize(got < 0 ? 0 : size_t(got));
  if (on_disk.size() != model.size() || on_disk != model) return 12;
  return 0;
}

TEST(PosixMapTest, AFullFileSystemFailsTheGrowthOfAMappedFileAsACall) {
  TempDir dir;
  const std::string mount_point = dir.Path("small");
  ASSERT_EQ(mkdir(mount_point.c_str(), 0700), 0);
  const pid_t child = fork();
  if (child == 0) _exit(FillWhileMapped(mount_point));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status))
      << "the child died of signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMount) {
    GTEST_SKIP() << "no tmpfs of the test's own: neither root nor a user "
                    "namespace may mount one here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

// A reader in another process: asked for a stretch through one pipe, it
// sends what its own descriptor reads there through another.
struct Reader {
  pid_t pid = -1;
  int ask = -1;
  int answer = -1;
};

Reader StartReader(const std::string& path) {
  int ask[2];
  int answer[2];
  if (pipe(ask) != 0 || pipe(answer) != 0) return Reader();
  Reader reader;
  reader.pid = fork();
  if (reader.pid == 0) {
    close(ask[1]);
    close(answer[0]);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint32_t request[2];
    std::vector<uint8_t> bytes;
    while (read(ask[0], request, sizeof request) == sizeof request) {
      bytes.assign(request[1], 0);
      const ssize_t got = pread(fd, bytes.data(), bytes.size(), request[0]);
      if (got != ssize_t(bytes.size()) ||
          write(answer[1], bytes.data(), bytes.size()) != got) {
        _exit(1);
      }
    }
    _exit(0);
  }
  close(ask[0]);
  close(answer[1]);
  reader.ask = ask[1];
  reader.answer = answer[0];
  return reader;
}

bool ReadAsked(const Reader& reader, uint32_t at, uint32_t count,
               std::vector<uint8_t>* bytes) {
  const uint32_t request[2] = {at, count};
  if (write(reader.ask, request, sizeof request) != sizeof request) {
    return false;
  }
  bytes->assign(count, 0);
  size_t have = 0;
  while (have < count) {
    const ssize_t got = read(reader.answer, bytes->data() + have, count - have);
    if (got <= 0) return false;
    have += size_t(got);
  }
  return true;
}

// Writes through the views of an exclusive handle, inside the file and
// appended, each seen at once, before any flush, by another descriptor of
// this process and by a reader in another process.
TEST(PosixMapTest, OtherReadersSeeEveryWriteAtOnce) {
  const uint64_t saved = MapBudgetSet(kOn);
  TempDir dir;
  const std::string path = dir.Path("seen.dbf");
  testing::WriteFileBytes(path, Pattern(200 * 1024, 3));
  Platform& platform = PlatformNative();
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform.FileOpen(dir.Name("seen.dbf").c_str(), false, false,
                                &file));
  // A few reads earn the file its view.
  for (int i = 0; i < 40; ++i) {
    uint8_t byte = 0;
    uint32_t done = 0;
    ASSERT_TRUE(platform.FileSeek(file, i, SeekFrom::kBegin, &done));
    ASSERT_TRUE(platform.FileRead(file, &byte, 1, &done));
  }
  const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  Reader reader = StartReader(path);
  ASSERT_GT(reader.pid, 0);
  uint32_t size = 200 * 1024;
  uint32_t seed = 5;
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(::testing::Message() << "write " << i);
    seed = seed * 1103515245u + 12345u;
    const bool append = i % 10 == 9;
    const uint32_t count = 1 + (seed >> 8) % 3000;
    const uint32_t at = append ? size : (seed >> 4) % (size - count);
    const std::vector<uint8_t> bytes = Pattern(count, seed);
    uint32_t done = 0;
    ASSERT_TRUE(platform.FileSeek(file, int32_t(at), SeekFrom::kBegin, &done));
    ASSERT_TRUE(platform.FileWrite(file, bytes.data(), count, &done));
    if (append) size += count;
    ASSERT_EQ(MapViewCount(), 1u);
    std::vector<uint8_t> seen(count);
    ASSERT_EQ(pread(other, seen.data(), count, at), ssize_t(count));
    ASSERT_EQ(seen, bytes) << "by another descriptor";
    ASSERT_TRUE(ReadAsked(reader, at, count, &seen));
    ASSERT_EQ(seen, bytes) << "by another process";
  }
  close(reader.ask);
  int status = 0;
  EXPECT_EQ(waitpid(reader.pid, &status, 0), reader.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(reader.answer);
  close(other);
  EXPECT_TRUE(platform.FileClose(file));
  MapBudgetSet(saved);
}

}  // namespace
}  // namespace xdb
