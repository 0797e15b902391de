// The workloads that the benchmark runs on each engine, behind one
// interface, and what they share: the seeks' choice of names.
#ifndef XDB_BENCH_WORKLOADS_H_
#define XDB_BENCH_WORKLOADS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "bench/rows.h"

namespace xdb::bench {

// The seeks of W4.
constexpr uint64_t kSeekCount = 100000;

// The row whose name seek k of a table of rows rows looks for.
uint64_t SeekRow(uint64_t k, uint64_t rows);

// One engine's side. Each workload returns false with error() set when the
// engine fails or delivers something other than the data set.
class Side {
 public:
  virtual ~Side() = default;
  virtual const char* name() const = 0;

  // W1: creates the table with its NAME index, appends rows rows, closes.
  virtual bool BulkInsert(uint64_t rows) = 0;
  // W2: every record by number, every field with its notes.
  virtual bool FullScan(Checksum* sum) = 0;
  // W3: every record in NAME order; the order is checked.
  virtual bool OrderedScan(Checksum* sum) = 0;
  // W4: kSeekCount seeks of existing names, every matching record read.
  virtual bool PointSeeks(uint64_t rows, Checksum* sum) = 0;
  // W5: every tenth record deleted through its key.
  virtual bool DeleteTenth(uint64_t rows) = 0;
  // The file that holds the table's rows, and the one of its memos (empty
  // when the engine keeps them in the table file).
  virtual std::string TableFile() const = 0;
  virtual std::string MemoFile() const { return ""; }

  const std::string& error() const { return error_; }

 protected:
  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }

 private:
  std::string error_;
};

// Each engine's side, working in directory dir.
std::unique_ptr<Side> MakeXdbSide(const std::string& dir);
std::unique_ptr<Side> MakeSqliteSide(const std::string& dir);

// Checks that name does not sort before previous, and keeps it as previous.
bool InOrder(const char* name, std::string* previous);

}  // namespace xdb::bench

#endif  // XDB_BENCH_WORKLOADS_H_
