// The benchmark: the host's workloads on xdb through its exports and the
// same workloads on SQLite, interleaved in one run, each configuration
// several times; medians, ratios, peak memory (the process's own and the
// file pages it maps), xdb with a small view budget beside xdb with mapping
// off, a Markdown table and closing lines for scripts.
//
//   xdb_bench [--sizes 100000,1000000] [--runs 5] [--dir DIR] [--results DIR]
//             [--label NAME]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/machine.h"
#include "bench/workloads.h"

namespace xdb::bench {
namespace {

constexpr const char* kWorkloads[] = {"W1", "W2", "W3", "W4", "W5"};
constexpr int kWorkloadCount = 5;
constexpr double kMiB = 1024.0;
// The view budgets of the budget runs: 8 MiB, and mapping off.
constexpr uint64_t kSmallBudget = 8 * 1024 * 1024;
constexpr uint64_t kBudgets[] = {kSmallBudget, 0};
// The workloads of the budget runs (W1, W3, W4), and the largest table they
// run at.
constexpr int kBudgetWorkloads[] = {0, 2, 3};
constexpr uint64_t kBudgetRowsMost = 1000000;

struct Options {
  std::vector<uint64_t> sizes{100000, 1000000};
  int runs = 5;
  std::string dir = "bench-work";
  std::string results = ".";
  std::string label = "native";
  std::string self;
  // Set for the child that measures one engine's peak memory.
  std::string peak_engine;
  uint64_t peak_rows = 0;
  // With --only, the child runs that workload alone (1 to 5) on the files
  // that an earlier run left: for profiling one workload.
  int only = 0;
  // Set for the child that times xdb's budget workloads under one budget.
  bool budget_child = false;
  uint64_t budget = 0;
  uint64_t budget_rows = 0;
  // With --write-csv, the rows of --rows rows are written as CSV instead,
  // with a header row, for the tool's import.
  std::string csv;
  uint64_t csv_rows = 0;
};

// Writes the data set as CSV: the tool's import reads it back.
int WriteCsv(const Options& options) {
  // Binary mode keeps the written line ends as they are on Windows.
  std::FILE* out = std::fopen(options.csv.c_str(), "wb");
  if (out == nullptr) return 1;
  std::fputs("NAME,AMOUNT,HIRED,ACTIVE,NOTES\r\n", out);
  Row row;
  for (uint64_t i = 0; i < options.csv_rows; ++i) {
    RowAt(i, &row);
    // Division rounds toward zero, so both parts carry the sign and small amounts lose it in the
    // whole part. The sign is therefore printed apart from two absolute values: -5 gives 0 and -5,
    // printed as -0.05, and -1234567 gives -12345.67. No field needs quoting, as the generator's
    // text holds letters and spaces only.
    long long whole = static_cast<long long>(row.cents / 100);
    long long cents = static_cast<long long>(row.cents % 100);
    const char* sign = row.cents < 0 ? "-" : "";
    std::fprintf(out, "%s,%s%lld.%02lld,%s,%s,%s\r\n", row.name, sign,
                 whole < 0 ? -whole : whole, cents < 0 ? -cents : cents,
                 row.hired, row.active ? "T" : "F", row.notes.c_str());
  }
  // Closing flushes the last buffered rows, so a failure there means an incomplete file and must
  // reach the exit code.
  return std::fclose(out) == 0 ? 0 : 1;
}

// Decided when the program is built; RunSize asks it before it adds the second engine.
bool HaveSqlite() {
#ifdef XDB_BENCH_SQLITE
  return true;
#else
  return false;
#endif
}

std::unique_ptr<Side> MakeSide(const std::string& engine, const std::string& dir) {
#ifdef XDB_BENCH_SQLITE
  if (engine == "sqlite") return MakeSqliteSide(dir);
#endif
  return MakeXdbSide(dir);
}

// Takes a copy, so sorting leaves the caller's times in run order. An even count averages the
// middle pair: 1, 2, 3, 4 gives 2.5. An empty list gives 0, which the report's callers treat as no
// result.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

// What the generator says a whole scan must deliver.
Checksum ExpectedTable(uint64_t rows) {
  // Built from the generator alone, without an engine, so that an error common to both engines
  // would still show. The rows are made one at a time and not kept.
  Checksum sum;
  Row row;
  for (uint64_t i = 0; i < rows; ++i) {
    RowAt(i, &row);
    sum.Add(row.name, row.cents, row.hired_day, row.active ? 1 : 0,
            row.notes.data(), row.notes.size());
  }
  return sum;
}

// Runs workload w of side once: its seconds, or a negative value after a
// failure (reported on standard error).
double RunWorkload(Side& side, int w, uint64_t rows, Checksum* sum) {
  double start = Now();
  bool ok = false;
  // The index is 0-based, so case 0 is W1. Only the scans and the seeks fill sum; it stays as it
  // was for the insert and the delete.
  switch (w) {
    case 0: ok = side.BulkInsert(rows); break;
    case 1: ok = side.FullScan(sum); break;
    case 2: ok = side.OrderedScan(sum); break;
    case 3: ok = side.PointSeeks(rows, sum); break;
    default: ok = side.DeleteTenth(rows); break;
  }
  // The clock stops before any error is printed, so that console output is not part of the time.
  double seconds = Now() - start;
  if (!ok) {
    std::fprintf(stderr, "xdb_bench: %s %s N=%llu: %s\n", side.name(),
                 kWorkloads[w], static_cast<unsigned long long>(rows),
                 side.error().c_str());
    return -1;
  }
  return seconds;
}

struct SizeResult {
  uint64_t rows = 0;
  std::map<std::string, std::vector<double>> times[kWorkloadCount];
  std::vector<double> warm_read;
  std::vector<double> random_read;
  // Each engine's peak memory in MiB, its own and mapped file pages;
  // negative when not known.
  std::map<std::string, std::pair<double, double>> peak_mib;
  // xdb's times of W1, W3, W4 under each view budget.
  std::map<uint64_t, std::vector<double>> budget_times[kWorkloadCount];
  // Falls to false on a failed workload or a checksum that differs, and ends up in the exit code.
  bool agreed = true;
};

std::string EngineDir(const Options& options, const std::string& engine,
                      uint64_t rows) {
  return options.dir + "/" + engine + "-" + std::to_string(rows);
}

// Runs this program again with arguments, its standard output into out;
// false when it failed.
bool RunChild(const Options& options, const std::string& arguments,
              const std::string& out) {
  std::string command = "\"" + options.self + "\" " + arguments +
                        " --dir \"" + options.dir + "\" > \"" + out + "\"";
#ifdef _WIN32
  // cmd.exe takes off the first and the last quote of a line that holds
  // more than two: one more pair keeps the program's own.
  command = "\"" + command + "\"";
#endif
  return std::system(command.c_str()) == 0;
}

// The peak memory of one engine running every workload once, measured in a
// child process of its own: its own and mapped file pages in MiB, negative
// when not known.
std::pair<double, double> MeasurePeak(const Options& options,
                                      const std::string& engine,
                                      uint64_t rows) {
  std::string out = EngineDir(options, engine, rows) + "/peak.txt";
  if (!RunChild(options, "--peak " + engine + " " + std::to_string(rows),
                out)) {
    return {-1, -1};
  }
  std::ifstream in(out);
  uint64_t own = 0;
  uint64_t file = 0;
  if (!(in >> own >> file) || own == 0) return {-1, -1};
  return {static_cast<double>(own) / kMiB, static_cast<double>(file) / kMiB};
}

int PeakChild(const Options& options) {
  std::string dir = EngineDir(options, options.peak_engine, options.peak_rows);
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  MemoryPeak peak;
  std::unique_ptr<Side> side = MakeSide(options.peak_engine, dir);
  for (int w = 0; w < kWorkloadCount; ++w) {
    if (options.only != 0 && w + 1 != options.only) continue;
    Checksum sum;
    if (RunWorkload(*side, w, options.peak_rows, &sum) < 0) return 1;
  }
  side.reset();
  const Memory memory = peak.Stop();
  std::printf("%llu %llu\n", static_cast<unsigned long long>(memory.own_kib),
              static_cast<unsigned long long>(memory.file_kib));
  return 0;
}

// Times xdb's W1, W3 and W4 under one view budget, in a child process of
// its own (the budget is read once per process): the seconds of each, or
// false after a failure.
bool MeasureBudget(const Options& options, uint64_t budget, uint64_t rows,
                   std::vector<double>* seconds) {
  std::string out = EngineDir(options, "xdb-budget", rows) + "/times.txt";
  std::error_code ignored;
  std::filesystem::create_directories(EngineDir(options, "xdb-budget", rows),
                                      ignored);
  if (!RunChild(options,
                "--budget " + std::to_string(budget) + " " +
                    std::to_string(rows),
                out)) {
    return false;
  }
  std::ifstream in(out);
  seconds->clear();
  double value = 0;
  while (in >> value) seconds->push_back(value);
  return seconds->size() == std::size(kBudgetWorkloads);
}

int BudgetChild(const Options& options) {
  const std::string budget = std::to_string(options.budget);
#ifdef _WIN32
  _putenv_s("XDB_MAP_BUDGET", budget.c_str());
#else
  setenv("XDB_MAP_BUDGET", budget.c_str(), 1);
#endif
  std::unique_ptr<Side> side =
      MakeXdbSide(EngineDir(options, "xdb-budget", options.budget_rows));
  // --only times that workload alone, on the files an earlier run left.
  std::vector<int> workloads(std::begin(kBudgetWorkloads),
                             std::end(kBudgetWorkloads));
  if (options.only >= 1 && options.only <= kWorkloadCount) {
    workloads.assign(1, options.only - 1);
  }
  for (int w : workloads) {
    Checksum sum;
    const double seconds = RunWorkload(*side, w, options.budget_rows, &sum);
    if (seconds < 0) return 1;
    std::printf("%.6f\n", seconds);
  }
  return 0;
}

// The files whose warm read W2 is set beside: the table's and the memos'.
double WarmReadOf(const Side& side) {
  double total = 0;
  for (const std::string& path : {side.TableFile(), side.MemoFile()}) {
    if (path.empty()) continue;
    WarmRead(path);  // brings the file into the page cache
    const double seconds = WarmRead(path);
    if (seconds < 0) return -1;
    total += seconds;
  }
  return total;
}

SizeResult RunSize(const Options& options, uint64_t rows) {
  SizeResult result;
  result.rows = rows;
  std::vector<std::string> engines{"xdb"};
  if (HaveSqlite()) engines.push_back("sqlite");
  std::map<std::string, std::unique_ptr<Side>> sides;
  for (const std::string& engine : engines) {
    std::string dir = EngineDir(options, engine, rows);
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    sides[engine] = MakeSide(engine, dir);
  }
  Checksum expected = ExpectedTable(rows);
  for (int run = 0; run < options.runs; ++run) {
    // Alternate which engine goes first, so that neither always finds the
    // machine as the other left it.
    std::vector<std::string> order = engines;
    if (run % 2 == 1) std::reverse(order.begin(), order.end());
    std::map<std::string, Checksum> seeks;
    for (int w = 0; w < kWorkloadCount; ++w) {
      for (const std::string& engine : order) {
        Checksum sum;
        double seconds = RunWorkload(*sides[engine], w, rows, &sum);
        if (seconds < 0) {
          result.agreed = false;
          continue;
        }
        result.times[w][engine].push_back(seconds);
        if ((w == 1 || w == 2) && sum != expected) {
          std::fprintf(stderr, "xdb_bench: %s %s N=%llu: checksum differs\n",
                       engine.c_str(), kWorkloads[w],
                       static_cast<unsigned long long>(rows));
          result.agreed = false;
        }
        if (w == 3) seeks[engine] = sum;
        std::fprintf(stderr, "N=%llu run %d %s %-6s %.3f s\n",
                     static_cast<unsigned long long>(rows), run + 1,
                     kWorkloads[w], engine.c_str(), seconds);
      }
      if (w == 0) {
        result.warm_read.push_back(WarmReadOf(*sides["xdb"]));
        result.random_read.push_back(RandomRead(sides["xdb"]->TableFile()));
      }
    }
    if (seeks.size() == 2 && seeks["xdb"] != seeks["sqlite"]) {
      std::fprintf(stderr, "xdb_bench: W4 N=%llu: the engines' seeks differ\n",
                   static_cast<unsigned long long>(rows));
      result.agreed = false;
    }
  }
  sides.clear();
  // xdb with a small view budget and with mapping off, taking turns.
  for (int run = 0; rows <= kBudgetRowsMost && run < options.runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      const uint64_t budget = kBudgets[(k + run) % 2];
      std::vector<double> seconds;
      if (!MeasureBudget(options, budget, rows, &seconds)) {
        std::fprintf(stderr, "xdb_bench: budget %llu N=%llu failed\n",
                     static_cast<unsigned long long>(budget),
                     static_cast<unsigned long long>(rows));
        result.agreed = false;
        continue;
      }
      for (size_t i = 0; i < seconds.size(); ++i) {
        const int w = kBudgetWorkloads[i];
        result.budget_times[w][budget].push_back(seconds[i]);
        std::fprintf(stderr, "N=%llu run %d %s budget %llu %.3f s\n",
                     static_cast<unsigned long long>(rows), run + 1,
                     kWorkloads[w], static_cast<unsigned long long>(budget),
                     seconds[i]);
      }
    }
  }
  for (const std::string& engine : engines) {
    result.peak_mib[engine] = MeasurePeak(options, engine, rows);
  }
  return result;
}

// The slowest run over the fastest: how noisy the runs were.
double Spread(const std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto [least, most] = std::minmax_element(values.begin(), values.end());
  return *least > 0 ? *most / *least : 0;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Markdown(const Options& options, const std::vector<SizeResult>& results) {
  std::ostringstream out;
  std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  out << "# xdb beside SQLite (" << options.label << ")\n\n"
      << date << "; " << std::thread::hardware_concurrency() << " cores; "
      << "medians of " << options.runs
      << " interleaved runs; ratio = xdb / SQLite (below 1: xdb is faster).\n\n"
      << "| workload | N | xdb s | SQLite s | ratio | xdb slowest / fastest run |\n"
      << "|---|---:|---:|---:|---:|---:|\n";
  const char* names[] = {"W1 bulk insert", "W2 full scan", "W3 ordered scan",
                         "W4 point seeks", "W5 delete"};
  for (const SizeResult& r : results) {
    for (int w = 0; w < kWorkloadCount; ++w) {
      double xdb = Median(r.times[w].count("xdb") ? r.times[w].at("xdb")
                                                  : std::vector<double>{});
      double sqlite = Median(r.times[w].count("sqlite")
                                 ? r.times[w].at("sqlite")
                                 : std::vector<double>{});
      out << "| " << names[w] << " | " << r.rows << " | "
          << Format("%.3f", xdb) << " | "
          << (sqlite > 0 ? Format("%.3f", sqlite) : "n/a") << " | "
          << (sqlite > 0 ? Format("%.2f", xdb / sqlite) : "n/a") << " | "
          << Format("%.2f", Spread(r.times[w].count("xdb")
                                       ? r.times[w].at("xdb")
                                       : std::vector<double>{}))
          << " |\n";
    }
  }
  out << "\n| N | warm read of .dbf and .dbt s | one random 512-byte read us | "
         "W2 / warm read | xdb own MiB | xdb file pages MiB | SQLite own MiB | "
         "SQLite file pages MiB |\n"
      << "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const SizeResult& r : results) {
    double warm = Median(r.warm_read);
    double scan = Median(r.times[1].count("xdb") ? r.times[1].at("xdb")
                                                 : std::vector<double>{});
    auto peak = [&r](const char* engine) {
      auto found = r.peak_mib.find(engine);
      return found == r.peak_mib.end() || found->second.first < 0
                 ? std::string("n/a | n/a")
                 : Format("%.1f", found->second.first) + " | " +
                       Format("%.1f", found->second.second);
    };
    out << "| " << r.rows << " | " << Format("%.4f", warm) << " | "
        << Format("%.1f", Median(r.random_read) * 1e6) << " | "
        << Format("%.1f", warm > 0 ? scan / warm : 0) << " | " << peak("xdb")
        << " | " << peak("sqlite") << " |\n";
  }
  bool budgets = false;
  for (const SizeResult& r : results) {
    for (int w : kBudgetWorkloads) {
      const auto& times = r.budget_times[w];
      if (!times.count(kSmallBudget) || !times.count(0)) continue;
      if (!budgets) {
        out << "\nxdb with a view budget of 8 MiB beside mapping off "
               "(XDB_MAP_BUDGET=0), taking turns; each run in a process of "
               "its own.\n\n"
            << "| workload | N | 8 MiB budget s | mapping off s | ratio | "
               "slowest / fastest run |\n"
            << "|---|---:|---:|---:|---:|---:|\n";
        budgets = true;
      }
      const double small = Median(times.at(kSmallBudget));
      const double off = Median(times.at(0));
      out << "| " << kWorkloads[w] << " | " << r.rows << " | "
          << Format("%.3f", small) << " | " << Format("%.3f", off) << " | "
          << Format("%.2f", off > 0 ? small / off : 0) << " | "
          << Format("%.2f", std::max(Spread(times.at(kSmallBudget)),
                                     Spread(times.at(0))))
          << " |\n";
    }
  }
  return out.str();
}

void ClosingLines(const std::vector<SizeResult>& results) {
  for (const SizeResult& r : results) {
    for (int w = 0; w < kWorkloadCount; ++w) {
      if (!r.times[w].count("xdb")) continue;
      double xdb = Median(r.times[w].at("xdb"));
      if (r.times[w].count("sqlite")) {
        double sqlite = Median(r.times[w].at("sqlite"));
        std::printf("ratio %s N=%llu xdb=%.3f sqlite=%.3f ratio=%.2f\n",
                    kWorkloads[w], static_cast<unsigned long long>(r.rows), xdb,
                    sqlite, xdb / sqlite);
      } else {
        std::printf("time %s N=%llu xdb=%.3f\n", kWorkloads[w],
                    static_cast<unsigned long long>(r.rows), xdb);
      }
    }
  }
  for (const SizeResult& r : results) {
    double warm = Median(r.warm_read);
    if (!r.times[1].count("xdb") || warm <= 0) continue;
    std::printf("ratio W2scan-vs-read N=%llu ratio=%.1f\n",
                static_cast<unsigned long long>(r.rows),
                Median(r.times[1].at("xdb")) / warm);
  }
  for (const SizeResult& r : results) {
    for (int w : kBudgetWorkloads) {
      const auto& times = r.budget_times[w];
      if (!times.count(kSmallBudget) || !times.count(0)) continue;
      const double small = Median(times.at(kSmallBudget));
      const double off = Median(times.at(0));
      std::printf("ratio %s-budget8M-vs-off N=%llu budget8M=%.3f off=%.3f "
                  "ratio=%.2f\n",
                  kWorkloads[w], static_cast<unsigned long long>(r.rows), small,
                  off, off > 0 ? small / off : 0);
    }
  }
  for (const SizeResult& r : results) {
    for (const char* engine : {"xdb", "sqlite"}) {
      auto found = r.peak_mib.find(engine);
      if (found == r.peak_mib.end() || found->second.first < 0) continue;
      std::printf("%s N=%llu anon_MiB=%.1f file_MiB=%.1f\n",
                  std::string(engine) == "xdb" ? "rss" : "rss-sqlite",
                  static_cast<unsigned long long>(r.rows), found->second.first,
                  found->second.second);
    }
  }
}

// Accepts commas and blanks alike as separators, so "1000 2000" and "1000,2000" both give two
// sizes. The defaults are cleared first, and the list must end up with at least one size.
bool ParseSizes(const std::string& text, std::vector<uint64_t>* sizes) {
  sizes->clear();
  std::string item;
  std::string list = text;
  std::replace(list.begin(), list.end(), ' ', ',');
  std::istringstream in(list);
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(item.c_str(), &end, 10);
    // Skips empty items, such as those between doubled separators, before the zero test below
    // would reject them.
    if (item.empty()) continue;
    // The whole item must be a number: "10k" stops at the k and is refused.
    if (*end != '\0' || value == 0) return false;
    sizes->push_back(value);
  }
  return !sizes->empty();
}

