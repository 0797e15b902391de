// Memo fields through the tool: creation with the memo file, texts and file
// bytes written, listed and printed unchanged, both memo layouts, and a
// memo file that is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/fault_platform.h"
#include "tests/support/memo_fixture.h"
#include "tests/support/table_fixture.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

// Runs the tool's commands inside the test process on real files and checks output, exit status
// and the raw bytes of a table and its memo file. SetUp leaves an empty table with two memo
// fields, so the first record a test appends is number 1. Later tests put a platform of their own
// between tool and files, MemoWriteFault to refuse one memo write and StopPlatform to refuse all
// changes from a point on, then read the files back without it. Those loops move the failing point
// forward until a run gets through undisturbed.
class MemoToolTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("notes.dbf");
    memo_ = Path("notes.dbt");
    Ok({"create", table_, "NAME:C:8", "NOTE:M", "BLOB:B"});
  }
  // Both layouts: the headed one of table_, and a terminated one (0x83).
  struct Layout {
    std::string table;
    std::string memo;
    // Added to a text's length before rounding up to blocks of 512: a text of 505 bytes needs two
    // blocks with the 8-byte header, but one with the 2-byte terminator.
    size_t overhead;  // the block header or the terminator
  };
  // Writes old.dbf and old.dbt anew and relies on SetUp for the headed pair, so both tables are
  // without records as long as the test calls this before it appends.
  std::vector<Layout> Layouts() {
    std::string old_table = Path("old.dbf");
    std::vector<xdb::testing::DbfField> fields = {{"NAME", 'C', 8}, {"NOTE", 'M', 10}};
    xdb::testing::DbfOptions options;
    options.version = 0x83;
    xdb::testing::WriteDbf(old_table, fields, {}, options);
    WriteFileBytes(Path("old.dbt"), xdb::testing::TerminatedFileBytes(1, 1));
    return {{table_, memo_, 8}, {old_table, Path("old.dbt"), 2}};
  }

  std::string table_;
  std::string memo_;
};

// The version byte 0x8B marks the headed layout; the tables with terminated memos in this file
// carry 0x83.
TEST_F(MemoToolTest, CreateMakesAnEmptyHeadedMemoFile) {
  EXPECT_EQ(ReadFileBytes(table_)[0], 0x8B);
  std::vector<uint8_t> memo = ReadFileBytes(memo_);
  // One block of 512 bytes and one byte more. The next free block is 1, so the first memo starts
  // at offset 1 * 512.
  ASSERT_EQ(memo.size(), 513u);
  EXPECT_EQ(xdb::testing::BytesU32(memo, 0), 1u);     // next free block
  EXPECT_EQ(xdb::testing::BytesU16(memo, 20), 512u);  // block size
  std::string info = Ok({"info", table_});
  EXPECT_NE(info.find("memo file      " + memo_ + " (513 bytes)\n"),
            std::string::npos);
}

TEST_F(MemoToolTest, CreateKeepsAMemoFileItWouldReplace) {
  std::string table = Path("other.dbf");
  std::string memo = Path("other.dbt");
  WriteFileBytes(memo, {'k', 'e', 'e', 'p'});
  RunResult refused = RunTool({"create", table, "NOTE:M"});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_EQ(refused.err,
            "xdb: " + memo + ": the file exists (--force replaces it)\n");
  // The refusal has to come before the table is made, or a table would be left beside a memo file
  // that is not its own.
  EXPECT_FALSE(xdb::testing::FileExists(table));
  Ok({"create", table, "NAME:C:5"});  // needs no memo file
  // Still the four bytes of "keep": a table without memo fields neither refuses the file beside it
  // nor touches it.
  EXPECT_EQ(ReadFileBytes(memo).size(), 4u);
  Ok({"create", "--force", table, "NOTE:M"});
  EXPECT_EQ(ReadFileBytes(memo).size(), 513u);
  // A new table without memo fields takes no old memo file over.
  Ok({"create", "--force", table, "NAME:C:5"});
  EXPECT_FALSE(xdb::testing::FileExists(memo));
}

