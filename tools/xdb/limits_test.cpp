// Limits named in the messages: field names and widths at create, the
// index file's name, and files that are no table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::FileExists;
using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

using LimitsTest = ToolTest;

// Each field description goes one step past a limit and must be refused as a usage error, with a
// message naming the limit and no file made.
TEST_F(LimitsTest, CreateNamesTheLimitAFieldPasses) {
  // Decimals may take at most the width less 2: 8 of 10, 3 of 5, 18 of 20. A width of 2 therefore
  // leaves no room for any.
  const struct {
    const char* field;
    const char* message;
  } cases[] = {
      {"CUSTOMERNAME:C:10", "field name 'CUSTOMERNAME' is longer than 10 characters"},
      {"NAME:C:255", "field 'NAME:C:255': a C field is 1 to 254 characters wide"},
      {"NAME:C:0", "field 'NAME:C:0': a C field is 1 to 254 characters wide"},
      {"N:N:21", "field 'N:N:21': an N field is 1 to 20 characters wide"},
      {"N:F:10:9", "field 'N:F:10:9': a field 10 wide has at most 8 decimals"},
      {"N:N:2:1", "field 'N:N:2:1': a field 2 wide has no room for decimals"},
      {"N:N:5:4", "field 'N:N:5:4': a field 5 wide has at most 3 decimals"},
  };
  for (const auto& c : cases) {
    const RunResult result = RunTool({"create", Path("t.dbf"), c.field});
    EXPECT_EQ(result.status, kExitUsage) << c.field;
    // Compares just the first line, since a usage error may be followed by more text.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              std::string("xdb: create: ") + c.message);
    // This also leaves the name free for the next case and for the table made at the end.
    EXPECT_FALSE(FileExists(Path("t.dbf")));
  }
  // The largest of each still make a table.
  Ok({"create", Path("t.dbf"), "ABCDEFGHIJ:C:254", "N:N:20:18", "F:F:20"});
}

// CUSTOMERS has nine characters, one too many for an index file. Creating the table succeeds with
// a warning, while creating the index fails.
TEST_F(LimitsTest, ALongTableNameIsToldAtCreateAndAtIndexCreate) {
  const std::string table = Path("customers.dbf");
  const RunResult created = RunTool({"create", table, "NAME:C:10"});
  EXPECT_EQ(created.status, kExitOk);
  // The whole error output is compared, so an extra line would fail the test too.
  EXPECT_EQ(created.err, "xdb: warning: " + table +
                             ": the index file name CUSTOMERS is longer than 8 characters: "
                             "the table can have no index file (xdb index create refuses it)\n");
  const RunResult index = RunTool({"index", "create", table, "NAME", "NAME"});
  EXPECT_EQ(index.status, kExitFailure);
  EXPECT_EQ(index.err, "xdb: " + Path("customers.mdx") +
                           ": the index file name CUSTOMERS is longer than 8 characters\n");
  // The refusal must leave neither the index file nor its .new-mdx file behind.
  EXPECT_FALSE(FileExists(Path("customers.mdx")));
  EXPECT_FALSE(FileExists(Path("customers.new-mdx")));
  // Eight characters are fine.
  EXPECT_EQ(Ok({"create", Path("people12.dbf"), "NAME:C:10"}), "");
}

// Spoils a good table in one way at a time, so that each message can be traced to a single cause.
TEST_F(LimitsTest, AFileThatIsNoTableIsSaidToBeNone) {
  Ok({"create", Path("ok.dbf"), "NAME:C:10"});
  // With one field and no records the file is 65 bytes: a 32-byte header, one 32-byte field
  // descriptor and an end byte. The last case cuts it to 40.
  const std::vector<uint8_t> table = ReadFileBytes(Path("ok.dbf"));
  std::vector<uint8_t> version = table;
  version[0] = 0x00;
  std::vector<uint8_t> length = table;
  // The low byte of the header's length. 65 is 0x41, so its high byte is 0 and the length now
  // reads as 16.
  length[8] = 0x10;
  std::vector<uint8_t> date = table;
  // Makes the month 13. The day stays as create wrote it, so the expected message takes it from
  // the table's own bytes.
  date[2] = 13;
  const std::string text = "hello, world\n";
  const struct {
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {{}, "empty file, not a table"},
      {std::vector<uint8_t>(text.begin(), text.end()),
       "not an xBase table (a table's header takes 32 bytes, the file has only 13) (-202)"},
      {version,
       "not an xBase table (its header begins with the byte 0x00, which names no table "
       "version) (-218)"},
      {length,
       "not an xBase table (its header gives its own length as 16 bytes, which is no 32-byte "
       "header followed by 32-byte field descriptors) (-219)"},
      {date,
       "not an xBase table (its header's date of last change, month 13 day " +
           std::to_string(table[3]) + ", is no date) (-220)"},
      {std::vector<uint8_t>(table.begin(), table.begin() + 40),
       "the file is cut short: its header says it is 65 bytes long, the file has 40 (-202)"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(Path("bad.dbf"), c.bytes);
    // Both commands must give the same message, so the check may not depend on which one opens the
    // file.
    for (const char* command : {"info", "list"}) {
      const RunResult result = RunTool({command, Path("bad.dbf")});
      EXPECT_EQ(result.status, kExitFailure);
      EXPECT_EQ(result.err, "xdb: " + Path("bad.dbf") + ": " + c.message + "\n");
    }
  }
}

}  // namespace
}  // namespace xdb::tool::testing
