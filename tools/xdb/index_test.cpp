// xdb index, check and reindex, and the tags kept by every write command:
// on tables made here, on damaged index files, under refused platform calls
// and on files from another writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::FileExists;
using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

class IndexToolTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("people.dbf");
    Ok({"create", table_, "NAME:C:40", "AMOUNT:N:10:2", "HIRED:D"});
    // Keys long enough for small pages: many splits with few records.
    for (int i = 0; i < 60; ++i) {
      Ok({"append", table_, "NAME=" + Name(i), "AMOUNT=" + std::to_string(i % 7),
          "HIRED=2024-01-" + std::to_string(10 + i % 19)});
    }
    Ok({"index", "create", table_, "NAME", "NAME"});
    Ok({"index", "create", table_, "AMOUNT", "AMOUNT", "--descending"});
    // 19 days among 60 records: the unique tag keeps the first of each.
    EXPECT_EQ(RunTool({"index", "create", table_, "HIRED", "HIRED", "--unique"}).out,
              "HIRED: 19 keys\n");
  }
  static std::string Name(int i) {
    return "person " + std::to_string((i * 7919) % 1000) + " of the table";
  }
  RunResult Check() { return RunTool({"check", table_}); }
  std::string table_;
};

TEST_F(IndexToolTest, EveryWriteKeepsEveryTag) {
  EXPECT_EQ(Check().status, kExitOk) << Check().out;
  const std::vector<std::vector<std::string>> steps = {
      {"append", table_, "NAME=zz last", "AMOUNT=99"},
      {"update", table_, "3", "NAME=aa first", "AMOUNT=-5"},
      {"update", table_, "4", "HIRED=2030-01-01"},
      {"delete", table_, "5", "6", "7"},
      {"delete", "--recall", table_, "6"},
      {"update", table_, "5", "NAME=changed while deleted"},
      {"delete", "--recall", table_, "5"},
  };
  for (const auto& step : steps) {
    Ok(step);
    RunResult check = Check();
    EXPECT_EQ(check.status, kExitOk) << step[0] << ": " << check.out;
  }
  Ok({"zap", table_});
  EXPECT_EQ(Check().status, kExitOk);
  EXPECT_EQ(RunTool({"reindex", table_}).out, "AMOUNT: 0 keys\nHIRED: 0 keys\nNAME: 0 keys\n");
}

TEST_F(IndexToolTest, CheckFindsDamageAndReindexRepairsIt) {
  // Change a record behind the index's back: its entries no longer match.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  const size_t record_1 = 32 * 4 + 1 + 1;  // header, 3 fields, terminator
  bytes[record_1] = 'Z';
  WriteFileBytes(table_, bytes);
  RunResult check = Check();
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_NE(check.out.find("NAME: record 1: its entry's key is not its current key"),
            std::string::npos)
      << check.out;
  EXPECT_NE(RunTool({"check", table_, "name"}).out.find("1 tag checked: 1 problem found\n"),
            std::string::npos);
  RunResult json = RunTool({"check", "--format", "json", table_, "name"});
  EXPECT_NE(json.out.find("\"tag\":\"NAME\""), std::string::npos);
  EXPECT_EQ(json.out.find("\"tag\":\"AMOUNT\""), std::string::npos);
  // A page that points past the end of the file.
  std::vector<uint8_t> index = ReadFileBytes(Path("people.mdx"));
  const uint32_t name_header = index[512 + 32 * 3] | index[512 + 32 * 3 + 1] << 8;
  const uint32_t root = index[name_header * 512] | index[name_header * 512 + 1] << 8;
  index[root * 512 + 8] = 0xFF;
  index[root * 512 + 9] = 0x7F;
  WriteFileBytes(Path("people.mdx"), index);
  check = Check();
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_NE(check.out.find("is not a page of the file"), std::string::npos) << check.out;
  EXPECT_EQ(RunTool({"reindex", table_}).out,
            "AMOUNT: 60 keys\nHIRED: 19 keys\nNAME: 60 keys\n");
  EXPECT_EQ(Check().status, kExitOk) << Check().out;
}

