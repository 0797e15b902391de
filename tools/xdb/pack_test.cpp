// xdb pack: live records and their memos (each once) in new files with every
// tag rebuilt; interrupts and refused platform calls leave the old files or
// the new ones; the next command settles what a kill left.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "tests/support/table_fixture.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::FileExists;
using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

// Each test starts from the same table of 30 records with one memo field and two tags, a third of
// its records marked deleted. The tests pack it, or stop a pack midway, and compare bytes, record
// counts and memo texts.
class PackTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("t.dbf");
    Ok({"create", table_, "NAME:C:12", "AMT:N:6", "NOTE:M"});
    Ok({"index", "create", table_, "NAME", "NAME"});
    Ok({"index", "create", table_, "AMT", "AMT", "--descending"});
    // Only even records get a memo, and its length and letter follow from the record number, so a
    // memo that lands on the wrong record shows. Record 2 has 200 times 'c', record 4 has 400
    // times 'e'; record 3 has none.
    for (int i = 1; i <= kRecords; ++i) {
      Ok({"append", table_, "NAME=n" + std::to_string(i), "AMT=" + std::to_string(i % 5),
          "NOTE=" + (i % 2 == 0 ? std::string(100 * i, 'a' + i % 26) : std::string())});
    }
    // Every third record deleted.
    std::vector<std::string> del = {"delete", table_};
    // Ten records go: 3, 6 and so on up to 30. Five of them (6, 12, 18, 24, 30) have memos, so a
    // pack has memo text to leave out as well as records.
    for (int i = 3; i <= kRecords; i += 3) del.push_back(std::to_string(i));
    Ok(del);
  }

  // The bytes of table, memo file and index file together, so that a test can show that a pack
  // given up or undone changed none of them.
  std::vector<std::vector<uint8_t>> Files() {
    return {ReadFileBytes(table_), ReadFileBytes(Path("t.dbt")), ReadFileBytes(Path("t.mdx"))};
  }

  // Looks for the names a pack builds under, and for the index file's "new-" name from which the
  // "pack-" one is formed. Files ending in .bak are not counted, since a finished pack may leave
  // them.
  bool Leftovers() {
    for (const char* name : {"t.pack-dbf", "t.pack-dbt", "t.pack-mdx", "t.new-mdx"}) {
      if (FileExists(Path(name))) return true;
    }
    return false;
  }

  // The check command runs first and settles a stopped pack if there is one, so a file found by
  // Leftovers() at the end is one that neither the pack nor the settling removed.
  void ExpectWhole(const std::string& when) {
    RunResult check = RunTool({"check", table_});
    EXPECT_EQ(check.status, kExitOk) << when << ": " << check.out << check.err;
    const std::string tags = Ok({"tags", table_});
    EXPECT_NE(tags.find("NAME"), std::string::npos) << when;
    EXPECT_NE(tags.find("AMT"), std::string::npos) << when;
    EXPECT_FALSE(Leftovers()) << when;
  }

  static constexpr int kRecords = 30;
  static constexpr int kLive = kRecords - kRecords / 3;
  std::string table_;
};

// The rebuilt tags may take more room than the old index file did: the
// count then says how much the files grew, not that nothing was saved.
TEST_F(PackTest, SaysWhenTheFilesGrew) {
  const std::string table = Path("u.dbf");
  Ok({"create", table, "NAME:C:12"});
  Ok({"index", "create", table, "NAME", "NAME"});
  // Taken while the table has no records, so the tag in it holds no keys. Put back after the
  // import, it gives the pack a small old index file to replace with one of 200 keys.
  const std::vector<uint8_t> empty_index = ReadFileBytes(Path("u.mdx"));
  std::string csv = "NAME\n";
  for (int i = 0; i < 200; ++i) csv += "name " + std::to_string(i) + "\n";
  WriteFileBytes(Path("u.csv"), std::vector<uint8_t>(csv.begin(), csv.end()));
  Ok({"import", table, Path("u.csv")});
  WriteFileBytes(Path("u.mdx"), empty_index);  // tags that missed every key
  // The table has no memo field and so no .dbt file; these two files are the whole set that the
  // pack's own count adds up.
  const auto set_size = [&] {
    return static_cast<int64_t>(ReadFileBytes(table).size() + ReadFileBytes(Path("u.mdx")).size());
  };
  const int64_t before = set_size();
  RunResult result = RunTool({"pack", table});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  const int64_t grown = set_size() - before;
  // The message looked for below is printed only when the files end up larger; with equal or
  // smaller sizes the pack reports bytes saved instead.
  ASSERT_GT(grown, 0);
  const size_t at = result.out.find("; the files grew by ");
  ASSERT_NE(at, std::string::npos) << result.out;
  // The searched text is 20 characters long, so the number starts at at + 20 and runs up to "
  // bytes". The digits may be grouped, so commas are taken out before comparing: "1,536" becomes
  // "1536".
  std::string count = result.out.substr(at + 20, result.out.find(" bytes\n", at) - at - 20);
  count.erase(std::remove(count.begin(), count.end(), ','), count.end());
  EXPECT_EQ(count, std::to_string(grown)) << result.out;
}

