// The benchmark's rows: a deterministic generator that gives any row by its
// number, so that no workload keeps the data set in memory.
#ifndef XDB_BENCH_ROWS_H_
#define XDB_BENCH_ROWS_H_

#include <cstdint>
#include <string>

namespace xdb::bench {

constexpr uint32_t kNameLength = 8;
constexpr uint32_t kNameWidth = 20;

// One row as the host writes it and reads it back.
struct Row {
  char name[kNameLength + 1];
  int64_t cents;       // AMOUNT in whole cents
  char hired[9];       // HIRED as YYYYMMDD
  int32_t hired_day;   // HIRED as the host's day number
  bool active;
  std::string notes;   // empty for most rows
};

// Row i (0-based; record number i + 1) of the data set.
void RowAt(uint64_t i, Row* row);

// The name of row i alone.
void NameAt(uint64_t i, char name[kNameLength + 1]);

// The host's day number of a date: the astronomical Julian Day Number less
// one.
int32_t DayNumber(int32_t year, int32_t month, int32_t day);

// A small fast random source.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, bound).
  uint64_t Below(uint64_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

// What every engine must agree on: an order-independent sum of each row's
// digest, and the row count.
class Checksum {
 public:
  void Add(const char* name, int64_t cents, int32_t day, int active,
           const char* notes, size_t notes_length);
  uint64_t sum() const { return sum_; }
  uint64_t rows() const { return rows_; }
  bool operator==(const Checksum& other) const {
    return sum_ == other.sum_ && rows_ == other.rows_;
  }
  bool operator!=(const Checksum& other) const { return !(*this == other); }

 private:
  uint64_t sum_ = 0;
  uint64_t rows_ = 0;
};

}  // namespace xdb::bench

#endif  // XDB_BENCH_ROWS_H_