TEST_F(IndexToolTest, IndexCreateAndDrop) {
  EXPECT_EQ(Ok({"index", "create", table_, "name", "NAME"}), "NAME: 60 keys\n");
  EXPECT_EQ(RunTool({"index", "create", table_, "BAD", "NOSUCHFIELD+"}).status,
            kExitFailure);
  Ok({"index", "drop", table_, "amount"});
  RunResult dropped = RunTool({"check", table_, "AMOUNT"});
  EXPECT_EQ(dropped.status, kExitFailure);
  EXPECT_NE(dropped.out.find("AMOUNT: no such tag"), std::string::npos);
  EXPECT_EQ(Check().status, kExitOk);
  EXPECT_EQ(ReadFileBytes(table_)[28], 1);  // the header's index flag
}

// A tag whose tree is damaged can still be dropped: it leaves the tag table,
// and the drop says so rather than failing; a tag that is not there is named.
TEST_F(IndexToolTest, DropRemovesADamagedTagAndSaysSo) {
  std::vector<uint8_t> index = ReadFileBytes(Path("people.mdx"));
  const uint32_t name_header = index[512 + 32 * 3] | index[512 + 32 * 3 + 1] << 8;
  const uint32_t root = index[name_header * 512] | index[name_header * 512 + 1] << 8;
  // The root's first child is the root itself: a loop.
  index[root * 512 + 8] = static_cast<uint8_t>(root);
  index[root * 512 + 9] = static_cast<uint8_t>(root >> 8);
  WriteFileBytes(Path("people.mdx"), index);

  RunResult dropped = RunTool({"index", "drop", table_, "name"});
  EXPECT_EQ(dropped.status, kExitOk) << dropped.err;
  EXPECT_EQ(dropped.err.find("xdb: warning: " + Path("people.mdx") + ": tag NAME: dropped, but "),
            0u)
      << dropped.err;
  RunResult check = Check();
  EXPECT_EQ(check.status, kExitOk) << check.out;
  EXPECT_NE(check.out.find("2 tags checked: no problems found"), std::string::npos);

  RunResult again = RunTool({"index", "drop", table_, "NAME"});
  EXPECT_EQ(again.status, kExitFailure);
  EXPECT_EQ(again.err, "xdb: " + Path("people.mdx") + ": tag NAME: no such tag\n");
}

// A table made anew takes over no tags of an older table of that name: they
// would name records and keys it does not have.
TEST_F(IndexToolTest, CreateReplacesTheOldIndexFile) {
  const std::string index = Path("people.mdx");
  // Without --force a left-over index file is refused as the table is.
  std::vector<uint8_t> table_bytes = ReadFileBytes(table_);
  std::remove(table_.c_str());
  RunResult refused = RunTool({"create", table_, "NAME:C:10"});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_EQ(refused.err, "xdb: " + index + ": the file exists (--force replaces it)\n");
  EXPECT_FALSE(FileExists(table_));
  WriteFileBytes(table_, table_bytes);

  Ok({"create", "--force", table_, "NAME:C:10"});
  EXPECT_FALSE(FileExists(index));
  EXPECT_EQ(Ok({"append", table_, "NAME=new"}), "1\n");
  EXPECT_EQ(Ok({"index", "create", table_, "NAME", "NAME"}), "NAME: 1 key\n");
  EXPECT_EQ(Ok({"check", table_}), "1 tag checked: no problems found\n");
}

// An index file holds 47 tags: the 48th is refused with that limit named,
// not only the engine's "no handles".
using TagLimitTest = ToolTest;
TEST_F(TagLimitTest, The48thTagNamesTheLimit) {
  const std::string table = Path("t.dbf");
  Ok({"create", table, "NAME:C:10"});
  for (int i = 1; i <= 47; ++i) {
    Ok({"index", "create", table, "T" + std::to_string(i), "NAME"});
  }
  RunResult refused = RunTool({"index", "create", table, "T48", "NAME"});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_EQ(refused.err, "xdb: " + Path("t.mdx") +
                             ": tag T48: the index file already holds 47 tags, the most "
                             "it can (-208)\n");
  EXPECT_EQ(RunTool({"check", table}).status, kExitOk);
}