int Usage() {
  std::fprintf(stderr,
               "usage: xdb_bench [--sizes N,N...] [--runs R] [--dir DIR] "
               "[--results DIR] [--label NAME]\n");
  return 2;
}

int Main(int argc, char** argv) {
  Options options;
  options.self = argv[0];
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--sizes") {
      if (!value(&text) || !ParseSizes(text, &options.sizes)) return Usage();
    } else if (arg == "--runs") {
      if (!value(&text)) return Usage();
      options.runs = std::atoi(text.c_str());
      if (options.runs < 1) return Usage();
    } else if (arg == "--dir") {
      if (!value(&options.dir)) return Usage();
    } else if (arg == "--results") {
      if (!value(&options.results)) return Usage();
    } else if (arg == "--label") {
      if (!value(&options.label)) return Usage();
    } else if (arg == "--write-csv") {
      if (!value(&options.csv)) return Usage();
    } else if (arg == "--rows") {
      if (!value(&text)) return Usage();
      options.csv_rows = std::strtoull(text.c_str(), nullptr, 10);
    } else if (arg == "--only") {
      if (!value(&text)) return Usage();
      options.only = std::atoi(text.c_str());
    } else if (arg == "--budget" && i + 2 < argc) {
      options.budget_child = true;
      options.budget = std::strtoull(argv[++i], nullptr, 10);
      options.budget_rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--peak" && i + 2 < argc) {
      options.peak_engine = argv[++i];
      options.peak_rows = std::strtoull(argv[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }
  if (!options.peak_engine.empty()) return PeakChild(options);
  if (options.budget_child) return BudgetChild(options);
  if (!options.csv.empty()) return WriteCsv(options);

  std::vector<SizeResult> results;
  bool agreed = true;
  for (uint64_t rows : options.sizes) {
    results.push_back(RunSize(options, rows));
    agreed = agreed && results.back().agreed;
  }
  std::string table = Markdown(options, results);
  std::string sizes;
  for (uint64_t rows : options.sizes) {
    sizes += (sizes.empty() ? "" : "-") + std::to_string(rows);
  }
  std::string path = options.results + "/" + options.label + "-" + sizes + ".md";
  std::ofstream(path) << table;
  std::printf("%s\nwritten to %s\n\n", table.c_str(), path.c_str());
  ClosingLines(results);
  return agreed ? 0 : 1;
}

}  // namespace
}  // namespace xdb::bench

int main(int argc, char** argv) { return xdb::bench::Main(argc, argv); }
