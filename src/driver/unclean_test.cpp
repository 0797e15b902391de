// Unclean ends: a host (a child program, tests/host/unclean_host.cpp) that
// dies without closing its table, then later runs through the exports. The
// index file it leaves marked is rebuilt at the next open, so that no key
// ever names a record whose key it is not, and the records of every closed
// run are found through every tag.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "driver/write_fixture_test.h"
#include "index/check.h"
#include "index/index.h"
#include "index/index_format.h"
#include "platform/child_process.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/file_fixture.h"
#include "tests/support/index_write_fixture.h"
#include "xdb/xdb.h"

namespace xdb::testing {
namespace {

constexpr int32_t kKeyLength = 10;

class UncleanTest : public WriteTest {
 protected:
  // Runs the host on the test directory; its exit status.
  int Host(const std::vector<std::string>& args) {
    std::vector<std::string> all = {dir_.Path("")};
    all.insert(all.end(), args.begin(), args.end());
    return ChildRun(XDB_UNCLEAN_HOST, all);
  }
  uint8_t OpenMark() {
    std::vector<uint8_t> bytes = ReadFileBytes(Path("t.mdx"));
    return bytes.size() > kMdxHeaderOpenMark ? bytes[kMdxHeaderOpenMark] : 0xFF;
  }