TEST_F(MemoToolTest, MemosKeepTheirBytes) {
  // The length is given because the first byte is zero, which would end a plain C string at once.
  // The pair 0x1A 0x1A would end a terminated memo, so these bytes come back whole only from a
  // layout that does not search for an end.
  std::string binary("\x00\x01\x1a\x1a\r\n\xff end", 11);
  std::string file = Path("blob.bin");
  WriteFileBytes(file, std::vector<uint8_t>(binary.begin(), binary.end()));
  // 610 bytes, and 618 with the block header, so this memo runs over from one block into a second.
  std::string long_text = std::string(600, 'y') + "\nlast line";
  Ok({"append", table_, "NAME=one", "NOTE=first line\r\nsecond line",
      "BLOB=@" + file});
  // A value that starts with @ names a file to read; a doubled @ stands for one plain @, so the
  // memo stored is "@at sign". The empty BLOB has to read back as empty and not as an error.
  Ok({"append", table_, "NAME=two", "NOTE=@@at sign", "BLOB="});
  Ok({"append", table_, "NAME=three", "NOTE=" + long_text});

  struct Case {
    std::string record;
    std::string field;
    std::string bytes;
  } cases[] = {
      {"1", "NOTE", "first line\r\nsecond line"},
      {"1", "blob", binary},
      {"2", "NOTE", "@at sign"},
      {"2", "BLOB", ""},
      {"3", "NOTE", long_text},
  };
  for (const Case& c : cases) {
    // The output is compared whole: the memo command adds no newline of its own. The lower-case
    // "blob" shows that field names match in either case.
    EXPECT_EQ(Ok({"memo", table_, c.record, c.field}), c.bytes)
        << c.record << " " << c.field;
  }
  // JSON has to be valid UTF-8, so the byte 0xFF appears as the character U+00FF (0xC3 0xBF). The
  // listing is therefore not byte for byte the memo, as the memo command's output is.
  EXPECT_EQ(Ok({"list", "--format", "json", "--deleted", "hide", "--count", "2",
                table_}),
            "[\n"
            "  {\"NAME\": \"one\", \"NOTE\": \"first line\\r\\nsecond line\", "
            "\"BLOB\": \"\\u0000\\u0001\\u001a\\u001a\\r\\n\xC3\xBF end\"},\n"
            "  {\"NAME\": \"two\", \"NOTE\": \"@at sign\", \"BLOB\": \"\"}\n"
            "]\n");
  // Starting at record 2 leaves the binary memo out. The long text is quoted because it holds a
  // newline, and the empty BLOB gives an empty field.
  EXPECT_EQ(Ok({"list", "--format", "csv", "--from", "2", "--deleted", "hide",
                table_}),
            "NAME,NOTE,BLOB\r\ntwo,@at sign,\r\n"
            "three,\"" +
                long_text + "\",\r\n");
  std::string aligned = Ok({"list", "--deleted", "hide", table_});
  // The text is cut before its line end, with the dots standing for the lines that follow.
  EXPECT_NE(aligned.find("1  one    first line..."), std::string::npos)
      << aligned;
  // 37 characters and three dots fill the 40 of kTableMemoWidth. The newline comes right after the
  // dots, so the empty BLOB leaves no trailing blanks.
  EXPECT_NE(aligned.find("3  three  " + std::string(37, 'y') + "...\n"),
            std::string::npos);

  Ok({"update", table_, "1", "NOTE=changed"});
  EXPECT_EQ(Ok({"memo", table_, "1", "NOTE"}), "changed");
  // An update of one memo field must carry the other field's block number over unchanged.
  EXPECT_EQ(Ok({"memo", table_, "1", "BLOB"}), binary);
}

