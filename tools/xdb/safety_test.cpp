// The tool never loses a user's data: interrupts of the writing commands at
// many points (made by the platform double, on every target), whole-file
// replacement of the index under refused platform calls, and zap keeping
// every tag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::FileExists;
using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

// Runs commands while a substitute platform interrupts or refuses one chosen file call, then looks
// at what is left on disk. SetUp creates an empty table with two tags and a CSV file that most
// tests import first. Interrupt runs a command with the stop in place, while Records and
// ExpectWhole run further commands without it to judge the result. The later tests damage or
// lengthen the index bytes directly and check which message the commands give. Where a loop tries
// many stopping points, a final count or flag proves that the intended situation really arose.
constexpr int kInterrupted = 130;

// Tests that need data must run the import themselves, because SetUp leaves the table without
// records. The index path works only because the index takes the table's base name.
class SafetyTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("big.dbf");
    index_ = Path("big.mdx");
    Ok({"create", table_, "NAME:C:20", "AMT:N:8:2", "NOTE:M"});
    Ok({"index", "create", table_, "NAME", "NAME"});
    Ok({"index", "create", table_, "AMT", "AMT"});
    csv_ = Path("rows.csv");
    std::string text = "NAME,AMT,NOTE\n";
    // The multiplier and the prime 10007 give every row a different name in scattered order: rows
    // 0, 1 and 2 get 0, 7919 and 5831. The amounts repeat after 97 rows, so that tag holds
    // duplicate keys. Every third row has a memo, so the memo file is written as well.
    for (int i = 0; i < kRows; ++i) {
      text += "row " + std::to_string((i * 7919) % 10007) + "," + std::to_string(i % 97) +
              "," + (i % 3 == 0 ? "memo of " + std::to_string(i) : "") + "\n";
    }
    WriteFileBytes(csv_, std::vector<uint8_t>(text.begin(), text.end()));
  }

  // Runs a command with an interrupt at the nth file call.
  static RunResult Interrupt(const std::vector<std::string>& args, uint32_t nth) {
    FaultPlatform platform;
    platform.InterruptAt(nth);
    // The scoped object points at platform and is declared after it, so it is destroyed first,
    // while platform still exists.
    ScopedPlatform scoped(&platform);
    return RunTool(args);
  }

  uint32_t Records() {
    std::string out = Ok({"info", "--format", "json", table_});
    // The searched text is 11 characters long, so the number starts 11 past the match. A result of
    // 0 can also mean that the key was not found.
    size_t at = out.find("\"records\": ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(out.substr(at + 11)));
  }

  // Three things must hold after any stop: check finds table and index in agreement, both tags are
  // still listed, and the temporary file used to build a new index is gone. The text passed in
  // names the situation in a failure message.
  void ExpectWhole(const std::string& when) {
    RunResult check = RunTool({"check", table_});
    EXPECT_EQ(check.status, kExitOk) << when << ": " << check.out;
    EXPECT_EQ(Ok({"tags", "--format", "json", table_}).find("\"NAME\"") != std::string::npos &&
                  Ok({"tags", "--format", "json", table_}).find("\"AMT\"") != std::string::npos,
              true)
        << when;
    EXPECT_FALSE(FileExists(Path("big.new-mdx"))) << when;
  }

  static constexpr int kRows = 400;
  std::string table_;
  std::string index_;
  std::string csv_;
};

TEST_F(SafetyTest, AnInterruptedImportKeepsEveryRowBeforeTheStop) {
  uint32_t before = 0;
  int midway = 0;  // stops with some rows in
  // The table is not reset between rounds, so each import adds to what the last one left. All
  // counts are therefore differences from before, and an import that finishes must add all 400
  // rows.
  for (uint32_t nth : {40u, 400u, 2000u, 8000u, 100000u}) {
    RunResult result = Interrupt({"import", table_, csv_}, nth);
    const uint32_t after = Records();
    if (result.status == kExitOk) {
      EXPECT_EQ(after, before + kRows);
    } else {
      ASSERT_EQ(result.status, kInterrupted) << result.err;
      EXPECT_EQ(result.err, "xdb: " + csv_ + ": imported " + std::to_string(after - before) +
                                " of the rows; stopped by an interrupt\n");
      EXPECT_LT(after, before + kRows);
      if (after > before) ++midway;
    }
    ExpectWhole("import at " + std::to_string(nth));
    // The last row in is whole, memo and all.
    if (after > before) {
      // Rows go in by file order, so the number added gives the index of the last one. With 10
      // rows added it is row 9, whose name is "row 1222", from 9 * 7919 modulo 10007.
      const int row = static_cast<int>(after - before - 1);
      std::string list = Ok({"list", "--format", "csv", "--from", std::to_string(after),
                             "--count", "1", table_});
      EXPECT_NE(list.find("row " + std::to_string((row * 7919) % 10007)), std::string::npos)
          << list;
    }
    before = after;
  }
  // Without this the test could pass with every stop falling before the first row or after the
  // last.
  EXPECT_GE(midway, 2);
}

