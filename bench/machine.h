// What the machine itself takes for the same data: a warm read of a file's
// bytes, one random 512-byte read, and the process's peak memory, its own
// and the file pages it maps.
#ifndef XDB_BENCH_MACHINE_H_
#define XDB_BENCH_MACHINE_H_

#include <cstdint>
#include <string>

namespace xdb::bench {

// Seconds to read every byte of path (already in the page cache); negative
// when it cannot be read.
double WarmRead(const std::string& path);

// Seconds that one read of 512 bytes at a random place of path takes, the
// median of many.
double RandomRead(const std::string& path);

// The process's memory in KiB: its own (anonymous: heap, stacks, private
// pages; on Windows the private bytes) and the pages of files it has
// mapped (file-backed, shared memory included). 0 where not known.
struct Memory {
  uint64_t own_kib = 0;
  uint64_t file_kib = 0;
};

// Watches the process's memory from a thread of its own, sampling it every
// millisecond, until Stop hands back the highest of each figure. On Windows
// the system keeps the peaks itself and nothing is sampled.
class MemoryPeak {
 public:
  MemoryPeak();
  ~MemoryPeak();
  MemoryPeak(const MemoryPeak&) = delete;
  MemoryPeak& operator=(const MemoryPeak&) = delete;
  Memory Stop();

 private:
  struct State;
  State* state_;
};

// Seconds of a monotonic clock.
double Now();

}  // namespace xdb::bench

#endif  // XDB_BENCH_MACHINE_H_