TEST_F(MemoToolTest, MemoCommandRefusesWhatIsNoMemo) {
  Ok({"append", table_, "NAME=one"});
  struct Case {
    std::vector<std::string> args;
    // The text between the "xdb: " prefix and the final newline; the loop adds both, so the
    // message is compared in full.
    std::string error;
  } cases[] = {
      {{"memo", table_, "1", "NAME"}, table_ + ": NAME is not a memo field"},
      {{"memo", table_, "1", "NOPE"}, table_ + ": no field named NOPE"},
      {{"memo", table_, "2", "NOTE"},
       table_ + ": record 2: no such record: the table has 1 record"},
      {{"append", table_, "NOTE=@" + Path("absent")},
       Path("absent") + ": cannot read the file"},
  };
  for (const Case& c : cases) {
    RunResult result = RunTool(c.args);
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.err, "xdb: " + c.error + "\n");
  }
}

TEST_F(MemoToolTest, TerminatedMemosOfVersion83) {
  // A table of version 0x83 keeps its memos terminated by 0x1A 0x1A.
  std::string table = Path("old.dbf");
  std::vector<xdb::testing::DbfField> fields = {{"NAME", 'C', 4},
                                                {"NOTE", 'M', 10}};
  xdb::testing::DbfOptions options;
  options.version = 0x83;
  xdb::testing::WriteDbf(table, fields,
                         {xdb::testing::DbfRecord(fields, {"a", "1"}),
                          xdb::testing::DbfRecord(fields, {"b", "3"})},
                         options);
  std::vector<uint8_t> memo = xdb::testing::TerminatedFileBytes(4, 1);
  // With its terminator this text takes 702 bytes, blocks 1 and 2, so the next memo can start at
  // block 3. Those are the numbers the two records hold in NOTE.
  xdb::testing::PutTerminatedMemo(&memo, 1, std::string(700, 'z'));
  xdb::testing::PutTerminatedMemo(&memo, 3, "short one");
  WriteFileBytes(Path("old.dbt"), memo);
  EXPECT_EQ(Ok({"memo", table, "1", "NOTE"}), std::string(700, 'z'));
  EXPECT_EQ(Ok({"memo", table, "2", "NOTE"}), "short one");
  // The tool has to write this layout too, not just read it; the memo read back must end before
  // the terminator.
  Ok({"append", table, "NAME=c", "NOTE=added"});
  EXPECT_EQ(Ok({"memo", table, "3", "NOTE"}), "added");
}

TEST_F(MemoToolTest, MissingMemoFileIsAnErrorButTheRecordsStillList) {
  Ok({"append", table_, "NAME=one", "NOTE=text"});
  // Removed after the append, so the record still names a block in a file that is gone.
  std::remove(memo_.c_str());
  RunResult result = RunTool({"list", "--format", "csv", table_});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err, "xdb: " + memo_ +
                            ": xBase error: Could not open the file: no such file. "
                            "(-246)\n");
  // The row is printed with its memo empty although the command fails, so the other fields can
  // still be read. The _deleted column is there because the command does not ask to hide it.
  EXPECT_EQ(result.out, "NAME,NOTE,BLOB,_deleted\r\none,,,false\r\n");
  RunResult info = RunTool({"info", table_});
  // Here the missing file is a warning and the status stays good, unlike in list, which needs the
  // memo's text.
  EXPECT_EQ(info.status, kExitOk);
  EXPECT_EQ(info.err, "xdb: warning: " + memo_ +
                          ": the table has memo fields but there is no memo "
                          "file\n");
}

