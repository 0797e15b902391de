// The driver's record writing: field puts, appends with their keys in one tag
// or several, rewrites that move the key, deletion and emptying.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/open_tables.h"
#include "driver/write_fixture_test.h"
#include "index/index.h"
#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb::testing {
namespace {

// Drives the exported record-writing calls against real table, memo and index files and reads the
// results back from those files. Before a test body runs, the fixture creates and opens the table
// "people" with two tags and records which index belongs to it; afterwards that record is cleared.
// Tests fill the record buffer through field puts or pass a whole image, then compare stored
// values and tag entries, which read as key=record number. Positions in this list are the field
// numbers used by the puts, and Person must build its image in the same order.
const std::vector<HostField> kFields = {
    {"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D'},
    {"ACTIVE", 'L'},   {"NOTES", 'M'},        {"PHOTO", 'B'},
};
// Amount keys are eight characters wide with two decimals, right-aligned: -5 is expected as "
// -5.00" and 10.25 as "   10.25".
const std::vector<HostTag> kTags = {
    {"BYNAME", 10, {"NAME"}},
    {"BYAMOUNT", 8, {"AMOUNT"}},
};

// Values go in the order of kFields, because an image carries no field names. Both memo fields get
// block number 0, so no memo is written for a person.
Image Person(const std::string& name, double amount,
             const std::string& born = "19991231") {
  Image image;
  image.Text(name, 10).Number(amount).Date(born).Logical('T').Memo(0).Memo(0);
  return image;
}

class RecordWriteTest : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    ASSERT_EQ(Create("people", kFields, kTags), kOk);
    files_ = Open("people", {"BYNAME", "BYAMOUNT"});
    // XDBOpenForWriteAndRead records this pair too. Emptying the table depends on it to reach the
    // tags of the index file.
    OpenTableIndexSet(files_.table, files_.index);
  }
  void TearDown() override {
    // The record is a global array indexed by table handle, so a pair left behind would tie a
    // later test's table to an index that is gone.
    OpenTablesForgetAll();
    WriteTest::TearDown();
  }

  // The positions follow the list of names given to Open in SetUp.
  int32_t by_name() const { return files_.tags[0]; }
  int32_t by_amount() const { return files_.tags[1]; }

  // Appends a record image with its keys in both tags; its number.
  uint32_t Append(const Image& image) {
    // EXPECT is used below because ASSERT returns without a value and would not compile in a
    // function that returns one.
    uint32_t record = 0;
    int32_t tags[] = {by_name(), by_amount()};
    EXPECT_EQ(XDBInsertRecordAndTagsForZPH(files_.table, image.data(), &record,
                                           0, tags, 2),
              kOk);
    return record;
  }
  // Memos live in their own file, so an unchanged size shows that a refused put wrote no memo.
  uint32_t MemoFileSize() {
    return static_cast<uint32_t>(ReadFileBytes(Path("people.dbt")).size());
  }

  OpenFiles files_;
};

