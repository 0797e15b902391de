// Fault loops over the platform calls of the host's writes: an append with
// its keys in two tags (and the closes that write it back), and a creation.
// Every failure gives its status, and the files afterwards open and hold
// sound tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/write_fixture_test.h"
#include "index/check.h"
#include "index/index.h"
#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb::testing {
namespace {

// The problems the structural check of an index file reports.
class Problems : public MdxCheckObserver {
 public:
  void Problem(const char* tag, uint32_t page, const char* text) override {
    lines.push_back(std::string(tag) + " page " + std::to_string(page) + ": " +
                    text);
  }
  std::vector<std::string> lines;
};

const std::vector<HostField> kFields = {
    {"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"NOTES", 'M'}};
const std::vector<HostTag> kTags = {{"BYNAME", 10, {"NAME"}},
                                    {"BYAMOUNT", 8, {"AMOUNT"}}};

// Enough records that the next append splits a page of each tag.
constexpr int kRecordsBefore = 41;

Image Row(int i) {
  Image image;
  image.Text("N" + std::to_string(i * 37 % 101), 10).Number(i).Memo(0);
  return image;
}

class WriteFaultTest : public WriteTest {
 protected:
  // Closes what is open, each close tried again without faults when it
  // failed (a failed write-back leaves its file open); the first failure.
  StatusCode CloseAll(OpenFiles* files) {
    StatusCode first = kOk;
    auto note = [&first](StatusCode status) {
      if (status < 0 && first >= 0) first = status;
      return status;
    };
    if (files->table >= 0 && note(DbfClose(files->table)) < 0) {
      platform_.Disarm();
      EXPECT_EQ(DbfClose(files->table), kOk);
    }
    for (int32_t tag : files->tags) {
      if (note(MdxTagClose(tag)) < 0) {
        platform_.Disarm();
        EXPECT_EQ(MdxTagClose(tag), kOk);
      }
    }
    if (note(MdxClose(files->index)) < 0) {
      platform_.Disarm();
      EXPECT_EQ(MdxClose(files->index), kOk);
    }
    if (files->memo >= 0 && note(DbtClose(files->memo)) < 0) {
      platform_.Disarm();
      EXPECT_EQ(DbtClose(files->memo), kOk);
    }
    *files = OpenFiles();
    return first;
  }

  // The files open; the index passes its structural check (after a failed
  // write, pages that a split took before the failure may belong to no tag:
  // space, not keys, and reindexing gives it back); each tag names only
  // records the table holds, each of them once; *count receives the record
  // count.
  void ExpectSound(const std::string& name, uint32_t* count_out,
                   bool failed = false) {
    OpenFiles files = Open(name, {"BYNAME", "BYAMOUNT"});
    Problems problems;
    EXPECT_EQ(MdxCheck(files.index, &problems), kOk);
    std::vector<std::string> serious;
    for (const std::string& line : problems.lines) {
      if (!failed || line.find("belong to no tag") == std::string::npos) {
        serious.push_back(line);
      }
    }
    EXPECT_EQ(serious, std::vector<std::string>{});
    uint32_t count = 0;
    EXPECT_EQ(DbfRecordCount(files.table, &count), kOk);
    *count_out = count;
    for (int32_t tag : files.tags) {
      std::vector<std::string> keys = Keys(tag);
      std::vector<bool> seen(count + 1, false);
      for (const std::string& key : keys) {
        ASSERT_NE(key, "<status>");
        uint32_t record =
            static_cast<uint32_t>(std::stoul(key.substr(key.rfind('=') + 1)));
        ASSERT_GE(record, 1u) << key;
        ASSERT_LE(record, count) << key;
        EXPECT_FALSE(seen[record]) << key;
        seen[record] = true;
      }
    }
    Close(&files);
  }

  // base.dbf with its memo file and two tags, kRecordsBefore records.
  void MakeBase() {
    ASSERT_EQ(Create("base", kFields, kTags), kOk);
    OpenFiles files = Open("base", {"BYNAME", "BYAMOUNT"});
    for (int i = 1; i <= kRecordsBefore; ++i) {
      uint32_t record = 0;
      ASSERT_EQ(XDBInsertRecordAndTagsForZPH(files.table, Row(i).data(),
                                             &record, 0, files.tags.data(), 2),
                kOk);
    }
    Close(&files);
  }
  // t.* as copies of base.*.
  void CopyBase() {
    for (const char* extension : {".dbf", ".dbt", ".mdx"}) {
      WriteFileBytes(Path(std::string("t") + extension),
                     ReadFileBytes(Path(std::string("base") + extension)));
    }
  }
};

TEST_F(WriteFaultTest, AppendWithTwoTags) {
  MakeBase();
  for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
    bool succeeded = false;
    for (uint32_t nth = 1; nth < 500 && !succeeded; ++nth) {
      SCOPED_TRACE(nth);
      CopyBase();
      OpenFiles files = Open("t", {"BYNAME", "BYAMOUNT"});
      platform_.FailAtAny(nth, form);
      uint32_t record = 0;
      StatusCode status = XDBInsertRecordAndTagsForZPH(
          files.table, Row(kRecordsBefore + 1).data(), &record, 0,
          files.tags.data(), 2);
      StatusCode closed = CloseAll(&files);
      platform_.Disarm();
      succeeded = platform_.Injected() == 0;
      if (succeeded) {
        EXPECT_EQ(status, kOk);
        EXPECT_EQ(closed, kOk);
      } else {
        EXPECT_TRUE(status < 0 || closed < 0) << status << " " << closed;
      }
      platform_.Reset();
      uint32_t count = 0;
      ExpectSound("t", &count, !succeeded);
      if (succeeded) {
        EXPECT_EQ(count, kRecordsBefore + 1u);
      }
    }
    EXPECT_TRUE(succeeded);
  }
}

// The driver's end with an appended record still to write back: whichever
// write fails, the end reports it and yet closes every file and frees every
// block, so that a new start opens the files again. (What the failed write
// left in them is another matter: the append's own fault loop covers that.)
TEST_F(WriteFaultTest, EndReleasesFilesWhoseWriteBackFails) {
  MakeBase();
  SysTerm();
  const int32_t outstanding = SysAllocOutstanding();
  for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
    bool succeeded = false;
    for (uint32_t nth = 1; nth < 500 && !succeeded; ++nth) {
      SCOPED_TRACE(nth);
      CopyBase();
      ASSERT_EQ(XDBInitXbase(0), kOk);
      OpenFiles files = Open("t", {"BYNAME", "BYAMOUNT"});
      uint32_t record = 0;
      ASSERT_EQ(XDBInsertRecordAndTagsForZPH(
                    files.table, Row(kRecordsBefore + 1).data(), &record, 0,
                    files.tags.data(), 2),
                kOk);
      platform_.FailAtAny(nth, form);
      StatusCode status = XDBTermXbase(0);
      platform_.Disarm();
      succeeded = platform_.Injected() == 0;
      platform_.Reset();
      if (succeeded) {
        EXPECT_EQ(status, kOk);
      } else {
        EXPECT_LT(status, 0);
      }
      EXPECT_EQ(SysAllocOutstanding(), outstanding);
      EXPECT_EQ(SysSlotCount(), 0);
      ASSERT_EQ(SysInit(2000, 0x100), kOk);
      int32_t table = -1, memo = -1, index = -1;
      EXPECT_NE(DbfOpen(&table, dir_.Name("t.dbf").c_str(), 2, nullptr),
                kCouldNotOpen);
      EXPECT_NE(DbtOpen(&memo, dir_.Name("t.dbt").c_str(), 2), kCouldNotOpen);
      EXPECT_NE(MdxOpen(&index, dir_.Name("t.mdx").c_str(), 0), kCouldNotOpen);
      EXPECT_EQ(SysTerm(), kOk);
    }
    EXPECT_TRUE(succeeded);
  }
  ASSERT_EQ(SysInit(2000, 0x100), kOk);
}

TEST_F(WriteFaultTest, Creation) {
  for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
    bool succeeded = false;
    for (uint32_t nth = 1; nth < 500 && !succeeded; ++nth) {
      SCOPED_TRACE(nth);
      platform_.FailAtAny(nth, form);
      // A name of its own each time: a close that the fault refused leaves
      // its file held by the system.
      const std::string name =
          (form == FaultForm::kRefuse ? "r" : "s") + std::to_string(nth);
      StatusCode status = Create(name, kFields, kTags);
      platform_.Disarm();
      succeeded = platform_.Injected() == 0;
      platform_.Reset();
      if (succeeded) {
        EXPECT_EQ(status, kOk);
      } else {
        EXPECT_LT(status, 0);
        EXPECT_EQ(SysSlotsInUse(), 0);
      }
      // A table that opens comes with its memo file and its index.
      int32_t table = -1;
      if (DbfOpen(&table, dir_.Name(name + ".dbf").c_str(), 2, nullptr) >= 0) {
        ASSERT_EQ(DbfClose(table), kOk);
        uint32_t count = 1;
        ExpectSound(name, &count);
        EXPECT_EQ(count, 0u);
      } else {
        EXPECT_FALSE(succeeded);
      }
    }
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
}  // namespace xdb::testing