TEST_F(MemoToolTest, DamagedFilesGiveAStatusNeverACrash) {
  // 700 characters and the header take 708 bytes, two blocks, so the damage also meets a memo that
  // crosses a block border.
  Ok({"append", table_, "NAME=one", "NOTE=" + std::string(700, 'n'), "BLOB=b"});
  Ok({"append", table_, "NAME=two", "NOTE=short"});
  const std::vector<uint8_t> table = ReadFileBytes(table_);
  const std::vector<uint8_t> memo = ReadFileBytes(memo_);
  // Works on one file while the other is whole, and puts the good bytes back at the end; without
  // that the memo pass would run against a damaged table.
  auto each_damage = [&](const std::vector<uint8_t>& good,
                         const std::string& path, size_t step) {
    for (size_t offset = 0; offset < good.size(); offset += step) {
      for (uint8_t value : {0x00, 0xFF, 0x7F}) {
        std::vector<uint8_t> bad = good;
        // One byte differs from the good file in a run, or none where it already had this value.
        // The tool shares the test's process, so a crash would end the test program itself.
        bad[offset] = value;
        WriteFileBytes(path, bad);
        for (const char* format : {"json", "table"}) {
          RunResult result = RunTool({"list", "--format", format, table_});
          EXPECT_TRUE(result.status == kExitOk || result.status == kExitFailure)
              << path << " offset " << offset;
        }
      }
    }
    // Cut short.
    for (size_t size : {size_t{0}, size_t{31}, good.size() / 2}) {
      // Both files are longer than 31 bytes, which the copy needs: begin() + size must not pass
      // the end.
      WriteFileBytes(path,
                     std::vector<uint8_t>(good.begin(), good.begin() + size));
      RunResult result = RunTool({"list", "--format", "csv", table_});
      EXPECT_TRUE(result.status == kExitOk || result.status == kExitFailure);
    }
    WriteFileBytes(path, good);
  };
  each_damage(table, table_, 1);
  // A step of 7 saves runs, as an offset costs six of them. It does not divide 512, so other
  // places are hit from block to block: 511 is the last byte of the first block, and 518 is byte 6
  // of the next.
  each_damage(memo, memo_, 7);
}

// The @ that append reads as a file name is plain text in a CSV file. Otherwise importing rows
// from elsewhere could pull the contents of a local file into the table.
TEST_F(MemoToolTest, CsvValuesAreAlwaysTheirOwnText) {
  std::string secret = Path("secret.txt");
  WriteFileBytes(secret, {'s', 'e', 'c', 'r', 'e', 't'});
  std::string csv = Path("rows.csv");
  std::string text = "NAME,NOTE\r\nfile,@" + secret + "\r\ntwo,@@two\r\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  Ok({"import", table_, csv});
  EXPECT_EQ(Ok({"memo", table_, "1", "NOTE"}), "@" + secret);
  // Both signs stay, since import has no special meaning for @ that a doubled one would have to
  // escape.
  EXPECT_EQ(Ok({"memo", table_, "2", "NOTE"}), "@@two");
  // What list writes, import reads back as it was.
  std::string listed = Ok({"list", "--format", "csv", table_});
  WriteFileBytes(csv, std::vector<uint8_t>(listed.begin(), listed.end()));
  std::string copy = Path("copy.dbf");
  Ok({"create", copy, "NAME:C:8", "NOTE:M", "BLOB:B"});
  Ok({"import", copy, csv});
  // Comparing the two listings covers quoting, empty fields and the _deleted column in one go.
  EXPECT_EQ(Ok({"list", "--format", "csv", copy}), listed);
  EXPECT_NE(RunTool({"append", "--help"}).out.find("@@"), std::string::npos);
}