// Every platform call of an append and of a delete that split or merge
// pages, refused or cut short in turn: each failure is reported, and the
// files then open, check runs through and reindex makes them whole.
TEST_F(IndexToolTest, RefusedPlatformCallsLeaveRepairableFiles) {
  const std::vector<std::vector<std::string>> operations = {
      {"append", table_, "NAME=" + std::string(39, 'm'), "AMOUNT=3"},
      {"delete", table_, "10", "11", "12", "13", "14"},
  };
  std::vector<uint8_t> table_bytes = ReadFileBytes(table_);
  std::vector<uint8_t> index_bytes = ReadFileBytes(Path("people.mdx"));
  for (const auto& operation : operations) {
    for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
      for (uint32_t n = 1;; ++n) {
        WriteFileBytes(table_, table_bytes);
        WriteFileBytes(Path("people.mdx"), index_bytes);
        FaultPlatform faults;
        RunResult result;
        {
          ScopedPlatform scoped(&faults);
          faults.FailAtAny(n, form);
          result = RunTool(operation);
        }
        if (faults.Injected() == 0) {
          EXPECT_EQ(result.status, kExitOk) << result.err;
          break;
        }
        SCOPED_TRACE(operation[0] + " call " + std::to_string(n));
        if (result.status == kExitOk) continue;  // a call whose failure is harmless
        EXPECT_NE(result.err, "");
        RunResult check = Check();
        EXPECT_NE(check.err.find("Segmentation"), 0u);
        RunTool({"reindex", table_});
        check = Check();
        EXPECT_EQ(check.status, kExitOk) << check.out << check.err;
        ASSERT_LT(n, 2000u);
      }
    }
  }
}

// Tells which file each write went to, in order.
class WriteLog : public FaultPlatform {
 public:
  bool FileOpen(const char16_t* name, bool read_only, bool shared,
                FileHandle* file) override {
    bool opened = FaultPlatform::FileOpen(name, read_only, shared, file);
    if (opened) names_[*file] = Utf16ToUtf8(name);
    return opened;
  }
  bool FileWrite(FileHandle file, const void* buffer, uint32_t count,
                 uint32_t* done) override {
    const std::string& name = names_[file];
    writes_.push_back(name.substr(name.size() - 4));
    return FaultPlatform::FileWrite(file, buffer, count, done);
  }
  const std::vector<std::string>& writes() const { return writes_; }

 private:
  std::map<FileHandle, std::string> names_;
  std::vector<std::string> writes_;
};

// The record reaches the table before its keys reach the tags, so that a
// disk that fills up at the record's write leaves no key naming a record
// the table lacks (the next append's record would carry two keys) or a
// value the record does not hold. A write refused after the record may
// have reached the file is told, with the way to rebuild the tags.
TEST_F(IndexToolTest, TheRecordIsWrittenBeforeItsKeys) {
  const std::vector<std::vector<std::string>> operations = {
      {"append", table_, "NAME=" + std::string(39, 'm'), "AMOUNT=3"},
      {"update", table_, "7", "NAME=aa changed", "AMOUNT=-5"},
  };
  const std::vector<uint8_t> table_bytes = ReadFileBytes(table_);
  const std::vector<uint8_t> index_bytes = ReadFileBytes(Path("people.mdx"));
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation[0]);
    WriteFileBytes(table_, table_bytes);
    WriteFileBytes(Path("people.mdx"), index_bytes);
    WriteLog log;
    {
      ScopedPlatform scoped(&log);
      EXPECT_EQ(RunTool(operation).status, kExitOk);
    }
    const std::vector<std::string>& writes = log.writes();
    auto first_index = std::find(writes.begin(), writes.end(), ".mdx");
    ASSERT_NE(first_index, writes.end());
    EXPECT_EQ(std::find(first_index, writes.end(), ".dbf"), writes.end());

    for (uint32_t n = 1;; ++n) {
      WriteFileBytes(table_, table_bytes);
      WriteFileBytes(Path("people.mdx"), index_bytes);
      FaultPlatform faults;
      RunResult result;
      {
        ScopedPlatform scoped(&faults);
        faults.FailAt(PlatformCall::kWrite, n);
        result = RunTool(operation);
      }
      if (faults.Injected() == 0) break;
      SCOPED_TRACE("write " + std::to_string(n) + " refused");
      EXPECT_EQ(result.status, kExitFailure);
      if (result.err.find("`xdb reindex` rebuilds it") != std::string::npos) continue;
      RunResult check = Check();
      EXPECT_EQ(check.status, kExitOk) << result.err << check.out;
      ASSERT_LT(n, 200u);
    }
  }
}

