// The machine's own limits, measured with the C library's unbuffered
// streams, and the peak memory as the system reports it.
#include "bench/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

#include "bench/rows.h"

namespace xdb::bench {
namespace {

// Times sequential and scattered reads of one file and reports the process's peak memory. Both
// readers take their times from the steady clock, so a change of the wall clock cannot bend them,
// and both turn stream buffering off, so that the C library does no reading ahead of its own. A
// file that cannot be opened gives -1, and unknown memory gives 0.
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
  // An empty file counts as a failure too, since there was nothing to time.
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
    // The seek is timed together with the read, as one access.
    double start = Now();
    std::fseek(file, offset, SEEK_SET);
    size_t got = std::fread(buffer, 1, sizeof buffer, file);
    times.push_back(Now() - start);
    // The time is stored before this test, so the list holds at least one entry when the median is
    // taken.
    if (got != sizeof buffer) break;
  }
  std::fclose(file);
  // Only the middle element has to be in its place: index 10000 of the full 20001 times.
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

#ifdef _WIN32
uint64_t PeakMemoryKib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    return 0;
  }
  return counters.PeakWorkingSetSize / 1024;
}
#else
uint64_t PeakMemoryKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      // Skips the six characters of the label; the extraction then passes over blanks and stops
      // before the unit.
      std::istringstream fields(line.substr(6));
      uint64_t kib = 0;
      fields >> kib;
      return kib;
    }
  }
  return 0;
}
#endif

}  // namespace xdb::bench