TEST_F(MemoToolTest, ATerminatedMemoFileRefusesTheByte1A) {
  std::string table = Path("old.dbf");
  std::vector<xdb::testing::DbfField> fields = {{"NOTE", 'M', 10}};
  xdb::testing::DbfOptions options;
  options.version = 0x83;
  xdb::testing::WriteDbf(table, fields, {}, options);
  WriteFileBytes(Path("old.dbt"), xdb::testing::TerminatedFileBytes(1, 1));
  std::string file = Path("cut.bin");
  // A single 0x1A is enough for the refusal, although the terminator is a pair.
  WriteFileBytes(file, {'a', 0x1A, 'b'});
  const std::vector<uint8_t> table_before = ReadFileBytes(table);
  const std::vector<uint8_t> memo_before = ReadFileBytes(Path("old.dbt"));
  RunResult result = RunTool({"append", table, "NOTE=@" + file});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_NE(result.err.find(table + ": NOTE: the value holds the byte 0x1A"),
            std::string::npos)
      << result.err;
  // Table and memo file are compared whole, so a refused value may not leave even a changed header
  // behind.
  EXPECT_EQ(ReadFileBytes(table), table_before);
  EXPECT_EQ(ReadFileBytes(Path("old.dbt")), memo_before);
  // The headed layout holds any byte.
  Ok({"append", table_, "NOTE=@" + file});
  // The literal is split because a hex escape takes all hex digits that follow: "\x1Ab" would be
  // read as one escape.
  EXPECT_EQ(Ok({"memo", table_, "1", "NOTE"}), "a\x1A" "b");
}

TEST_F(MemoToolTest, AFailedRecordWritesNoMemo) {
  std::string table = Path("mixed.dbf");
  std::string memo = Path("mixed.dbt");
  // NOTE comes before the number field, so a tool that stored values field by field would have
  // written the memo before it met the bad number.
  Ok({"create", table, "NOTE:M", "N:N:5"});
  Ok({"append", table, "NOTE=kept", "N=1"});
  const std::vector<uint8_t> table_before = ReadFileBytes(table);
  const std::vector<uint8_t> memo_before = ReadFileBytes(memo);
  EXPECT_EQ(RunTool({"append", table, "NOTE=hello", "N=abc"}).status,
            kExitFailure);
  // Six digits do not fit the width of 5. The value is a number, unlike "abc", so this reaches a
  // different refusal, and through update.
  EXPECT_EQ(RunTool({"update", table, "1", "NOTE=hello", "N=123456"}).status,
            kExitFailure);
  std::string csv = Path("rows.csv");
  std::string text = "NOTE,N\nhello,x\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(RunTool({"import", table, csv}).status, kExitFailure);
  EXPECT_EQ(ReadFileBytes(table), table_before);
  EXPECT_EQ(ReadFileBytes(memo), memo_before);
}

// Makes the nth write to a memo file fail.
class MemoWriteFault : public FaultPlatform {
 public:
  // Counts from 1, because writes_ is raised before it is compared.
  explicit MemoWriteFault(uint32_t nth) : nth_(nth) {}
  bool FileOpen(const char16_t* name, bool read_only, bool shared,
                FileHandle* file) override {
    bool ok = FaultPlatform::FileOpen(name, read_only, shared, file);
    std::u16string text(name);
    // The size is tested first: for a shorter name, size() - 4 would wrap around and substr would
    // throw. A failed open leaves the remembered handle as it was.
    if (ok && text.size() > 4 && text.substr(text.size() - 4) == u".dbt") {
      memo_ = *file;
    }
    return ok;
  }
  bool FileWrite(FileHandle file, const void* buffer, uint32_t count,
                 uint32_t* done) override {
    // The order matters: writes to other files stop at the first test and are not counted. One
    // write fails and later ones go through, so the tool is able to undo what it did.
    if (file == memo_ && ++writes_ == nth_) {
      *done = 0;
      return false;
    }
    return FaultPlatform::FileWrite(file, buffer, count, done);
  }

 private:
  uint32_t nth_;
  uint32_t writes_ = 0;
  // Until a memo file has been opened this matches no handle of an open file.
  FileHandle memo_ = kInvalidFile;
};

