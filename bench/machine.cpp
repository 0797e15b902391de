// The machine's own limits, measured with the C library's unbuffered
// streams, and the peak memory as the system reports it.
#include "bench/machine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bench/rows.h"

namespace xdb::bench {
namespace {

// Times reads of a file and finds the process's peak memory. WarmRead and RandomRead each open
// their own unbuffered stream, take Now around the reads and give -1 when the file cannot be
// opened or is too short. On Windows, Stop asks the system for its recorded peaks. Elsewhere the
// constructor starts a thread that folds MemoryNow samples into a shared State, and Stop ends and
// joins it before reading the result.
constexpr size_t kChunk = 1 << 20;
constexpr size_t kSmallRead = 512;
constexpr int kRandomReads = 20001;

}  // namespace

double Now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double WarmRead(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  // setvbuf has to come before any other operation on the stream; with no stream buffer, the chunk
  // size of the loop below governs the reads.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::vector<char> buffer(kChunk);
  double start = Now();
  uint64_t total = 0;
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    total += got;
  }
  double seconds = Now() - start;
  std::fclose(file);
  // An empty file, or one whose first read fails, leaves total at 0 and counts as a failure rather
  // than a very fast read.
  return total > 0 ? seconds : -1;
}

double RandomRead(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  if (size < static_cast<long>(kSmallRead)) {
    std::fclose(file);
    return -1;
  }
  Random random(512);
  char buffer[kSmallRead];
  std::vector<double> times;
  times.reserve(kRandomReads);
  for (int k = 0; k < kRandomReads; ++k) {
    long offset = static_cast<long>(random.Below(
        static_cast<uint64_t>(size) - kSmallRead));
    double start = Now();
    std::fseek(file, offset, SEEK_SET);
    size_t got = std::fread(buffer, 1, sizeof buffer, file);
    times.push_back(Now() - start);
    if (got != sizeof buffer) break;
  }
  std::fclose(file);
  // Puts only the middle element in its sorted place, which is cheaper than a full sort: of 20001
  // times, index 10000 is the exact median. A short read ends the loop after its time is stored,
  // so times is never empty here.
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

#ifdef _WIN32
struct MemoryPeak::State {};

MemoryPeak::MemoryPeak() : state_(nullptr) {}
MemoryPeak::~MemoryPeak() = default;

// The peak private bytes, and what the peak working set held beyond them.
Memory MemoryPeak::Stop() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  Memory memory;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    return memory;
  }
  memory.own_kib = counters.PeakPagefileUsage / 1024;
  // The comparison keeps the unsigned subtraction from wrapping. Peaks of 5000 KiB working set and
  // 3000 KiB private give 2000 here.
  memory.file_kib = counters.PeakWorkingSetSize > counters.PeakPagefileUsage
                        ? (counters.PeakWorkingSetSize -
                           counters.PeakPagefileUsage) / 1024
                        : 0;
  return memory;
}
#else
namespace {

// The KiB of a field of the status ("RssAnon:"), 0 when it is missing.
uint64_t StatusKib(const char* status, const char* field) {
  const char* at = std::strstr(status, field);
  // strtoull skips the blanks after the colon and stops at the unit behind the number.
  return at == nullptr ? 0 : std::strtoull(at + std::strlen(field), nullptr, 10);
}

// RssAnon, and RssFile with RssShmem (files of a tmpfs), from the status;
// read with one call, as it is read a thousand times a second.
Memory MemoryNow() {
  char status[4096];
  Memory memory;
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return memory;
  // Leaves one byte free for the terminator that strstr needs.
  const ssize_t got = read(fd, status, sizeof status - 1);
  close(fd);
  if (got <= 0) return memory;
  status[got] = 0;
  memory.own_kib = StatusKib(status, "RssAnon:");
  memory.file_kib =
      StatusKib(status, "RssFile:") + StatusKib(status, "RssShmem:");
  return memory;
}

}  // namespace

struct MemoryPeak::State {
  std::mutex lock;
  std::condition_variable stop;
  bool stopping = false;
  Memory peak;
  std::thread watcher;
};

MemoryPeak::MemoryPeak() : state_(new State) {
  State* state = state_;
  state->watcher = std::thread([state] {
    std::unique_lock<std::mutex> held(state->lock);
    // Sampling before the first wait gives even an immediate Stop one sample. The lock is released
    // only while waiting, and the two maxima may come from different moments.
    do {
      const Memory now = MemoryNow();
      state->peak.own_kib = std::max(state->peak.own_kib, now.own_kib);
      state->peak.file_kib = std::max(state->peak.file_kib, now.file_kib);
    } while (!state->stop.wait_for(held, std::chrono::milliseconds(1),
                                   [state] { return state->stopping; }));
  });
}

MemoryPeak::~MemoryPeak() {
  // A std::thread destroyed while joinable terminates the program, and the watcher uses State
  // until it is joined.
  Stop();
  delete state_;
}

Memory MemoryPeak::Stop() {
  // After the first call the thread is no longer joinable, so later calls, the destructor's
  // included, just return the same peak.
  if (state_->watcher.joinable()) {
    {
      // Must be released before join, because the watcher needs this lock to leave its wait.
      std::lock_guard<std::mutex> held(state_->lock);
      state_->stopping = true;
    }
    state_->stop.notify_all();
    state_->watcher.join();
  }
  return state_->peak;
}
#endif

}  // namespace xdb::bench