  // Opens t through the exports (which mends a marked index file) and
  // checks it: the index passes its structural check, and in each tag
  // every record that is not deleted has exactly one entry, with its
  // current key, and every entry names a record of the table with that
  // record's key (a deleted record may keep its entry in the tag it was
  // not deleted through). The status of the open.
  StatusCode ExpectInStep() {
    int32_t table = -1, memo = -1, index = -1, tag = -1;
    const std::string table_path = Path("t.dbf");
    const std::string memo_path = Path("t.dbt");
    StatusCode opened = XDBOpenForWriteAndRead(table_path.c_str(), memo_path.c_str(),
                                               nullptr, nullptr, &table, &memo,
                                               &index, &tag, -1, 0);
    EXPECT_TRUE(opened == kOk || opened == kFileLengthIncorrect) << opened;
    if (opened < 0) return opened;
    EXPECT_EQ(CheckProblems(index), std::vector<std::string>{});
    uint32_t count = 0;
    EXPECT_EQ(DbfRecordCount(table, &count), kOk);
    for (const char* name : {"BYNAME", "BYCITY"}) {
      SCOPED_TRACE(name);
      int32_t handle = -1;
      EXPECT_EQ(MdxTagOpenByName(&handle, index, name), kOk);
      std::map<uint32_t, std::vector<std::string>> entries;
      uint8_t key[kMdxKeyBufferSize] = {};
      uint32_t record = 0;
      for (StatusCode s = MdxKeyFirst(handle, key, &record); s == kOk;
           s = MdxKeyNext(handle, key, &record)) {
        entries[record].emplace_back(reinterpret_cast<char*>(key), kKeyLength);
      }
      for (const auto& [r, keys] : entries) {
        EXPECT_TRUE(r >= 1 && r <= count) << "an entry names record " << r;
      }
      for (uint32_t r = 1; r <= count; ++r) {
        StatusCode read = DbfRecordRead(table, static_cast<int32_t>(r));
        EXPECT_GE(read, 0);
        const bool deleted = read == kRecordDeleted;
        uint8_t* made = nullptr;
        EXPECT_GE(MdxKeyMake(table, handle, &made), 0);
        if (made == nullptr) continue;
        const std::string own(reinterpret_cast<char*>(made), kKeyLength);
        SysFree(made);
        const std::vector<std::string>& keys = entries[r];
        if (!deleted) {
          EXPECT_EQ(keys.size(), 1u) << "record " << r;
        }
        for (const std::string& k : keys) {
          EXPECT_EQ(k, own) << "record " << r << " is named by another key";
        }
      }
      EXPECT_EQ(MdxTagClose(handle), kOk);
    }
    EXPECT_EQ(XDBCloseDataFile(&table, &index, &memo, &tag, 0), kOk);
    return opened;
  }
};

// 300 rows with two tags, closed; 10 more and a death without a close; 30
// more, closed. Before the index was marked, the third run handed out again
// the pages the second had taken past the header's next block, and BYCITY
// came to hold keys of other records.
TEST_F(UncleanTest, AHostThatDiesLeavesAMarkTheNextOpenMends) {
  ASSERT_EQ(Host({"create", "300"}), 0);
  EXPECT_EQ(OpenMark(), kMdxOpenMarkClear);
  ASSERT_EQ(Host({"append", "301", "10", "exit"}), 0);
  EXPECT_EQ(OpenMark(), kMdxOpenMarkSet);
  ASSERT_EQ(Host({"append", "311", "30", "close"}), 0);
  EXPECT_EQ(OpenMark(), kMdxOpenMarkClear);
  EXPECT_EQ(ExpectInStep(), kOk);
  // Every row of the closed runs is in the table and, by the check above,
  // found through both tags.
  int32_t table = -1;
  ASSERT_GE(DbfOpen(&table, dir_.Name("t.dbf").c_str(), 2, nullptr), 0);
  uint32_t count = 0;
  EXPECT_EQ(DbfRecordCount(table, &count), kOk);
  EXPECT_GE(count, 330u);
  EXPECT_EQ(DbfClose(table), kOk);

  // A marked file found by the exports themselves: rebuilt, 207.
  ASSERT_EQ(Host({"append", "341", "5", "exit"}), 0);
  EXPECT_EQ(ExpectInStep(), kFileLengthIncorrect);
  EXPECT_EQ(OpenMark(), kMdxOpenMarkClear);
  EXPECT_EQ(ExpectInStep(), kOk);
}

// A rebuild that fails (each platform call of the open failed in turn)
// returns its status with the table open and closable, and leaves the file
// marked: the next open rebuilds it. Once the rebuild is done, the close
// clears the mark even when the tag's open failed.
TEST_F(UncleanTest, ARebuildThatFailsLeavesTheFileMarked) {
  ASSERT_EQ(Host({"create", "120"}), 0);
  ASSERT_EQ(Host({"append", "121", "10", "exit"}), 0);
  std::map<std::string, std::vector<uint8_t>> base;
  for (const char* file : {"t.dbf", "t.dbt", "t.mdx"}) base[file] = ReadFileBytes(Path(file));
  const std::string table_path = Path("t.dbf");
  const std::string memo_path = Path("t.dbt");
  bool succeeded = false;
  for (uint32_t nth = 1; nth < 2000 && !succeeded; ++nth) {
    SCOPED_TRACE(nth);
    for (const auto& [file, bytes] : base) WriteFileBytes(Path(file), bytes);
    int32_t table = -1, memo = -1, index = -1, tag = -1;
    platform_.FailAtAny(nth);
    StatusCode status = XDBOpenForWriteAndRead(table_path.c_str(), memo_path.c_str(),
                                               nullptr, "BYCITY", &table, &memo,
                                               &index, &tag, -1, 0);
    platform_.Disarm();
    succeeded = platform_.Injected() == 0;
    platform_.Reset();
    if (succeeded) {
      EXPECT_EQ(status, kFileLengthIncorrect);
    } else {
      EXPECT_LT(status, 0);
    }
    EXPECT_EQ(XDBCloseDataFile(&table, &index, &memo, &tag, 0), kOk);
    // Only a failure after the rebuild (the tag's open) clears the mark.
    const bool marked = OpenMark() == kMdxOpenMarkSet;
    if (succeeded) {
      EXPECT_FALSE(marked);
    }
    if (nth % 7 == 0 || !marked) {
      EXPECT_EQ(ExpectInStep(), marked ? kFileLengthIncorrect : kOk);
    }
  }
  EXPECT_TRUE(succeeded);
}

// Hosts killed at random moments of their work (appends, rewrites,
// deletions, memos), each followed by a run that works and closes: after
// every pair the tags are in step with the records. Every tenth trial
// starts again from the first table, so that the table stays small.
TEST_F(UncleanTest, HostsKilledAtRandomMomentsNeverLeaveWrongKeys) {
#if defined(_WIN32)
  // Starting a program under wine takes long: fewer, longer runs.
  const int trials = 12;
  const std::string steps = "2000";
#elif defined(__SANITIZE_ADDRESS__)
  const int trials = 25;
  const std::string steps = "1000";
#else
  const int trials = 120;
  const std::string steps = "1000";
#endif
  ASSERT_EQ(Host({"create", "200"}), 0);
  std::map<std::string, std::vector<uint8_t>> first;
  for (const char* file : {"t.dbf", "t.dbt", "t.mdx"}) first[file] = ReadFileBytes(Path(file));
#ifndef _WIN32
  // Starts a working host and waits until it has its files open; false
  // when it never gets there.
  const std::string ready = Path("ready");
  auto start_work = [&](const std::string& seed, Child* child) {
    std::remove(ready.c_str());
    if (!ChildStart(XDB_UNCLEAN_HOST, {dir_.Path(""), "work", seed, steps}, child)) {
      return false;
    }
    for (int waited = 0; waited < 20000; ++waited) {
      if (FileExists(ready)) return true;
      ChildPause(1000);
    }
    return false;
  };
  // How long the work of a whole run takes: the kills fall within it.
  Child whole;
  ASSERT_TRUE(start_work("1", &whole));
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(ChildWait(&whole), 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - began);
  const uint32_t span = static_cast<uint32_t>(took.count()) + 1;
#endif
  std::mt19937 random(18);
  int marked = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    if (trial % 10 == 0) {
      for (const auto& [file, bytes] : first) WriteFileBytes(Path(file), bytes);
    }
#ifdef _WIN32
    // Under wine a killed program is told ended, and lets its files go,
    // a moment before it stops: the host dies by itself, at a random step.
    ASSERT_EQ(ChildRun(XDB_UNCLEAN_HOST,
                       {dir_.Path(""), "work", std::to_string(2 + trial), steps,
                        std::to_string(random() % std::stoul(steps))}),
              0);
#else
    Child child;
    ASSERT_TRUE(start_work(std::to_string(2 + trial), &child));
    ChildPause(random() % span);
    ChildKill(&child);
#endif
    if (OpenMark() == kMdxOpenMarkSet) ++marked;
    ASSERT_EQ(Host({"work", std::to_string(500 + trial), "20"}), 0);
    ExpectInStep();
    if (HasFailure()) break;
  }
  // Kills fall while the host changes its files often enough for the loop to
  // test the rebuild; how often depends on the machine's load, so the bound
  // only asks that a good share of them did.
  EXPECT_GT(marked, trials / 8) << marked;
}

}  // namespace
}  // namespace xdb::testing
