// What the machine itself takes for the same data: a warm read of a file's
// bytes, one random 512-byte read, and the process's peak memory.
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

// The process's peak resident memory in KiB, 0 where it is not known.
uint64_t PeakMemoryKib();

// Seconds of a monotonic clock.
double Now();

}  // namespace xdb::bench

#endif  // XDB_BENCH_MACHINE_H_