// The new index is built apart from the old one, so a stop must leave the old file identical to
// the byte. That also rules out a half-made NAME2 tag. At least six of the twelve combinations
// must really be stopped for the test to count.
TEST_F(SafetyTest, AnInterruptedReindexLeavesTheOldIndexFile) {
  Ok({"import", table_, csv_});
  const std::vector<uint8_t> index = ReadFileBytes(index_);
  int stopped = 0;
  for (uint32_t nth : {5u, 30u, 200u, 600u}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"reindex", table_},
          std::vector<std::string>{"reindex", table_, "AMT"},
          std::vector<std::string>{"index", "create", table_, "NAME2", "NAME"}}) {
      RunResult result = Interrupt(args, nth);
      const std::string when = args[0] + " at " + std::to_string(nth);
      if (result.status == kExitOk) break;  // finished before the interrupt came
      ASSERT_EQ(result.status, kInterrupted) << when << ": " << result.err;
      EXPECT_NE(result.err.find("stopped by an interrupt"), std::string::npos) << result.err;
      EXPECT_EQ(ReadFileBytes(index_), index) << when;
      ExpectWhole(when);
      ++stopped;
    }
  }
  EXPECT_GE(stopped, 6);
}

TEST_F(SafetyTest, AnInterruptedDeleteSaysWhichRecordsItReached) {
  Ok({"import", table_, csv_});
  // The stop comes at the first file call, so no record is marked and all three numbers are listed
  // as not reached.
  RunResult result = Interrupt({"delete", table_, "1", "2", "3"}, 1);
  EXPECT_EQ(result.status, kInterrupted);
  EXPECT_EQ(result.err, "xdb: " + table_ + ": marked deleted: none; not reached: 1 2 3; "
                        "stopped by an interrupt\n");
  ExpectWhole("delete");
}

TEST_F(SafetyTest, AnInterruptAfterTheWorkIsDoneStillEndsIt) {
  // A single append is completed even though the interrupt arrives at its first file call. The
  // record is there, yet the status still reports the interrupt, so a calling script can stop.
  RunResult result = Interrupt({"append", table_, "NAME=last", "AMT=1"}, 1);
  EXPECT_EQ(result.status, kInterrupted);
  EXPECT_EQ(result.err, "xdb: append: stopped by an interrupt once its work was done; "
                        "every file is closed\n");
  EXPECT_EQ(Records(), 1u);
  ExpectWhole("append");
}

TEST_F(SafetyTest, ReindexUnderRefusedCallsReplacesTheIndexWholeOrNotAtAll) {
  Ok({"import", table_, csv_});
  bool succeeded = false;
  // Each round refuses a later call, in steps of 17, until the number lies beyond the last call
  // and the reindex succeeds. The index is read again every round because a failed run may already
  // have put the new file in place.
  for (uint32_t nth = 1; nth < 5000 && !succeeded; nth += 17) {
    const std::vector<uint8_t> before = ReadFileBytes(index_);
    RunResult result;
    {
      FaultPlatform platform;
      platform.FailAtAny(nth);
      ScopedPlatform scoped(&platform);
      result = RunTool({"reindex", table_});
    }
    succeeded = result.status == kExitOk;
    if (!succeeded) {
      EXPECT_EQ(result.status, kExitFailure) << nth;
      // A refused call of the table's own close may come after the rename.
      const std::vector<uint8_t> after = ReadFileBytes(index_);
      EXPECT_TRUE(after == before || RunTool({"check", table_}).status == kExitOk) << nth;
    }
    ExpectWhole("reindex refused at " + std::to_string(nth));
  }
  EXPECT_TRUE(succeeded);
}

#ifdef XDB_HAVE_SQLITE
TEST_F(SafetyTest, AnInterruptedExportLeavesNoDatabase) {
  Ok({"import", table_, csv_});
  const std::string out = Path("out.sqlite");
  // A stop in the middle of the export must leave neither the finished name nor the .partial file.
  RunResult result = Interrupt({"export", table_, out}, 20);
  EXPECT_EQ(result.status, kInterrupted);
  EXPECT_NE(result.err.find("the export is given up at record"), std::string::npos) << result.err;
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(FileExists(out + ".partial"));
}
#endif