TEST_F(PackTest, KeepsTheLiveRecordsWithTheirMemosAndTags) {
  const size_t memo_before = ReadFileBytes(Path("t.dbt")).size();
  RunResult result = RunTool({"pack", table_});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  EXPECT_NE(result.out.find("20 records kept, 10 removed"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("new numbers"), std::string::npos);
  ExpectWhole("pack");
  EXPECT_LT(ReadFileBytes(Path("t.dbt")).size(), memo_before);
  // Record k of the packed table is the kth live one of before.
  int record = 0;
  for (int i = 1; i <= kRecords; ++i) {
    // Skipped records do not advance the new number: old 1, 2, 4, 5, 7 become 1, 2, 3, 4, 5.
    if (i % 3 == 0) continue;
    ++record;
    const std::string list = Ok({"list", "--format", "csv", "--from", std::to_string(record),
                                 "--count", "1", table_});
    // The comma after the name keeps n2 from matching n20 or n28.
    EXPECT_NE(list.find("n" + std::to_string(i) + ","), std::string::npos) << list;
    EXPECT_EQ(Ok({"memo", table_, std::to_string(record), "NOTE"}),
              i % 2 == 0 ? std::string(100 * i, 'a' + i % 26) : std::string());
  }
  // Without --keep-backup, PutInPlace makes no copy of the old table.
  EXPECT_FALSE(FileExists(Path("t.dbf.bak")));
}

TEST_F(PackTest, AMemoThatTwoRecordsNameIsCopiedOnce) {
  // Record 4 names record 2's memo, as a host may make it.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  // The header holds its own length at byte 8 and the length of one record at byte 10, both as
  // two-byte numbers.
  const size_t header = xdb::testing::BytesU16(bytes, 8);
  const size_t length = xdb::testing::BytesU16(bytes, 10);
  // Where NOTE starts within a record: one byte for the deletion mark, 12 for NAME and 6 for AMT,
  // so 19. The field itself is 10 bytes wide.
  const size_t note = 1 + 12 + 6;
  // Record n starts at header + (n - 1) * length, so this copies the block number from record 2
  // over that of record 4.
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(header + length + note), 10,
              bytes.begin() + static_cast<std::ptrdiff_t>(header + 3 * length + note));
  WriteFileBytes(table_, bytes);
  Ok({"reindex", table_});
  RunResult result = RunTool({"pack", table_, "--keep-backup"});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  // Records 2 and 4 become 2 and 3; both name one copy.
  EXPECT_EQ(Ok({"memo", table_, "2", "NOTE"}), std::string(200, 'c'));
  EXPECT_EQ(Ok({"memo", table_, "3", "NOTE"}), std::string(200, 'c'));
  const std::vector<uint8_t> packed = ReadFileBytes(table_);
  const size_t packed_header = xdb::testing::BytesU16(packed, 8);
  // Equal texts would also come from two separate copies. Equal block numbers in the new records 2
  // and 3 show that CopyRecords found the block in its map the second time.
  EXPECT_TRUE(std::equal(packed.begin() + static_cast<std::ptrdiff_t>(packed_header + length + note),
                         packed.begin() + static_cast<std::ptrdiff_t>(packed_header + length + note + 10),
                         packed.begin() + static_cast<std::ptrdiff_t>(packed_header + 2 * length + note)));
  for (const char* backup : {"t.dbf.bak", "t.dbt.bak", "t.mdx.bak"}) {
    EXPECT_TRUE(FileExists(Path(backup))) << backup;
  }
  // The backup must equal the table as it was edited above, deleted records included.
  EXPECT_EQ(ReadFileBytes(Path("t.dbf.bak")), bytes);
  ExpectWhole("pack --keep-backup");
}

TEST_F(PackTest, AnInterruptLeavesTheOldFiles) {
  const auto before = Files();
  int stopped = 0;
  // The interrupt comes later in the pack on each round: 1, 38, 75 and so on. A round that is
  // given up leaves the old files, so the next one starts from the same table.
  for (uint32_t nth = 1; nth < 2000; nth += 37) {
    RunResult result;
    {
      // The faulty platform is in force only inside this block; the checks after it run without
      // the fault.
      FaultPlatform platform;
      platform.InterruptAt(nth);
      ScopedPlatform scoped(&platform);
      result = RunTool({"pack", table_});
    }
    if (result.status == kExitOk) break;
    ASSERT_EQ(result.status, 130) << nth << ": " << result.err;
    ExpectWhole("interrupt at " + std::to_string(nth));
    if (result.err.find("the pack was given up; the table is as it was; stopped by an "
                        "interrupt") == std::string::npos) {
      // Once the new files are being put in place, the pack goes through.
      EXPECT_EQ(result.err, "xdb: pack: stopped by an interrupt once its work was done; "
                            "every file is closed\n");
      // Past that point the table has its 20 live records and no longer equals the bytes saved at
      // the start, so the loop ends here.
      EXPECT_NE(Ok({"info", table_}).find("records        20"), std::string::npos);
      break;
    }
    EXPECT_EQ(Files(), before) << nth;
    ++stopped;
  }
  // Guards against a loop that ends early and tests nothing: at least three rounds must have been
  // given up with the old files intact.
  EXPECT_GE(stopped, 3);
}