// Field puts change only the record buffer, except that memo and binary values are written to the
// memo file at once. The insert with a null image then appends the buffer as the record.
TEST_F(RecordWriteTest, FieldPutsThenAnAppendWithoutImage) {
  const double amount = 12.5;
  // The leading zero byte shows that the length comes from the length text and not from a string
  // end.
  const char photo[] = {'\0', 'P', 'N', 'G'};
  // A given name wins over the number, and the lower-case "name" must find NAME.
  ASSERT_EQ(XDBPutFieldData(files_.table, files_.memo, "Ann", 'C', 0, "name",
                            nullptr),
            kOk);
  ASSERT_EQ(XDBPutFieldData(files_.table, files_.memo, &amount, 'N', 1, nullptr,
                            nullptr),
            kOk);
  ASSERT_EQ(XDBPutFieldData(files_.table, files_.memo, "20240229", 'D', 2,
                            nullptr, nullptr),
            kOk);
  ASSERT_EQ(
      XDBPutFieldData(files_.table, files_.memo, "y", 'L', 3, nullptr, nullptr),
      kOk);
  // The number 0 is ignored in favour of the name. WriteMemo replaces the empty text by one space,
  // which is what NOTES reads back as.
  ASSERT_EQ(
      XDBPutFieldData(files_.table, files_.memo, "", 'M', 0, "NOTES", nullptr),
      kOk);
  // ParseLength skips the blanks around the 4, so exactly four bytes are stored.
  ASSERT_EQ(
      XDBPutFieldData(files_.table, files_.memo, photo, 'B', 5, nullptr, " 4 "),
      kOk);
  uint32_t record = 0;
  // Only the name tag is passed, so the amount tag must still be empty at the end.
  ASSERT_EQ(
      XDBInsertRecordAndTag(files_.table, nullptr, &record, 0, by_name(), 0),
      kOk);
  EXPECT_EQ(record, 1u);
  EXPECT_EQ(Value(files_, 1, "NAME"), "Ann");
  EXPECT_EQ(Value(files_, 1, "AMOUNT"), "12.5");
  EXPECT_EQ(Value(files_, 1, "BORN"), "20240229");
  EXPECT_EQ(Value(files_, 1, "ACTIVE"), "\x01");
  EXPECT_EQ(Value(files_, 1, "NOTES"), " ");
  EXPECT_EQ(Value(files_, 1, "PHOTO"), std::string(photo, 4));
  EXPECT_EQ(Keys(by_name()), std::vector<std::string>{"Ann=1"});
  EXPECT_TRUE(Keys(by_amount()).empty());
}

TEST_F(RecordWriteTest, FieldPutsRefusedLeaveBufferAndMemoFileAlone) {
  const double amount = 1.0;
  uint32_t memo_size = MemoFileSize();
  struct Case {
    const char* what;
    const void* value;
    int32_t type;
    uint32_t number;
    const char* name;
    const char* length;
    StatusCode status;
  };
  // Checks run in the order value, field, field type, length, and the memo is written only after
  // them. Number 6 is one past the last field; 65536 would become 0, the NAME field, if it were
  // cut to 16 bits. The length 4294967296 is one more than 32 bits hold and would wrap to 0, an
  // empty value.
  const Case cases[] = {
      {"null value", nullptr, 'C', 0, nullptr, nullptr, kParameterNull},
      {"no such name", "x", 'C', 0, "NOPE", nullptr, kFieldNameInvalid},
      {"number past the fields", "x", 'C', 6, nullptr, nullptr,
       kInvalidFieldCount},
      {"number beyond 16 bits", "x", 'C', 65536, nullptr, nullptr,
       kInvalidFieldCount},
      {"memo into a C field", "text", 'M', 0, nullptr, nullptr, kBadData},
      {"binary into an N field", &amount, 'B', 1, nullptr, "8", kBadData},
      {"binary without length", "data", 'B', 5, nullptr, nullptr,
       kParameterNull},
      {"binary length not a number", "data", 'B', 5, nullptr, "4x", kBadData},
      {"binary length blank", "data", 'B', 5, nullptr, " ", kBadData},
      {"binary length negative", "data", 'B', 5, nullptr, "-4", kBadData},
      {"binary length past 32 bits", "data", 'B', 5, nullptr, "4294967296",
       kBadData},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XDBPutFieldData(files_.table, files_.memo, c.value, c.type,
                              c.number, c.name, c.length),
              c.status)
        << c.what;
  }
  EXPECT_EQ(MemoFileSize(), memo_size);
  // A binary value of length 0 is stored as one space.
  ASSERT_EQ(
      XDBPutFieldData(files_.table, files_.memo, "", 'B', 5, nullptr, "0"),
      kOk);
  uint32_t record = 0;
  // Tag -1 names no tag, so the record alone is appended. Its empty NAME shows that the refused
  // puts to field 0 left the buffer untouched.
  ASSERT_EQ(XDBInsertRecordAndTag(files_.table, nullptr, &record, 0, -1, 0),
            kOk);
  EXPECT_EQ(Value(files_, record, "PHOTO"), " ");
  EXPECT_EQ(Value(files_, record, "NAME"), "<empty>");
}

