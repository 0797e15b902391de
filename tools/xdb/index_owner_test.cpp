// An index file whose header names another table (copied from it): the
// commands that read warn, check reports it, and the commands that write
// refuse it unless --force.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/xdb/index_owner.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::FileExists;
using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

// Gives one table the index file of another and runs the commands on it, checking exit status,
// messages and file bytes. SetUp builds the mismatch afresh for each fixture test: other.dbf lies
// beside a copy of the index made for people.dbf. One test covers commands that read, one those
// that write, first refused and then forced. The last test needs no files and calls the name
// comparison directly.
class IndexOwnerTest : public ToolTest {
 protected:
  void SetUp() override {
    for (const char* name : {"people", "other"}) {
      const std::string table = Path(std::string(name) + ".dbf");
      Ok({"create", table, "NAME:C:10"});
      // Both tables get the same field and five records, so the record numbers in the copied index
      // exist in other.dbf too.
      for (int i = 0; i < 5; ++i) Ok({"append", table, "NAME=" + std::string(name) + std::to_string(i)});
    }
    Ok({"index", "create", Path("people.dbf"), "NAME", "NAME"});
    // other.dbf gets the index file of people.dbf, and the header's mark.
    WriteFileBytes(Path("other.mdx"), ReadFileBytes(Path("people.mdx")));
    std::vector<uint8_t> header = ReadFileBytes(Path("other.dbf"));
    // Byte 28 of the table header is the flag for an index file; people.dbf got its own through
    // index create, but other.dbf never had one made.
    header[28] = 1;
    WriteFileBytes(Path("other.dbf"), header);
    table_ = Path("other.dbf");
    // Ends where the messages part: the reading commands go on with the tags that name other
    // records, the forced ones with --force.
    warning_ = "xdb: warning: " + Path("other.mdx") +
               ": its header names the table PEOPLE, not OTHER: it may be another table's index";
  }
  std::string table_;
  std::string warning_;
};

TEST_F(IndexOwnerTest, ReadingCommandsWarnAndCheckReportsIt) {
  const std::vector<std::vector<std::string>> reads = {
      {"tags", table_},
      {"walk", table_, "NAME"},
      {"seek", table_, "NAME", "people1"},
      {"info", table_},
#if XDB_HAVE_SQLITE
      {"export", table_, Path("other.sqlite")},
#endif
  };
  for (const auto& args : reads) {
    const RunResult result = RunTool(args);
    EXPECT_EQ(result.status, kExitOk) << args[0] << ": " << result.err;
    // Position 0 means the warning comes before anything else on the error output, while text
    // after it is allowed.
    EXPECT_EQ(result.err.find(warning_ + ", whose tags name other records\n"), 0u)
        << args[0] << ": " << result.err;
  }
  const RunResult check = RunTool({"check", table_});
  // Unlike the reading commands, check counts the foreign name as a problem: it goes to the normal
  // output and the command fails.
  EXPECT_EQ(check.status, kExitFailure);
  EXPECT_NE(check.out.find(Path("other.mdx") +
                           ": its header names the table PEOPLE, not OTHER: it may be another "
                           "table's index\n"),
            std::string::npos)
      << check.out;
  // The table's own index file says nothing.
  const RunResult own = RunTool({"tags", Path("people.dbf")});
  EXPECT_EQ(own.err, "");
}

TEST_F(IndexOwnerTest, WritingCommandsRefuseItUnlessForced) {
  const std::string csv = Path("rows.csv");
  WriteFileBytes(csv, {'N', 'A', 'M', 'E', '\n', 'x', '\n'});
  // The order matters for the forced pass, which restores the index file but not the table. Record
  // 1 must still exist for the update and record 2 for the delete, so zap, which empties the
  // table, stands last.
  const std::vector<std::vector<std::string>> writes = {
      {"append", table_, "NAME=new"},
      {"update", table_, "1", "NAME=changed"},
      {"delete", table_, "2"},
      {"import", table_, csv},
      {"index", "create", table_, "TWICE", "NAME+NAME"},
      {"reindex", table_, "NAME"},
      {"index", "drop", table_, "NAME"},
      {"pack", table_},
      {"zap", table_},
  };
  // Both files are compared with these bytes after each refusal, so a command that wrote first and
  // refused later would be caught.
  const std::vector<uint8_t> table_bytes = ReadFileBytes(table_);
  const std::vector<uint8_t> index_bytes = ReadFileBytes(Path("other.mdx"));
  for (const auto& args : writes) {
    const RunResult refused = RunTool(args);
    EXPECT_EQ(refused.status, kExitFailure) << args[0];
    // Compared as a whole, so a second message beside the refusal fails the test as well.
    EXPECT_EQ(refused.err,
              "xdb: " + Path("other.mdx") +
                  ": its header names the table PEOPLE, not OTHER: it may be another table's "
                  "index; without --force nothing is written (`xdb reindex --force` makes it "
                  "anew for this table)\n")
        << args[0];
    EXPECT_EQ(ReadFileBytes(table_), table_bytes) << args[0];
    EXPECT_EQ(ReadFileBytes(Path("other.mdx")), index_bytes) << args[0];
  }
  // Taken by value, since --force is appended to each command and the list is const.
  for (auto args : writes) {
    // Each on the copied index file: some commands make it anew.
    WriteFileBytes(Path("other.mdx"), index_bytes);
    args.push_back("--force");
    const RunResult forced = RunTool(args);
    EXPECT_EQ(forced.status, kExitOk) << args[0] << ": " << forced.err;
    EXPECT_NE(forced.err.find(warning_ + "; kept up to date all the same (--force)\n"),
              std::string::npos)
        << args[0] << ": " << forced.err;
  }
  // Made anew, the index file is the table's own.
  Ok({"reindex", "--force", table_});
  // No warning any more shows that the rebuilt header records this table's name.
  EXPECT_EQ(RunTool({"tags", table_}).err, "");
  // The rebuild must leave no file of this name beside the table.
  EXPECT_FALSE(FileExists(Path("other.new-mdx")));
}

// Each row is a recorded name, a base name and whether they conflict. PEOPLE against "people2"
// does, as 6 characters are fewer than the 8 at which a name may have been cut; CUSTOMER against
// "customers" does not. In the last row the bytes 0xD6 and 0xF6 differ but lie beyond ASCII, so
// they match.
TEST(IndexOwnerNames, DifferOnlyWhenTheyCertainlyNameAnotherTable) {
  const struct {
    const char* recorded;
    const char* base;
    bool another;
  } cases[] = {
      {"PEOPLE", "people", false},   {"PEOPLE", "PEOPLE", false},
      {"", "people", false},         {"PEOPLE", "other", true},
      {"PEOPLE", "people2", true},   {"CUSTOMER", "customers", false},
      {"CUST", "customers", true},   {"GR\xD6SSE", "gr\xF6sse", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesAnotherTable(c.recorded, c.base), c.another) << c.recorded << " " << c.base;
  }
  // The dot in the directory b.c must not be taken for the start of the extension, and a bare name
  // without one comes back whole.
  EXPECT_EQ(TableBaseName("/a/b.c/people.dbf"), "people");
  EXPECT_EQ(TableBaseName("people"), "people");
}

}  // namespace
}  // namespace xdb::tool::testing