TEST_F(SafetyTest, ZapEmptiesTheTagsAndKeepsThem) {
  Ok({"import", table_, csv_});
  const std::string tags = Ok({"tags", table_});
  Ok({"zap", table_});
  EXPECT_EQ(Records(), 0u);
  // Only the first 20 characters are compared, so the rest of the listing may differ. The reindex
  // below then names both tags with 0 keys, and the append shows that they still take new ones.
  EXPECT_EQ(Ok({"tags", table_}).substr(0, 20), tags.substr(0, 20));
  ExpectWhole("zap");
  EXPECT_EQ(Ok({"reindex", table_}), "AMT: 0 keys\nNAME: 0 keys\n");
  Ok({"append", table_, "NAME=after", "AMT=2"});
  ExpectWhole("append after zap");
}

TEST_F(SafetyTest, AnIndexCutShortIsToldOnceWithTheWayToMendIt) {
  Ok({"import", table_, csv_});
  std::vector<uint8_t> bytes = ReadFileBytes(index_);
  bytes.resize(bytes.size() / 2);
  WriteFileBytes(index_, bytes);
  const std::string told = "the index may be out of date";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"append", table_, "NAME=more", "AMT=3"},
        std::vector<std::string>{"tags", table_},
        std::vector<std::string>{"seek", table_, "NAME", "row 1"}}) {
    // The append runs first, and the two reading commands must still give the message, so writing
    // a record does not hide the damage.
    RunResult result = RunTool(args);
    const size_t at = result.err.find(told);
    // The assertion has to stop the test here: with nothing found, at + 1 would wrap to 0 and the
    // search for a second message would start from the beginning.
    ASSERT_NE(at, std::string::npos) << args[0] << ": " << result.err;
    EXPECT_EQ(result.err.find(told, at + 1), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("`xdb reindex " + table_ + "` rebuilds it from the records"),
              std::string::npos)
        << result.err;
  }
  EXPECT_EQ(RunTool({"reindex", table_}).status, kExitOk);
  ExpectWhole("after the reindex");
}

// A file longer than its header counts is another writer's file or what a
// dead host left past the header's next block: nothing ends before what
// the header counts, so no command tells of it (the writing ones, which
// hold the file exclusively, neither).
TEST_F(SafetyTest, AnIndexLongerThanItsHeaderIsNotToldAsCutShort) {
  Ok({"import", table_, csv_});
  std::vector<uint8_t> bytes = ReadFileBytes(index_);
  // Append comes last in the loop because it changes the index. The seek afterwards proves that
  // its key went in despite the extra 1024 bytes.
  bytes.resize(bytes.size() + 1024, 0);
  WriteFileBytes(index_, bytes);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tags", table_},
        std::vector<std::string>{"seek", table_, "NAME", "row 1"},
        std::vector<std::string>{"append", table_, "NAME=more", "AMT=3"}}) {
    RunResult result = RunTool(args);
    EXPECT_EQ(result.status, kExitOk) << args[0] << ": " << result.err;
    EXPECT_EQ(result.err.find("the index may be out of date"), std::string::npos)
        << args[0] << ": " << result.err;
  }
  EXPECT_NE(RunTool({"seek", table_, "NAME", "more"}).out.find("more"), std::string::npos);
}

TEST_F(SafetyTest, ATagThatFailsItsChecksIsToldWithTheWayToMendIt) {
  Ok({"import", table_, csv_});
  // The first tag's header names root page 0.
  std::vector<uint8_t> bytes = ReadFileBytes(index_);
  // The four bytes at offset 544 hold a page number counted in units of 512 bytes, so a value of 4
  // would put the tag's header at byte 2048.
  const size_t header_page = xdb::testing::BytesU32(bytes, 512 + 32);
  for (size_t i = 0; i < 4; ++i) bytes[header_page * 512 + i] = 0;
  WriteFileBytes(index_, bytes);
  RunResult result = RunTool({"tags", table_});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_NE(result.err.find("the index may be out of date: a tag's pages fail a structural "
                            "check"),
            std::string::npos)
      << result.err;
}

TEST_F(SafetyTest, ALeftoverNewIndexFileIsReplaced) {
  // The leftover has the name reindex uses for its new file. It must neither block the command nor
  // remain, and ExpectWhole checks that it is gone.
  WriteFileBytes(Path("big.new-mdx"), {'l', 'e', 'f', 't'});
  Ok({"import", table_, csv_});
  Ok({"reindex", table_});
  ExpectWhole("leftover");
}

}  // namespace
}  // namespace xdb::tool::testing