// All values are valid here, so the failure comes in the middle of writing, after earlier writes
// have reached the memo file. Two memos in the record let it also fall after the first is stored.
TEST_F(MemoToolTest, MemosOfARecordThatFailsAreGivenBack) {
  Ok({"append", table_, "NAME=first", "NOTE=kept"});
  const std::vector<uint8_t> table_before = ReadFileBytes(table_);
  const std::vector<uint8_t> memo_before = ReadFileBytes(memo_);
  const std::vector<std::string> append = {
      "append", table_, "NAME=second", "NOTE=" + std::string(700, 'n'),
      "BLOB=blob"};
  bool succeeded = false;
  // A failed run has to leave the files as they were, so the next one starts from the same state
  // without a restore. The bound of 50 stops the loop if no run succeeds.
  for (uint32_t nth = 1; nth < 50 && !succeeded; ++nth) {
    RunResult result;
    {
      MemoWriteFault platform(nth);
      // The block ends the fault before the checks, which must read the files through the usual
      // platform.
      ScopedPlatform scoped(&platform);
      result = RunTool(append);
    }
    succeeded = result.status == kExitOk;
    if (succeeded) break;
    EXPECT_EQ(result.status, kExitFailure) << nth;
    EXPECT_EQ(ReadFileBytes(table_), table_before) << nth;
    std::vector<uint8_t> memo = ReadFileBytes(memo_);
    // The next free block is back at its old number, so the blocks taken for the failed record can
    // be handed out again.
    EXPECT_EQ(xdb::testing::BytesU32(memo, 0),
              xdb::testing::BytesU32(memo_before, 0))
        << nth;
    EXPECT_LE(memo.size(), memo_before.size()) << nth;
    EXPECT_EQ(Ok({"memo", table_, "1", "NOTE"}), "kept");
  }
  // Tells a loop that ended in success from one that ran into its bound.
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(Ok({"memo", table_, "2", "NOTE"}), std::string(700, 'n'));
  EXPECT_EQ(Ok({"memo", table_, "2", "BLOB"}), "blob");
}

// Lengths up to 1,500 bytes in an order that grows and shrinks the memo.
std::vector<size_t> RewriteLengths() {
  std::vector<size_t> lengths;
  // A fixed seed gives the same lengths in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The shift drops the low bits, which repeat quickly in a generator modulo 2^32. The first
    // seed becomes 3554416254; shifted it is 13884438, whose remainder by 1500 is 438, so the
    // first length is 439.
    lengths.push_back(1 + (seed >> 8) % 1500);
  }
  return lengths;
}

TEST_F(MemoToolTest, RewritesOfOneMemoKeepTheFileBounded) {
  const std::vector<size_t> lengths = RewriteLengths();
  for (const Layout& layout : Layouts()) {
    Ok({"append", layout.table, "NAME=one", "NOTE=first"});
    Ok({"append", layout.table, "NAME=two", "NOTE=second stays"});
    size_t largest = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      // The letter changes with each rewrite, so a text left from the rewrite before cannot pass
      // for the new one.
      const std::string text(lengths[i], static_cast<char>('a' + i % 26));
      Ok({"update", layout.table, "1", "NOTE=" + text});
      largest = std::max(largest, lengths[i]);
      // Reads back at 0, 97 and so on to 970, eleven times in place of a thousand.
      if (i % 97 == 0) {
        ASSERT_EQ(Ok({"memo", layout.table, "1", "NOTE"}), text) << i;
      }
    }
    // Rounds up to whole blocks: for 1500 bytes, (1508 + 511) / 512 is 3, and the limit below is
    // (2 * 3 + 2) * 512 = 4096 bytes. The doubling leaves room for old and new text at once; a
    // file that took new blocks for each rewrite would pass 512,000.
    const size_t blocks = (largest + layout.overhead + 511) / 512;
    // The memo of record two takes its own block.
    EXPECT_LE(ReadFileBytes(layout.memo).size(), (2 * blocks + 2) * 512) << layout.table;
    EXPECT_EQ(Ok({"memo", layout.table, "2", "NOTE"}), "second stays");
    // A memo blanked gives its blocks back too.
    Ok({"update", layout.table, "1", "NOTE="});
    EXPECT_EQ(Ok({"memo", layout.table, "1", "NOTE"}), "");
    EXPECT_EQ(Ok({"memo", layout.table, "2", "NOTE"}), "second stays");
  }
}