TEST_F(RecordWriteTest, InsertWithMemoFlagWritesAMemoText) {
  uint32_t block = 0;
  // With the memo flag set, the handle is that of the memo file, the number receives the memo's
  // block, and the tag handle is ignored.
  ASSERT_EQ(XDBInsertRecordAndTag(files_.memo, "first\r\nsecond", &block, 1,
                                  by_name(), 0),
            kOk);
  EXPECT_GE(block, 1u);
  char* text = nullptr;
  ASSERT_EQ(DbtRead(files_.memo, static_cast<int32_t>(block), &text, 0), kOk);
  EXPECT_STREQ(text, "first\r\nsecond");
  SysFree(text);
  // Starts at 1 so that a count of 0 can only come from the call.
  uint32_t count = 1;
  ASSERT_EQ(DbfRecordCount(files_.table, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(XDBInsertRecordAndTag(files_.memo, nullptr, &block, 1, -1, 0),
            kParameterNull);
}

// Names and amounts arrive out of order, so the expected lists prove sorting by key and not by
// record number.
TEST_F(RecordWriteTest, AppendsKeepEveryTagInKeyOrder) {
  EXPECT_EQ(Append(Person("Cy", 30)), 1u);
  EXPECT_EQ(Append(Person("Ann", 10.25)), 2u);
  EXPECT_EQ(Append(Person("Bob", -5)), 3u);
  EXPECT_EQ(Keys(by_name()),
            (std::vector<std::string>{"Ann=2", "Bob=3", "Cy=1"}));
  EXPECT_EQ(Keys(by_amount()), (std::vector<std::string>{
                                   "   -5.00=3", "   10.25=2", "   30.00=1"}));
  // Without tags the record alone is written.
  uint32_t record = 0;
  EXPECT_EQ(XDBInsertRecordAndTagsForZPH(files_.table, Person("Dee", 1).data(),
                                         &record, 0, nullptr, 0),
            kOk);
  EXPECT_EQ(record, 4u);
  EXPECT_EQ(Keys(by_name()).size(), 3u);
  // Refused tag lists write nothing.
  EXPECT_EQ(XDBInsertRecordAndTagsForZPH(files_.table, Person("Eve", 1).data(),
                                         &record, 0, nullptr, 1),
            kParameterNull);
  // The count is tested before the list pointer, so -1 with a null list reports the count.
  EXPECT_EQ(XDBInsertRecordAndTagsForZPH(files_.table, Person("Eve", 1).data(),
                                         &record, 0, nullptr, -1),
            kInvalidTagCount);
  uint32_t count = 0;
  ASSERT_EQ(DbfRecordCount(files_.table, &count), kOk);
  EXPECT_EQ(count, 4u);
}

TEST_F(RecordWriteTest, AKeyThatFailsLeavesTheRecordAndAnUpdateAddsIt) {
  // A slot holding no tag.
  int32_t closed_tag = MdxTagHandle(MdxTagHandleSlot(by_amount()) + 10,
                                    MdxTagHandleIndex(by_amount()));
  uint32_t record = 0;
  int32_t tags[] = {by_name(), closed_tag};
  EXPECT_LT(XDBInsertRecordAndTagsForZPH(files_.table, Person("Ann", 7).data(),
                                         &record, 0, tags, 2),
            0);
  EXPECT_EQ(record, 1u);
  EXPECT_EQ(Value(files_, 1, "NAME"), "Ann");
  EXPECT_EQ(Keys(by_name()), std::vector<std::string>{"Ann=1"});
  EXPECT_TRUE(Keys(by_amount()).empty());
  // The repair: rewriting the record adds the key it lacks.
  EXPECT_EQ(XDBUpdateRecord(files_.table, by_amount(), nullptr, &record, 0),
            kOk);
  EXPECT_EQ(Keys(by_amount()), std::vector<std::string>{"    7.00=1"});
}

TEST_F(RecordWriteTest, UpdateMovesTheKeyOfTheRecord) {
  Append(Person("Ann", 1));
  Append(Person("Bob", 2));
  Append(Person("Cy", 3));
  uint32_t record = 2;
  // The former key "Bob" is read from record 2 before the rewrite; as it differs from "Zed", it is
  // removed before the new key is added.
  EXPECT_EQ(XDBUpdateRecord(files_.table, by_name(), Person("Zed", 2).data(),
                            &record, 0),
            kOk);
  EXPECT_EQ(Value(files_, 2, "NAME"), "Zed");
  EXPECT_EQ(Keys(by_name()),
            (std::vector<std::string>{"Ann=1", "Cy=3", "Zed=2"}));
  // Through field puts, the buffer as they left it is what is written.
  ASSERT_EQ(XDBPutFieldData(files_.table, -1, "Abe", 'C', 0, nullptr, nullptr),
            kOk);
  record = 3;
  // Reading record 3 for its former key "Cy" replaces the buffer, so "Abe" reaches the file only
  // because the buffer is copied first and put back.
  EXPECT_EQ(XDBUpdateRecord(files_.table, by_name(), nullptr, &record, 0), kOk);
  EXPECT_EQ(Value(files_, 3, "NAME"), "Abe");
  EXPECT_EQ(Keys(by_name()),
            (std::vector<std::string>{"Abe=3", "Ann=1", "Zed=2"}));
  // An unchanged key stays as it was, with the tag's warning.
  record = 1;
  // The warning comes from adding a key that is already there, after the record was written, so
  // the new amount 9 is stored all the same.
  EXPECT_EQ(XDBUpdateRecord(files_.table, by_name(), Person("Ann", 9).data(),
                            &record, 0),
            kAlreadyExists);
  EXPECT_EQ(Keys(by_name()),
            (std::vector<std::string>{"Abe=3", "Ann=1", "Zed=2"}));
  EXPECT_EQ(Value(files_, 1, "AMOUNT"), "9");
  // Numbers outside the table change nothing.
  for (uint32_t outside : {0u, 4u, 0x80000000u}) {
    record = outside;
    EXPECT_EQ(XDBUpdateRecord(files_.table, by_name(), Person("Max", 1).data(),
                              &record, 0),
              kFilePointerRepositionFailed)
        << outside;
  }
  EXPECT_EQ(Keys(by_name()),
            (std::vector<std::string>{"Abe=3", "Ann=1", "Zed=2"}));
  EXPECT_EQ(XDBUpdateRecord(files_.table, by_name(), nullptr, nullptr, 0),
            kParameterNull);
}

// A deleted record whose entries are gone (its delete took the named tag's,
// a rebuild takes every other) is found through every tag once rewritten,
// also where its key stays the same.
TEST_F(RecordWriteTest, UpdateOfADeletedRecordEntersTheKeysThatStay) {
  Append(Person("Ann", 1));
  Append(Person("Bob", 2));
  // Bob deleted through BYNAME and without his BYAMOUNT entry.
  auto delete_without_entries = [this] {
    uint32_t record = 2;
    int32_t tag = by_name();
    ASSERT_EQ(XDBDeleteRecord(&files_.table, &tag, "Bob", &record, 0), kOk);
    ASSERT_EQ(DbfRecordRead(files_.table, 2), kRecordDeleted);
    uint8_t* amount_key = nullptr;
    ASSERT_GE(MdxKeyMake(files_.table, by_amount(), &amount_key), 0);
    ASSERT_EQ(MdxKeyDelete(by_amount(), amount_key, 2), kOk);
    SysFree(amount_key);
    ASSERT_EQ(Keys(by_amount()).size(), 1u);
  };
  // Through either tag: the other tag's key, unchanged, is entered again.
  for (int32_t named : {by_name(), by_amount()}) {
    SCOPED_TRACE(named);
    delete_without_entries();
    if (HasFatalFailure()) return;
    uint32_t record = 2;
    EXPECT_GE(XDBUpdateRecord(files_.table, named, Person("Bob", 2).data(),
                              &record, 0),
              0);
    EXPECT_EQ(DbfRecordRead(files_.table, 2), kOk);
    EXPECT_EQ(Keys(by_name()), (std::vector<std::string>{"Ann=1", "Bob=2"}));
    EXPECT_EQ(Keys(by_amount()).size(), 2u);
  }
}

TEST_F(RecordWriteTest, DeleteMarksTheRecordAndRemovesTheHostsKey) {
  Append(Person("Ann", 1));
  Append(Person("Bob", 2));
  uint32_t record = 2;
  int32_t tag = by_name();
  EXPECT_EQ(XDBDeleteRecord(&files_.table, &tag, "Bob", &record, 0), kOk);
  EXPECT_EQ(DbfRecordRead(files_.table, 2), kRecordDeleted);
  EXPECT_EQ(Keys(by_name()), std::vector<std::string>{"Ann=1"});
  // A key the tag does not hold: the record is deleted, the tag warns.
  record = 1;
  // The key to remove comes from the host and is not compared with the record, so "Ann=1" stays in
  // the tag although record 1 is now deleted.
  EXPECT_EQ(XDBDeleteRecord(&files_.table, &tag, "Nobody", &record, 0),
            kKeyNotFound);
  EXPECT_EQ(DbfRecordRead(files_.table, 1), kRecordDeleted);
  EXPECT_EQ(Keys(by_name()), std::vector<std::string>{"Ann=1"});
  // Refused before anything changes.
  Append(Person("Cy", 3));
  record = 3;
  // The key is taken before the record is marked, so a null key leaves record 3 undeleted.
  EXPECT_EQ(XDBDeleteRecord(&files_.table, &tag, nullptr, &record, 0),
            kParameterNull);
  EXPECT_EQ(XDBDeleteRecord(&files_.table, nullptr, "Cy", &record, 0),
            kParameterNull);
  EXPECT_EQ(DbfRecordRead(files_.table, 3), kOk);
  record = 9;
  // Marking record 9 fails first, and the call returns before it touches the key "Cy".
  EXPECT_EQ(XDBDeleteRecord(&files_.table, &tag, "Cy", &record, 0),
            kFilePointerRepositionFailed);
  EXPECT_EQ(Keys(by_name()), (std::vector<std::string>{"Ann=1", "Cy=3"}));
}

TEST_F(RecordWriteTest, DeleteInAUniqueTagKeepsAnotherRecordsKey) {
  ASSERT_EQ(
      MdxTagCreate(files_.index, "UNIQUE", 'C' + kMdxTagUnique, "NAME", 10),
      kOk);
  int32_t unique = -1;
  ASSERT_EQ(MdxTagOpenByName(&unique, files_.index, "UNIQUE"), kOk);
  files_.tags.push_back(unique);
  uint32_t record = 0;
  ASSERT_EQ(XDBInsertRecordAndTag(files_.table, Person("Ann", 1).data(),
                                  &record, 0, unique, 0),
            kOk);
  // The second "Ann" is still appended, as record 2; only its key is refused.
  EXPECT_EQ(XDBInsertRecordAndTag(files_.table, Person("Ann", 2).data(),
                                  &record, 0, unique, 0),
            kAlreadyExists);
  // Removal matches the key together with the record number. The tag holds "Ann" for record 1, so
  // deleting record 2 must not take that entry away.
  EXPECT_EQ(XDBDeleteRecord(&files_.table, &unique, "Ann", &record, 0),
            kKeyNotFound);
  EXPECT_EQ(Keys(unique), std::vector<std::string>{"Ann=1"});
}

// A date tag written by the earlier day-number rule (this engine's before
// it keyed every date by its day number, and other writers'): its keys of
// dates before 1901 and after 2100 are a day or more off the day numbers.
class OldRuleTagTest : public RecordWriteTest {
 protected:
  // The tag BORN on the table's date field; with old_rule its entries are
  // entered as that rule keys the records' dates.
  void MakeBornTag(bool unique, const std::vector<Image>& people) {
    ASSERT_EQ(MdxTagCreate(files_.index, "BORN",
                           'D' + (unique ? kMdxTagUnique : 0), "BORN", 8),
              kOk);
    ASSERT_EQ(MdxTagOpenByName(&by_born_, files_.index, "BORN"), kOk);
    files_.tags.push_back(by_born_);
    for (const Image& person : people) {
      const uint32_t record = Append(person);
      ASSERT_EQ(MdxKeyAdd(by_born_, Key(Born(record), true).data(), record),
                kOk);
    }
  }
  // The date field of record as stored, YYYYMMDD.
  std::string Born(uint32_t record) { return Value(files_, record, "BORN"); }
  // The key of a date YYYYMMDD, by the day number or by the earlier rule.
  static std::vector<uint8_t> Key(const std::string& date, bool old_rule) {
    std::vector<uint8_t> key(kMdxDateKeySize);
    const int32_t year = std::stoi(date.substr(0, 4));
    const int32_t month = std::stoi(date.substr(4, 2));
    const int32_t day = std::stoi(date.substr(6, 2));
    EXPECT_TRUE(old_rule ? MdxDateKeyOldRule(year, month, day, key.data())
                         : MdxDateKeyFromDate(year, month, day, key.data()))
        << date;
    return key;
  }
  static std::string Entry(const std::vector<uint8_t>& key, uint32_t record) {
    return std::to_string(static_cast<int64_t>(MdxDateKeyValue(key.data()))) +
           "=" + std::to_string(record);
  }
  // Every entry of the tag in key order, as "day number=record".
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    uint8_t key[kMdxKeyBufferSize];
    uint32_t record = 0;
    StatusCode status = MdxKeyFirst(by_born_, key, &record);
    for (; status == kOk; status = MdxKeyNext(by_born_, key, &record)) {
      entries.push_back(Entry({key, key + kMdxDateKeySize}, record));
    }
    EXPECT_TRUE(status == kFileEmpty || status == kNoMoreKeys) << status;
    return entries;
  }
  StatusCode Delete(uint32_t record, const std::vector<uint8_t>& key) {
    return XDBDeleteRecord(&files_.table, &by_born_, key.data(), &record, 0);
  }
  StatusCode Update(int32_t tag, uint32_t record, const Image& image) {
    return XDBUpdateRecord(files_.table, tag, image.data(), &record, 0);
  }

  int32_t by_born_ = -1;
};

// Rewrites and deletions through the exports take the record's entry of
// its date whichever rule keyed it, and whichever rule the host's key for a
// deletion follows; they never leave a record named under a date it no
// longer has, nor name it twice.
TEST_F(OldRuleTagTest, WritesTakeTheRecordsEntryUnderEitherRule) {
  MakeBornTag(false, {Person("Ann", 1, "18430710"), Person("Bob", 2, "25000615"),
                      Person("Cy", 3, "19500505"), Person("Dee", 4, "00010101"),
                      Person("Eve", 5, "21010101"), Person("Fay", 6, "18991231")});
  // Through the date tag, and through another tag of its file.
  EXPECT_EQ(Update(by_born_, 1, Person("Ann", 1, "18430711")), kOk);
  EXPECT_EQ(Update(by_name(), 2, Person("Bob", 2, "25000101")), kAlreadyExists);
  // A date that stays is not entered a second time under its day number.
  EXPECT_EQ(Update(by_born_, 4, Person("Dee", 9, "00010101")), kAlreadyExists);
  // The host's key by the day number, by the earlier rule, and a key of
  // another date, whose entries the record does not have.
  EXPECT_EQ(Delete(5, Key("21010101", false)), kOk);
  EXPECT_EQ(Delete(1, Key("18430711", true)), kOk);
  EXPECT_EQ(Delete(3, Key("19500505", false)), kOk);
  EXPECT_EQ(Delete(2, Key("25000615", false)), kKeyNotFound);
  EXPECT_EQ(Delete(6, Key("18991225", false)), kKeyNotFound);
  EXPECT_EQ(Entries(), (std::vector<std::string>{
                           Entry(Key("00010101", true), 4),
                           Entry(Key("18991231", true), 6),
                           Entry(Key("25000101", false), 2)}));
  EXPECT_EQ(Born(4), "00010101");
  EXPECT_EQ(Value(files_, 4, "AMOUNT"), "9");
}

// In a unique tag an entry is found by its key alone: another record's entry
// of the date stays.
TEST_F(OldRuleTagTest, AUniqueTagKeepsAnotherRecordsEntryOfTheDate) {
  MakeBornTag(true, {Person("Ann", 1, "18430710"), Person("Bob", 2, "25000615")});
  EXPECT_EQ(Delete(2, Key("18430710", false)), kKeyNotFound);
  EXPECT_EQ(Delete(2, Key("25000615", false)), kOk);
  EXPECT_EQ(Entries(), std::vector<std::string>{Entry(Key("18430710", true), 1)});
}

TEST_F(RecordWriteTest, DropEmptiesTheTableAndEveryTagOfItsIndex) {
  // A third tag that the host has not opened is emptied as well.
  ASSERT_EQ(MdxTagCreate(files_.index, "BYBORN", 'D', "BORN", 8), kOk);
  int32_t by_born = -1;
  ASSERT_EQ(MdxTagOpenByName(&by_born, files_.index, "BYBORN"), kOk);
  // 7919 shares no factor with 200, so i * 7919 % 200 gives every number from 0 to 199 once, in
  // mixed order: 0, 119, 38 and so on. The birth date is the same throughout, which fills the
  // third tag with equal keys.
  for (int i = 0; i < 200; ++i) {
    uint32_t record = 0;
    int32_t tags[] = {by_name(), by_amount(), by_born};
    ASSERT_EQ(XDBInsertRecordAndTagsForZPH(
                  files_.table,
                  Person("P" + std::to_string(i * 7919 % 200), i).data(),
                  &record, 0, tags, 3),
              kOk);
  }
  // Closed before the drop, so the tag has to be found through the index file and not through an
  // open handle.
  ASSERT_EQ(MdxTagClose(by_born), kOk);
  ASSERT_EQ(XDBDropTable(&files_.table, 0), kOk);
  uint32_t count = 1;
  ASSERT_EQ(DbfRecordCount(files_.table, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(Keys(by_name()).empty());
  EXPECT_TRUE(Keys(by_amount()).empty());
  ASSERT_EQ(MdxTagOpenByName(&by_born, files_.index, "BYBORN"), kOk);
  files_.tags.push_back(by_born);
  EXPECT_TRUE(Keys(by_born).empty());
  // The table and its tags take new records again.
  EXPECT_EQ(Append(Person("New", 1)), 1u);
  EXPECT_EQ(Keys(by_name()), std::vector<std::string>{"New=1"});
  // The highest handle for which the driver keeps a place, with no table open there: in range, yet
  // invalid.
  int32_t none = 1999;
  EXPECT_EQ(XDBDropTable(&none, 0), kInvalidHandle);
  EXPECT_EQ(XDBDropTable(nullptr, 0), kParameterNull);
}

}  // namespace
}  // namespace xdb::testing