// Refuses the first write to a table file (.dbf), as a disk that is full
// when the records are written back.
class RefuseTableWrite : public FaultPlatform {
 public:
  bool FileOpen(const char16_t* name, bool read_only, bool shared,
                FileHandle* file) override {
    bool opened = FaultPlatform::FileOpen(name, read_only, shared, file);
    std::string text = Utf16ToUtf8(name);
    if (opened && text.size() > 4 && text.substr(text.size() - 4) == ".dbf") tables_.insert(*file);
    return opened;
  }
  bool FileWrite(FileHandle file, const void* buffer, uint32_t count,
                 uint32_t* done) override {
    if (!refused_ && tables_.count(file) != 0) {
      refused_ = true;
      *done = 0;
      return false;
    }
    return FaultPlatform::FileWrite(file, buffer, count, done);
  }

 private:
  std::set<FileHandle> tables_;
  bool refused_ = false;
};

// The rows of an import wait in the record cache while their keys go into
// the tags: when the table's write-back fails, the import says that the
// tags may be ahead of the table.
TEST_F(IndexToolTest, AFailedImportSaysTheTagsMayBeAhead) {
  const std::string csv = Path("rows.csv");
  const std::string rows = "NAME,AMOUNT\nfirst,1\nsecond,2\nthird,3\n";
  WriteFileBytes(csv, std::vector<uint8_t>(rows.begin(), rows.end()));
  RefuseTableWrite disk;
  RunResult result;
  {
    ScopedPlatform scoped(&disk);
    result = RunTool({"import", table_, csv});
  }
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_NE(result.err.find(": the tags may hold keys of rows that did not reach the table; "
                            "`xdb check` shows what the index lacks and `xdb reindex` "
                            "rebuilds it\n"),
            std::string::npos)
      << result.err;
}

// The lines of a check's report that name problems (not notes or counts).
std::vector<std::string> ProblemLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.find(": note: ") == std::string::npos &&
        line.find(" checked: ") == std::string::npos &&
        line.find(" entries of deleted records") == std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Copies the independent writer's people-512 files into temp; false when
// the fixture is not at hand.
bool CopyIndependentFixture(const xdb::testing::TempDir& temp) {
  const char* root = std::getenv("XDB_INDEPENDENT_FIXTURES");
  const std::string dir =
      std::string(root != nullptr ? root : "/work/shared/fixtures/independent") +
      "/people-512/";
  if (!FileExists(dir + "PEOPLE.dbf")) return false;
  for (const char* file : {"PEOPLE.dbf", "PEOPLE.dbt", "PEOPLE.MDX"}) {
    WriteFileBytes(temp.Path(file), ReadFileBytes(dir + file));
  }
  return true;
}

// A check of the independent writer's files finds nothing: its date keys,
// down to 0001-01-01, are the ones this engine makes.
const std::vector<std::string> kForeignProblems = {};