// Stops every change to the files from the nth on (writes, cuts, renames),
// as a kill at that moment would: what came before is in the files, nothing
// after it.
class StopPlatform : public FaultPlatform {
 public:
  explicit StopPlatform(uint32_t nth) : nth_(nth) {}
  // False after a run means that it made fewer than nth changes and was not disturbed.
  bool Stopped() const { return changes_ >= nth_; }
  bool FileWrite(FileHandle file, const void* buffer, uint32_t count,
                 uint32_t* done) override {
    if (Stop()) {
      if (done != nullptr) *done = 0;
      return false;
    }
    return FaultPlatform::FileWrite(file, buffer, count, done);
  }
  bool FileSetEnd(FileHandle file) override {
    // Stop() comes first so that the call is counted even when it is let through.
    return !Stop() && FaultPlatform::FileSetEnd(file);
  }
  bool FileRename(const char16_t* from, const char16_t* to) override {
    return !Stop() && FaultPlatform::FileRename(from, to);
  }

 private:
  // With nth 3, two changes go through and the third and all later ones are refused. Unlike a
  // single fault, this also blocks any attempt to undo, as nothing runs after a kill.
  bool Stop() { return ++changes_ >= nth_; }
  uint32_t nth_;
  uint32_t changes_ = 0;
};

// One rewrite, with each file call refused in turn (a failure the command
// sees) and stopped at each change in turn (a kill): afterwards the record
// names the old text or the new one, whole, the other record's memo is
// untouched, the table checks clean, and later memos never cover either.
TEST_F(MemoToolTest, ARewriteStoppedOrFailingAnywhereLeavesOneWholeText) {
  // The lengths are picked to change the block count in both layouts: 700 takes two blocks, 1300
  // three, 100 and 300 one.
  struct Case {
    const char* what;
    size_t before;  // the old text's length
    size_t after;   // the new text's
    bool last;      // the old memo is the file's last
  } cases[] = {
      {"the last memo grows", 700, 1300, true},
      {"the last memo shrinks", 1300, 100, true},
      {"a memo inside grows", 700, 1300, false},
      {"a memo inside shrinks", 1300, 300, false},
  };
  for (const Layout& layout : Layouts()) {
    // Put back after each case, so that record numbers start at 1 again and no blocks are left
    // over from the case before.
    const std::vector<uint8_t> empty_table = ReadFileBytes(layout.table);
    const std::vector<uint8_t> empty_memo = ReadFileBytes(layout.memo);
    for (const Case& c : cases) {
      const std::string old_text(c.before, 'o');
      const std::string new_text(c.after, 'n');
      const std::string other = "second stays";
      // Record one's memo inside the file, or moved past record two's.
      Ok({"append", layout.table, "NAME=one", "NOTE=" + (c.last ? "x" : old_text)});
      Ok({"append", layout.table, "NAME=two", "NOTE=" + other});
      // "x" had one block with record two's memo right behind it. The old text needs more, so it
      // has to move past that memo and becomes the last.
      if (c.last) Ok({"update", layout.table, "1", "NOTE=" + old_text});
      const std::vector<uint8_t> table_bytes = ReadFileBytes(layout.table);
      const std::vector<uint8_t> memo_bytes = ReadFileBytes(layout.memo);
      for (bool kill : {false, true}) {
        bool finished = false;
        for (uint32_t nth = 1; nth < 200 && !finished; ++nth) {
          const std::string when = layout.table + ": " + c.what +
                                   (kill ? ", stopped at change " : ", call refused ") +
                                   std::to_string(nth);
          SCOPED_TRACE(when);
          // Each nth starts from the same two files, since the run before may have changed them
          // and the appends below surely did.
          WriteFileBytes(layout.table, table_bytes);
          WriteFileBytes(layout.memo, memo_bytes);
          RunResult result;
          if (kill) {
            StopPlatform platform(nth);
            ScopedPlatform scoped(&platform);
            result = RunTool({"update", layout.table, "1", "NOTE=" + new_text});
            finished = !platform.Stopped();
          } else {
            FaultPlatform platform;
            platform.FailAtAny(nth);
            ScopedPlatform scoped(&platform);
            result = RunTool({"update", layout.table, "1", "NOTE=" + new_text});
            // No call was refused, so the command made fewer than nth calls and this run must show
            // the full success checked below.
            finished = platform.Injected() == 0;
          }
          const std::string now = Ok({"memo", layout.table, "1", "NOTE"});
          // Either text is right at any stopping point; a mix, a cut text or an error is not.
          EXPECT_TRUE(now == old_text || now == new_text) << when << ": " << now.size();
          if (finished) {
            EXPECT_EQ(result.status, kExitOk) << when << ": " << result.err;
            EXPECT_EQ(now, new_text) << when;
          }
          EXPECT_EQ(Ok({"memo", layout.table, "2", "NOTE"}), other) << when;
          RunResult check = RunTool({"check", layout.table});
          EXPECT_EQ(check.status, kExitOk) << when << ": " << check.out << check.err;
          // Later memos go around both.
          const std::string third(900, 't');
          Ok({"append", layout.table, "NAME=three", "NOTE=" + third});
          Ok({"append", layout.table, "NAME=four", "NOTE=" + std::string(40, 'f')});
          // Growing from one block to three makes the tool look for space again. If a block still
          // in use counted as free, one of the four texts read next would be damaged.
          Ok({"update", layout.table, "4", "NOTE=" + std::string(1100, 'g')});
          EXPECT_EQ(Ok({"memo", layout.table, "1", "NOTE"}), now) << when;
          EXPECT_EQ(Ok({"memo", layout.table, "2", "NOTE"}), other) << when;
          EXPECT_EQ(Ok({"memo", layout.table, "3", "NOTE"}), third) << when;
          EXPECT_EQ(Ok({"memo", layout.table, "4", "NOTE"}), std::string(1100, 'g')) << when;
        }
        EXPECT_TRUE(finished) << layout.table << ": " << c.what;
      }
      WriteFileBytes(layout.table, empty_table);
      WriteFileBytes(layout.memo, empty_memo);
    }
  }
}