TEST_F(PackTest, RefusedCallsLeaveTheOldFilesOrTheNewOnes) {
  const auto before = Files();
  bool succeeded = false;
  for (uint32_t nth = 1; nth < 3000 && !succeeded; nth += 11) {
    RunResult result;
    {
      FaultPlatform platform;
      platform.FailAtAny(nth);
      ScopedPlatform scoped(&platform);
      result = RunTool({"pack", table_});
    }
    succeeded = result.status == kExitOk;
    // The next command settles a pack stopped half-way.
    RunResult info = RunTool({"info", "--format", "json", table_});
    ASSERT_EQ(info.status, kExitOk) << nth << ": " << info.err;
    // The count includes records marked deleted, so 30 means the old table and 20 the packed one.
    // Another number would mean a table that is neither.
    const bool old = info.out.find("\"records\": 30") != std::string::npos;
    const bool fresh = info.out.find("\"records\": 20") != std::string::npos;
    EXPECT_TRUE(old || fresh) << nth << ": " << info.out;
    if (old) {
      // Compared only after the info command above, because a pack stopped between its renames may
      // have the old memo or index file still under its .bak name.
      EXPECT_EQ(Files(), before) << nth << ": " << result.err;
    }
    ExpectWhole("refused at " + std::to_string(nth));
    // The pack reported failure although its table's rename had gone through, as when a later
    // rename of the memo or index file is refused. The command after it has then finished the job,
    // and record 3 must give old record 4's memo.
    if (fresh && !succeeded) {
      EXPECT_EQ(Ok({"memo", table_, "3", "NOTE"}), std::string(400, 'e')) << nth;
      break;  // the new files are in place: nothing more to refuse
    }
  }
}

TEST_F(PackTest, TheNextCommandSettlesWhatAKillLeft) {
  const auto before = Files();
  // Killed after the old memo file went aside, before the table's rename.
  WriteFileBytes(Path("t.pack-dbf"), {1, 2, 3});
  WriteFileBytes(Path("t.pack-dbt"), {4, 5});
  ASSERT_EQ(std::rename(Path("t.dbt").c_str(), Path("t.dbt.bak").c_str()), 0);
  RunResult undone = RunTool({"list", table_});
  EXPECT_EQ(undone.status, kExitOk) << undone.err;
  EXPECT_NE(undone.err.find("it is undone and the table is as it was"), std::string::npos)
      << undone.err;
  EXPECT_EQ(Files(), before);
  ExpectWhole("undone");

  // Killed after the table's rename: its memo and index files still aside.
  // The copy's index file names its own table, as the pack's new one would.
  const auto named = [](std::vector<uint8_t> mdx, const std::string& table) {
    // Writes the table's name into the 16 bytes from offset 4 and fills the rest with zeros:
    // "OTHER" takes bytes 4 to 8, and 9 to 19 become 0.
    for (size_t i = 0; i < 16 && 4 + i < mdx.size(); ++i) {
      mdx[4 + i] = i < table.size() ? static_cast<uint8_t>(table[i]) : 0;
    }
    return mdx;
  };
  std::string other = Path("other.dbf");
  for (const char* ext : {"dbf", "dbt", "mdx"}) {
    auto bytes = ReadFileBytes(Path(std::string("t.") + ext));
    // Without this the copied index file would still name T, and pack refuses an index file that
    // names another table unless --force is given.
    if (std::string(ext) == "mdx") bytes = named(bytes, "OTHER");
    WriteFileBytes(Path(std::string("other.") + ext), bytes);
  }
  // Packing a copy yields a real new set of files, from which the state after a kill is put
  // together by hand under the names of t.
  Ok({"pack", other});
  ASSERT_EQ(std::rename(Path("t.dbt").c_str(), Path("t.dbt.bak").c_str()), 0);
  ASSERT_EQ(std::rename(Path("t.mdx").c_str(), Path("t.mdx.bak").c_str()), 0);
  // The new table stands under its final name and there is no t.pack-dbf, so settling takes the
  // finishing branch and renames t.pack-dbt and t.pack-mdx into place.
  WriteFileBytes(table_, ReadFileBytes(other));
  WriteFileBytes(Path("t.pack-dbt"), ReadFileBytes(Path("other.dbt")));
  WriteFileBytes(Path("t.pack-mdx"), named(ReadFileBytes(Path("other.mdx")), "T"));
  RunResult finished = RunTool({"check", table_});
  EXPECT_EQ(finished.status, kExitOk) << finished.out << finished.err;
  EXPECT_NE(finished.err.find("it is finished"), std::string::npos) << finished.err;
  EXPECT_EQ(Ok({"memo", table_, "3", "NOTE"}), std::string(400, 'e'));
  ExpectWhole("finished");
}

}  // namespace
}  // namespace xdb::tool::testing
