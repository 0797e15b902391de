// XDBCreateTableNIndex: the files it writes, the keys it composes, and the
// descriptions it refuses before any file is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/write_fixture_test.h"
#include "index/index.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb::testing {
namespace {

// Creates tables, mostly through Create and once by calling XDBCreateTableNIndex directly, and
// judges the outcome by the returned status, the files on disk and the descriptions read back
// through the handles Open returns. Successful creations show how a loosely written host
// description is normalised; refused ones must return a specific status and leave no file behind,
// or leave existing files as they were. All tests but the missing-argument one build on kPeople,
// so a change to that list also changes the expected rows. Tests that open a table first assert
// that its creation succeeded, and close the handles at the end.
class CreateTest : public WriteTest {};

// The entries are deliberately untidy: a lower-case name, a lower-case type, a date width of 3,
// zero widths for L and M, and the host type T. The first test expects these to be stored as
// AMOUNT, type D of width 8, widths 1 and 10, and type N of width 20.
const std::vector<HostField> kPeople = {
    {"NAME", 'C', 20},  {"amount", 'N', 8, 2}, {"BORN", 'd', 3},
    {"ACTIVE", 'L', 0}, {"NOTES", 'M', 0},     {"ID", 'T', 20},
};

TEST_F(CreateTest, WritesTableMemoAndIndexFromTheBaseName) {
  ASSERT_EQ(Create("people.DBF", kPeople, {}), kOk);
  EXPECT_TRUE(FileExists(Path("people.dbf")));
  EXPECT_TRUE(FileExists(Path("people.dbt")));
  // No tags were asked for, yet an index file is still made, 2048 bytes long.
  EXPECT_EQ(ReadFileBytes(Path("people.mdx")).size(), 2048u);
  OpenFiles files = Open("people");
  ASSERT_GE(files.memo, 0);
  // DbfFieldInfoAll is given only a pointer, without a count, so the vector must already have room
  // for all six fields of kPeople.
  std::vector<FieldInfo> fields(6);
  uint32_t widest = 0;
  ASSERT_EQ(DbfFieldInfoAll(files.table, &widest, fields.data()), kOk);
  struct Expected {
    const char* name;
    char type;
    int32_t width;
    int32_t decimals;
  };
  // Rows are matched to fields by position, so they must stay in the order of kPeople.
  const Expected expected[] = {{"NAME", 'C', 20, 0},  {"AMOUNT", 'N', 8, 2},
                               {"BORN", 'D', 8, 0},   {"ACTIVE", 'L', 1, 0},
                               {"NOTES", 'M', 10, 0}, {"ID", 'N', 20, 0}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_STREQ(fields[i].name, expected[i].name);
    EXPECT_EQ(fields[i].type, expected[i].type) << expected[i].name;
    EXPECT_EQ(fields[i].width, expected[i].width) << expected[i].name;
    EXPECT_EQ(fields[i].decimals, expected[i].decimals) << expected[i].name;
  }
  // Starts at 1 so that a call that never wrote the count could not pass for an empty table.
  uint32_t count = 1;
  EXPECT_EQ(DbfRecordCount(files.table, &count), kOk);
  EXPECT_EQ(count, 0u);
  Close(&files);
}

TEST_F(CreateTest, NamesTheIndexAsGivenAndCutsOnlyTheLastComponent) {
  // The dot in the directory name is the trap: cutting the path at its last dot would turn
  // old.dir/people into old and create old.dbf, which is checked for below.
  ASSERT_TRUE(std::filesystem::create_directory(Path("old.dir")));
  ASSERT_EQ(Create("old.dir/people", kPeople, {}, false, nullptr), kOk);
  EXPECT_TRUE(FileExists(Path("old.dir/people.dbf")));
  EXPECT_TRUE(FileExists(Path("old.dir/people.mdx")));
  // kPeople has a memo field, but the false argument to Create means no memo file is made.
  EXPECT_FALSE(FileExists(Path("old.dir/people.dbt")));
  EXPECT_FALSE(FileExists(Path("old.dbf")));
  std::string index = Path("orders.idx");
  ASSERT_EQ(Create("people", kPeople, {}, false, index.c_str()), kOk);
  EXPECT_TRUE(FileExists(Path("orders.mdx")));
  EXPECT_EQ(index, Path("orders.idx"));  // the host's text stays as it was
}

TEST_F(CreateTest, ComposesEachTagsKeyTypeAndExpression) {
  // A key field is found whatever the case of its name: "name" here comes back as NAME in the
  // expression.
  std::vector<HostTag> tags = {
      {"BYNAME", 20, {"name"}},
      {"BYAMOUNT", 8, {"AMOUNT"}},
      {"BYBORN", 8, {"BORN"}},
      {"BYID", 20, {"ID"}},
      {"MIXED", 40, {"NAME", "BORN", "AMOUNT"}},
  };
  ASSERT_EQ(Create("people", kPeople, tags), kOk);
  OpenFiles files =
      Open("people", {"BYNAME", "BYAMOUNT", "BYBORN", "BYID", "MIXED"});
  struct Expected {
    int32_t key_type;
    int32_t key_length;
    const char* expression;
  };
  // A lone date field keeps key type D, while numbers go through STR with the field's width and
  // decimals and so become type C. Joining several fields gives C as well, with the date wrapped
  // in DTOC. The key length is the one the tag gave.
  const Expected expected[] = {
      {'C', 20, "NAME"},
      {'C', 8, "STR(AMOUNT,8,2)"},
      {'D', 8, "BORN"},
      {'C', 20, "STR(ID,20,0)"},
      {'C', 40, "NAME+DTOC(BORN)+STR(AMOUNT,8,2)"},
  };
  for (size_t i = 0; i < files.tags.size(); ++i) {
    TagInfo info;
    ASSERT_EQ(MdxTagInfo(files.tags[i], &info), kOk);
    EXPECT_EQ(MdxKeyTypeLetter(info.key_type), expected[i].key_type) << i;
    EXPECT_EQ(info.key_length, expected[i].key_length) << i;
    EXPECT_STREQ(info.expression, expected[i].expression);
  }
  Close(&files);
}

TEST_F(CreateTest, RefusesADescriptionThatCannotBeWrittenBeforeAnyFile) {
  std::vector<HostField> wide = kPeople;
  wide[0].width = 300;
  std::vector<HostField> long_name = kPeople;
  long_name[1].name = "AMOUNTSTOTAL";
  // Twelve STR parts of 19 characters and their joins: 239 characters.
  std::vector<HostField> many;
  std::vector<std::string> all;
  // Counting from 1000 keeps each name at ten characters, NUMBER1000 to NUMBER1011, so the names
  // pass and the refusal falls on the key expression.
  for (int i = 0; i < 12; ++i) {
    many.push_back({"NUMBER" + std::to_string(1000 + i), 'N', 12, 2});
    all.push_back(many.back().name);
  }
  // Each of these tags, T0 to T47, is acceptable alone; only their number causes the refusal.
  std::vector<HostTag> tags48;
  for (int i = 0; i < 48; ++i) {
    tags48.push_back({"T" + std::to_string(i), 20, {"NAME"}});
  }
  struct Case {
    const char* what;
    std::string table;
    std::vector<HostField> fields;
    std::vector<HostTag> tags;
    StatusCode status;
  };
  // Each case breaks one rule and keeps the rest valid, so the status identifies the rule. The bad
  // key field sits in the second tag, after a good one, to show that all tags are checked before a
  // file is made.
  const Case cases[] = {
      {"field name of 11", "people", long_name, {}, kFieldNameInvalid},
      {"C width 300", "people", wide, {}, kBadFieldLength},
      {"key field not in the table",
       "people",
       kPeople,
       {{"BYNAME", 20, {"NAME"}}, {"BAD", 20, {"NMAE"}}},
       kBadKeyExpression},
      {"logical key field",
       "people",
       kPeople,
       {{"BYACTIVE", 1, {"ACTIVE"}}},
       kBadKeyExpression},
      {"memo key field",
       "people",
       kPeople,
       {{"BYNOTES", 10, {"NOTES"}}},
       kBadKeyExpression},
      {"no key field",
       "people",
       kPeople,
       {{"EMPTY", 10, {}}},
       kBadKeyExpression},
      {"expression of 239",
       "numbers",
       many,
       {{"ALL", 100, all}},
       kBadKeyExpression},
      {"key of 101",
       "people",
       kPeople,
       {{"BYNAME", 101, {"NAME"}}},
       kInvalidKeyLength},
      {"key of 0",
       "people",
       kPeople,
       {{"BYNAME", 0, {"NAME"}}},
       kInvalidKeyLength},
      {"tag name of 11",
       "people",
       kPeople,
       {{"BYNAMEBYNAM", 20, {"NAME"}}},
       kInvalidTagName},
      {"tag name empty",
       "people",
       kPeople,
       {{"", 20, {"NAME"}}},
       kInvalidTagName},
      {"48 tags", "people", kPeople, tags48, kNoHandlesAvailable},
      {"base name of 9", "customers", kPeople, {}, kInvalidFilename},
  };
  // The cases share one directory and mostly one table name, so a file left by one case would also
  // fail those after it.
  for (const Case& c : cases) {
    EXPECT_EQ(Create(c.table, c.fields, c.tags), c.status) << c.what;
    for (const char* extension : {".dbf", ".dbt", ".mdx"}) {
      EXPECT_FALSE(FileExists(Path(c.table + extension)))
          << c.what << extension;
    }
  }
}

TEST_F(CreateTest, RefusesMissingArguments) {
  XdbField name = {const_cast<char*>("NAME"), 'C', 10, 0};
  XdbField* fields[] = {&name};
  // The list itself is present but its single entry is null, which must be refused just like a
  // null list.
  XdbField* no_field[] = {nullptr};
  std::string table = Path("people");
  EXPECT_EQ(XDBCreateTableNIndex(nullptr, 1, fields, nullptr, 0, nullptr, 0),
            kParameterNull);
  EXPECT_EQ(
      XDBCreateTableNIndex(table.c_str(), 1, nullptr, nullptr, 0, nullptr, 0),
      kParameterNull);
  EXPECT_EQ(
      XDBCreateTableNIndex(table.c_str(), 1, no_field, nullptr, 0, nullptr, 0),
      kParameterNull);
  EXPECT_EQ(
      XDBCreateTableNIndex(table.c_str(), 1, fields, nullptr, 1, nullptr, 0),
      kParameterNull);
  EXPECT_EQ(
      XDBCreateTableNIndex(table.c_str(), 0, fields, nullptr, 0, nullptr, 0),
      kInvalidFieldCount);
  // The tag list is null here as in the call with one tag, but a negative count is reported as a
  // bad count rather than a missing argument.
  EXPECT_EQ(
      XDBCreateTableNIndex(table.c_str(), 1, fields, nullptr, -1, nullptr, 0),
      kInvalidTagCount);
  EXPECT_FALSE(FileExists(Path("people.dbf")));
}

// The index file needs a handle; with none free a creation over an existing
// table fails before it empties the table.
TEST_F(CreateTest, WithEveryHandleInUseAnExistingTableStays) {
  ASSERT_EQ(Create("people", kPeople, {{"BYNAME", 20, {"NAME"}}}), kOk);
  const char* files[] = {"people.dbf", "people.dbt", "people.mdx"};
  std::vector<std::vector<uint8_t>> before;
  for (const char* file : files) before.push_back(ReadFileBytes(Path(file)));
  std::vector<int32_t> taken;
  // Takes slots until the allocation fails, so the test does not depend on how many handles exist.
  for (;;) {
    int32_t handle = -1;
    void* block = nullptr;
    if (SysSlotAlloc(&handle, kSlotTable, 8, &block) < 0) break;
    taken.push_back(handle);
  }
  // The same call succeeded above, so the lack of handles is the only difference.
  EXPECT_EQ(Create("people", kPeople, {{"BYNAME", 20, {"NAME"}}}),
            kNoHandlesAvailable);
  // Reached even when the expectation above fails, because EXPECT_EQ does not leave the test; an
  // ASSERT_EQ there would keep the slots taken.
  for (int32_t handle : taken) SysSlotRelease(handle);
  for (size_t i = 0; i < before.size(); ++i) {
    // Compares contents rather than existence, since a file that was opened for creation and
    // emptied would still exist.
    EXPECT_EQ(ReadFileBytes(Path(files[i])), before[i]) << files[i];
  }
}

}  // namespace
}  // namespace xdb::testing