TEST_F(MemoToolTest, AMemoThatTwoRecordsNameIsLeftToTheOther) {
  Ok({"append", table_, "NAME=one", "NOTE=" + std::string(600, 's')});
  Ok({"append", table_, "NAME=two", "NOTE=own"});
  // Record two names record one's memo, as a host may make it.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  // The 16-bit numbers at offsets 8 and 10 are the length of the header and of one record.
  const size_t header = xdb::testing::BytesU16(bytes, 8);
  const size_t length = xdb::testing::BytesU16(bytes, 10);
  const size_t note = 1 + 8;  // after the deletion flag and NAME
  // The ten bytes are the block number in NOTE. A record is 1 + 8 + 10 + 10 = 29 bytes, so the
  // copy goes from header + 9 to header + 38.
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(header + note), 10,
              bytes.begin() + static_cast<std::ptrdiff_t>(header + length + note));
  WriteFileBytes(table_, bytes);
  for (int i = 0; i < 3; ++i) {
    // Lengths 100, 600 and 1100 take one, two and three blocks. Writing in place or freeing the
    // old blocks would spoil the text record two still names.
    Ok({"update", table_, "1", "NOTE=" + std::string(100 + 500 * i, 'n')});
    EXPECT_EQ(Ok({"memo", table_, "2", "NOTE"}), std::string(600, 's')) << i;
  }
  // The other way round: record two moves to a memo of its own and must leave record one's last
  // text, the 1100 characters, alone.
  Ok({"update", table_, "2", "NOTE=its own now"});
  EXPECT_EQ(Ok({"memo", table_, "1", "NOTE"}), std::string(1100, 'n'));
}

}  // namespace
}  // namespace xdb::tool::testing