// Room after the pages the header counts (other writers leave it at the
// end) is a note: those pages are all checked as before. A file that ends
// before that count lacks pages, which stays a problem.
TEST_F(IndexToolTest, CheckNotesAnIndexLongerThanItsHeaderCounts) {
  const std::string index = Path("people.mdx");
  const std::vector<uint8_t> whole = ReadFileBytes(index);
  const std::string counted = std::to_string(xdb::testing::BytesU32(whole, 32) * 512);
  for (size_t extra : {size_t{1024}, size_t{300}}) {
    SCOPED_TRACE(extra);
    std::vector<uint8_t> longer = whole;
    longer.resize(whole.size() + extra, 0);
    WriteFileBytes(index, longer);
    RunResult check = Check();
    EXPECT_EQ(check.status, kExitOk) << check.out;
    EXPECT_EQ(ProblemLines(check.out), std::vector<std::string>{}) << check.out;
    EXPECT_NE(check.out.find(index + ": note: the file is " + std::to_string(longer.size()) +
                             " bytes long, longer than the " + counted +
                             " its header counts; the bytes after those are no page"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.err, "");
  }
  const std::vector<uint8_t> shorter(whole.begin(), whole.end() - 512);
  WriteFileBytes(index, shorter);
  RunResult check = Check();
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_NE(check.out.find(index + ": the file is " + std::to_string(shorter.size()) +
                           " bytes long; its header says " + counted + "\n"),
            std::string::npos)
      << check.out;
}

// The independent writer's files with room after their pages, as other
// writers leave it, check clean.
TEST(IndexFixtureTest, ForeignIndexLongerThanItsHeaderChecksClean) {
  xdb::testing::TempDir temp;
  if (!CopyIndependentFixture(temp)) GTEST_SKIP() << "no independent fixture";
  std::vector<uint8_t> bytes = ReadFileBytes(temp.Path("PEOPLE.MDX"));
  bytes.resize(bytes.size() + 512, 0);
  WriteFileBytes(temp.Path("PEOPLE.MDX"), bytes);
  RunResult check = RunTool({"check", temp.Path("PEOPLE.dbf")});
  EXPECT_EQ(check.status, kExitOk) << check.out << check.err;
  EXPECT_EQ(ProblemLines(check.out), kForeignProblems) << check.out;
  EXPECT_NE(check.out.find(": note: the file is " + std::to_string(bytes.size()) +
                           " bytes long, longer than the"),
            std::string::npos)
      << check.out;
}

// The independent writer's files, modified here, still walk in order and
// check clean.
TEST(IndexFixtureTest, ForeignTagsStayInOrderWhenModified) {
  xdb::testing::TempDir temp;
  if (!CopyIndependentFixture(temp)) GTEST_SKIP() << "no independent fixture";
  const std::string table = temp.Path("PEOPLE.dbf");
  RunResult check = RunTool({"check", table});
  EXPECT_EQ(ProblemLines(check.out), kForeignProblems) << check.out << check.err;
  EXPECT_NE(check.out.find("NAME: 5 entries of deleted records"), std::string::npos)
      << check.out;
  const std::vector<std::vector<std::string>> steps = {
      {"append", table, "NAME=Added by xdb", "AMOUNT=0", "HIRED="},
      {"update", table, "4", "AMOUNT=17.5", "NAME=Renamed"},
      {"update", table, "12", "HIRED=1999-12-31", "AMOUNT=0"},
      {"delete", table, "2", "9", "10"},
      {"delete", "--recall", table, "5"},
      {"update", table, "8", "HIRED=2001-02-03"},
  };
  for (const auto& step : steps) {
    RunResult result = RunTool(step);
    EXPECT_EQ(result.status, kExitOk) << step[0] << ": " << result.err;
    check = RunTool({"check", table});
    EXPECT_EQ(ProblemLines(check.out), kForeignProblems)
        << step[0] << ": " << check.out << check.err;
  }
}

// A date tag whose keys follow the old day-number rule (as this engine and
// other writers once numbered days before 1901 and after 2100) walks in date
// order; check counts its entries of those dates in one line and reindex
// rewrites them, so that seeks of those dates find them again.
TEST(IndexOldRuleTest, CheckCountsOldRuleDateKeysAndReindexRewritesThem) {
  xdb::testing::TempDir temp;
  const std::string table = temp.Path("dates.dbf");
  RunTool({"create", table, "NAME:C:10", "D:D"});
  const struct {
    const char* date;
    double key;
    double old_key;
  } dates[] = {{"2500-06-15", 2634332, 2634335}, {"1900-01-01", 2415021, 2415020},
               {"1950-05-05", 2433407, 2433407}, {"0001-01-01", 1721426, 1721411},
               {"2101-01-01", 2488435, 2488436}, {"1843-07-10", 2394392, 2394391},
               {"2100-12-31", 2488434, 2488434}, {"1899-12-31", 2415020, 2415019}};
  std::vector<std::string> in_order;
  for (const auto& d : dates) {
    const std::string date = d.date;
    EXPECT_EQ(RunTool({"append", table, "NAME=" + date, "D=" + date}).status, kExitOk);
    in_order.push_back(d.date);
  }
  std::sort(in_order.begin(), in_order.end());
  EXPECT_EQ(RunTool({"index", "create", table, "D", "D"}).out, "D: 8 keys\n");
  // Every key as the old rule numbers it, in leaves and interior pages alike.
  const std::vector<uint8_t> index = ReadFileBytes(temp.Path("dates.mdx"));
  std::vector<uint8_t> old_rule = index;
  for (const auto& d : dates) {
    uint8_t key[8];
    std::memcpy(key, &d.key, 8);
    for (auto at = std::search(index.begin(), index.end(), key, key + 8);
         at != index.end(); at = std::search(at + 8, index.end(), key, key + 8)) {
      std::memcpy(old_rule.data() + (at - index.begin()), &d.old_key, 8);
    }
  }
  WriteFileBytes(temp.Path("dates.mdx"), old_rule);
  auto walked = [&]() {
    std::vector<std::string> names;
    const std::string csv = RunTool({"walk", table, "D", "--format", "csv"}).out;
    for (size_t at = csv.find('\n'); at != std::string::npos && at + 1 < csv.size();
         at = csv.find('\n', at + 1)) {
      const size_t comma = csv.find(',', at);
      names.push_back(csv.substr(comma + 1, 10));
    }
    return names;
  };
  EXPECT_EQ(walked(), in_order);
  EXPECT_EQ(RunTool({"seek", table, "D", "1843-07-10"}).status, kExitFailure);
  RunResult check = RunTool({"check", table});
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_EQ(ProblemLines(check.out),
            std::vector<std::string>{"D: 6 entries hold a date key of the old day-number "
                                     "rule; `xdb reindex` rewrites them"})
      << check.out;
  EXPECT_EQ(RunTool({"reindex", table}).out, "D: 8 keys\n");
  check = RunTool({"check", table});
  EXPECT_EQ(check.status, kExitOk) << check.out;
  EXPECT_EQ(walked(), in_order);
  for (const auto& d : dates) {
    EXPECT_EQ(RunTool({"seek", table, "D", d.date}).status, kExitOk) << d.date;
  }
}

// That writer leaves the keys of the records it deletes in its tags (its
// record 77 has an empty date, which it keys in its own encoding): a recall
// or a rewrite of such a record leaves it one entry in each tag.
TEST(IndexFixtureTest, RecordsAnotherWriterDeletedKeepOneEntryWhenWritten) {
  xdb::testing::TempDir temp;
  if (!CopyIndependentFixture(temp)) GTEST_SKIP() << "no independent fixture";
  const std::string table = temp.Path("PEOPLE.dbf");
  const struct {
    std::vector<std::string> command;
    const char* deleted_entries;
  } steps[] = {
      {{"delete", "--recall", table, "77"}, "NAME: 4 entries of deleted records"},
      {{"update", table, "150", "NAME=Changed while gone", "HIRED=2001-02-03"},
       "NAME: 4 entries of deleted records"},
      {{"delete", "--recall", table, "150"}, "NAME: 3 entries of deleted records"},
      {{"update", table, "150", "NAME=Changed when live", "HIRED="},
       "NAME: 3 entries of deleted records"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command[0] + " " + step.command[step.command.size() - 1]);
    RunResult result = RunTool(step.command);
    EXPECT_EQ(result.status, kExitOk) << result.err;
    EXPECT_EQ(result.err, "");  // no tag of that file is unique
    RunResult check = RunTool({"check", table});
    EXPECT_EQ(ProblemLines(check.out), kForeignProblems) << check.out << check.err;
    EXPECT_NE(check.out.find(step.deleted_entries), std::string::npos) << check.out;
  }
}

// A unique tag holds the first record of each key: removing the key of a
// later record of that key leaves the first record's entry, and bringing
// the later record back says that the unique tag keeps the other one. The
// other tags say nothing.
TEST_F(IndexToolTest, OnlyUniqueTagsSayTheyKeepAnotherRecordsKey) {
  // Record 24 is hired on the day of record 5, which holds the day's entry.
  Ok({"delete", table_, "24"});
  RunResult recalled = RunTool({"delete", "--recall", table_, "24"});
  EXPECT_EQ(recalled.status, kExitOk);
  EXPECT_EQ(recalled.err, "xdb: warning: " + Path("people.mdx") +
                              ": tag HIRED: record 24 has the key of another record; "
                              "the unique tag keeps that one\n");
  RunResult walk = RunTool({"walk", table_, "HIRED", "--keys"});
  EXPECT_NE(walk.out.find("5\t2024-01-14\n"), std::string::npos) << walk.out << walk.err;
  EXPECT_EQ(walk.out.find("24\t"), std::string::npos) << walk.out;
  EXPECT_EQ(Check().status, kExitOk) << Check().out;
}

}  // namespace
}  // namespace xdb::tool::testing
