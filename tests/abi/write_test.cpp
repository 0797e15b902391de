// The host's write path through the exports: a table created with its memo
// file and two tags, filled through field puts and record images, rewritten,
// deleted from and emptied, then read back through the read exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/abi/host_fixture.h"

namespace xdb::testing {
namespace {

enum { kName, kAmount, kBorn, kNotes, kPhoto, kFieldCount };

// A record image of the table below: the deletion flag, then NAME (10 + 1),
// AMOUNT (a double), BORN (11), NOTES and PHOTO (4-byte block numbers).
std::vector<uint8_t> Image(const char* name, double amount, const char* born,
                           uint32_t notes, uint32_t photo) {
  std::vector<uint8_t> image(1 + 11 + 8 + 11 + 4 + 4, 0);
  image[0] = ' ';
  std::strncpy(reinterpret_cast<char*>(&image[1]), name, 10);
  std::memcpy(&image[12], &amount, 8);
  std::strncpy(reinterpret_cast<char*>(&image[20]), born, 10);
  std::memcpy(&image[31], &notes, 4);
  std::memcpy(&image[35], &photo, 4);
  return image;
}

class HostWriteTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    XdbField* fields[] = {&name_, &amount_, &born_, &notes_, &photo_};
    XdbField* by_name_key[] = {&name_};
    XdbField* by_born_key[] = {&born_};
    TagDef by_name = {"BYNAME", 10, 1, by_name_key};
    TagDef by_born = {"BYBORN", 8, 1, by_born_key};
    TagDef* tags[] = {&by_name, &by_born};
    ASSERT_EQ(XDBCreateTableNIndex(Path("people.dbf").c_str(), kFieldCount,
                                   fields, nullptr, 2, tags, 1),
              0);
    OpenTable();
  }
  void TearDown() override {
    CloseTable();
    HostTest::TearDown();
  }

  void OpenTable() {
    ASSERT_EQ(
        XDBOpenForWriteAndRead(Path("people.dbf").c_str(),
                               Path("people.dbt").c_str(), nullptr, "BYNAME",
                               &h_.table, &h_.memo, &h_.index, &h_.tag, -1, 0),
        0);
    ASSERT_EQ(XDBOpenTag("BYBORN", h_.index, &by_born_, -1), 0);
    tags_[0] = h_.tag;
    tags_[1] = by_born_;
  }
  void CloseTable() {
    if (by_born_ >= 0) {
      EXPECT_EQ(XDBCloseTag(by_born_), 0);
    }
    by_born_ = -1;
    if (h_.table >= 0) {
      EXPECT_EQ(Close(h_), 0);
    }
    h_ = HostHandles();
  }

  // A person through field puts, appended with its keys in both tags.
  uint32_t PutAndAppend(const char* name, double amount, const char* born,
                        const char* notes) {
    EXPECT_EQ(XDBPutFieldData(h_.table, h_.memo, name, 'C', 0, "NAME", nullptr),
              0);
    EXPECT_EQ(XDBPutFieldData(h_.table, h_.memo, &amount, 'N', kAmount, nullptr,
                              nullptr),
              0);
    EXPECT_EQ(
        XDBPutFieldData(h_.table, h_.memo, born, 'D', kBorn, nullptr, nullptr),
        0);
    EXPECT_EQ(XDBPutFieldData(h_.table, h_.memo, notes, 'M', kNotes, nullptr,
                              nullptr),
              0);
    const char photo[] = {'\0', 'I', 'M', 'G', '\0'};
    EXPECT_EQ(
        XDBPutFieldData(h_.table, h_.memo, photo, 'B', kPhoto, nullptr, "5"),
        0);
    uint32_t record = 0;
    EXPECT_EQ(
        XDBInsertRecordAndTagsForZPH(h_.table, nullptr, &record, 0, tags_, 2),
        0);
    return record;
  }

  // The records of a tag in key order, as NAME texts, through the keyed
  // read of the exports.
  std::vector<std::string> Walk(int32_t tag) {
    std::vector<std::string> names;
    HostArea area(kFieldCount, {0, 6});
    char key_area[64] = {};
    KeyPart part = {0, 11, 10, 0};
    KeyPart* parts[] = {&part};
    KeyDescription description = {1, parts};
    for (int16_t restart = 1;; restart = 0) {
      uint16_t key_found = 0;
      uint16_t record_found = 0;
      uint32_t record = 0;
      StatusCode status = XDBReadOrSearchRecordByKey(
          &h_.table, &tag, key_area, 0, 65, &description, &key_found,
          area.area(), area.bindings(), area.empty(), &record, &record_found,
          restart);
      if (key_found == 0) {
        EXPECT_TRUE(status == 202 || status == 203) << status;
        break;
      }
      EXPECT_EQ(status, 0);
      names.push_back(area.Text(kName) + "=" + std::to_string(record));
    }
    return names;
  }

  std::string Memo(int32_t value, std::string* length = nullptr) {
    char* data = nullptr;
    char length_text[12] = {};
    EXPECT_GE(XDBFetchPersistentMemoField(h_.memo, value, &data, length_text),
              0);
    std::string text;
    if (value < 1) {
      text.assign(data, std::strtoul(length_text, nullptr, 10));
      if (length != nullptr) *length = length_text;
    } else if (data != nullptr) {
      text = data;
    }
    EXPECT_EQ(XDBFreePersistentMemoField(&data, 0, value < 1 ? 1 : 0), 0);
    return text;
  }

  XdbField name_ = {const_cast<char*>("NAME"), 'C', 10, 0};
  XdbField amount_ = {const_cast<char*>("AMOUNT"), 'N', 8, 2};
  XdbField born_ = {const_cast<char*>("BORN"), 'D', 8, 0};
  XdbField notes_ = {const_cast<char*>("NOTES"), 'M', 10, 0};
  XdbField photo_ = {const_cast<char*>("PHOTO"), 'B', 10, 0};
  HostHandles h_;
  int32_t by_born_ = -1;
  int32_t tags_[2] = {-1, -1};
};

TEST_F(HostWriteTest, WritesRecordsKeysAndMemosThatReadBack) {
  EXPECT_EQ(PutAndAppend("Cy", 30, "20010101", "one\x8D\ntwo"), 1u);
  EXPECT_EQ(PutAndAppend("Ann", 10.25, "19991231", ""), 2u);
  uint32_t notes = 0;
  ASSERT_EQ(XDBInsertRecordAndTag(h_.memo, "from an image", &notes, 1, -1, 0),
            0);
  std::vector<uint8_t> image = Image("Bob", -5, "19800615", notes, 0);
  uint32_t record = 0;
  ASSERT_EQ(XDBInsertRecordAndTagsForZPH(h_.table, image.data(), &record, 0,
                                         tags_, 2),
            0);
  EXPECT_EQ(record, 3u);

  // Written files read back after closing and opening again.
  CloseTable();
  OpenTable();
  uint32_t count = 0;
  ASSERT_EQ(XDBNRecurringRecordsToRead(h_.table, &count, 0), 0);
  EXPECT_EQ(count, 3u);
  HostArea area(kFieldCount, {0, 6});
  uint16_t found = 0;
  ASSERT_EQ(Read(h_, 1, area, &found), 0);
  EXPECT_EQ(area.Text(kName), "Cy");
  EXPECT_EQ(area.Value<double>(kAmount), 3000.0);
  EXPECT_EQ(area.Value<int32_t>(kBorn), 2451910);  // 2001-01-01
  EXPECT_EQ(Memo(area.Value<int32_t>(kNotes)), "onetwo");
  std::string length;
  EXPECT_EQ(Memo(area.Value<int32_t>(kPhoto), &length),
            std::string("\0IMG\0", 5));
  EXPECT_EQ(length, "5");
  ASSERT_EQ(Read(h_, 2, area, &found), 0);
  EXPECT_EQ(Memo(area.Value<int32_t>(kNotes)), " ");  // an empty memo
  ASSERT_EQ(Read(h_, 3, area, &found), 0);
  EXPECT_EQ(area.Value<double>(kAmount), -500.0);
  EXPECT_EQ(Memo(area.Value<int32_t>(kNotes)), "from an image");
  EXPECT_EQ(area.Value<int32_t>(kPhoto), 0);

  EXPECT_EQ(Walk(h_.tag), (std::vector<std::string>{"Ann=2", "Bob=3", "Cy=1"}));
  EXPECT_EQ(Walk(by_born_),
            (std::vector<std::string>{"Bob=3", "Ann=2", "Cy=1"}));
}

TEST_F(HostWriteTest, RewritesDeletesAndEmpties) {
  PutAndAppend("Ann", 1, "19991231", "a");
  PutAndAppend("Bob", 2, "20000101", "b");
  PutAndAppend("Cy", 3, "20010101", "c");
  // A rewrite moves the record's keys, in the tag it is given and in the
  // other tags open on the file; the host's rewrite for the second tag
  // then finds its key in place.
  std::vector<uint8_t> image = Image("Abe", 2, "19700101", 0, 0);
  uint32_t record = 2;
  ASSERT_EQ(XDBUpdateRecord(h_.table, h_.tag, image.data(), &record, 0), 0);
  EXPECT_EQ(Walk(h_.tag), (std::vector<std::string>{"Abe=2", "Ann=1", "Cy=3"}));
  EXPECT_EQ(Walk(by_born_),
            (std::vector<std::string>{"Abe=2", "Ann=1", "Cy=3"}));
  EXPECT_EQ(XDBUpdateRecord(h_.table, by_born_, image.data(), &record, 0), 211);
  EXPECT_EQ(Walk(by_born_),
            (std::vector<std::string>{"Abe=2", "Ann=1", "Cy=3"}));
  // Unchanged keys: the tag's warning, nothing moves.
  EXPECT_EQ(XDBUpdateRecord(h_.table, h_.tag, image.data(), &record, 0), 211);
  EXPECT_EQ(Walk(h_.tag).size(), 3u);

  // Deletion marks the record and takes the host's key out of the tag.
  int32_t table = h_.table;
  int32_t tag = h_.tag;
  record = 1;
  ASSERT_EQ(XDBDeleteRecord(&table, &tag, "Ann", &record, 0), 0);
  EXPECT_EQ(Walk(h_.tag), (std::vector<std::string>{"Abe=2", "Cy=3"}));
  EXPECT_EQ(Walk(by_born_).size(), 3u);

  // Emptying leaves no record and no key in either tag.
  ASSERT_EQ(XDBDropTable(&table, 0), 0);
  uint32_t count = 9;
  ASSERT_EQ(XDBNRecurringRecordsToRead(h_.table, &count, 0), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(Walk(h_.tag).empty());
  EXPECT_TRUE(Walk(by_born_).empty());
  EXPECT_EQ(PutAndAppend("New", 1, "20240301", "n"), 1u);
  CloseTable();
  OpenTable();
  EXPECT_EQ(Walk(h_.tag), std::vector<std::string>{"New=1"});
  EXPECT_EQ(Walk(by_born_), std::vector<std::string>{"New=1"});
}

TEST_F(HostWriteTest, RefusesWhatItCannotWriteAndChangesNothing) {
  const char data[] = "data";
  struct Case {
    const char* what;
    int32_t type;
    uint32_t field;
    const char* length;
    StatusCode status;
  };
  const Case cases[] = {
      {"binary without length", 'B', kPhoto, nullptr, -221},
      {"binary length not a number", 'B', kPhoto, "4 bytes", -233},
      {"memo into a character field", 'M', kName, nullptr, -233},
      {"field beyond the table", 'C', kFieldCount, nullptr, -227},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XDBPutFieldData(h_.table, h_.memo, data, c.type, c.field, nullptr,
                              c.length),
              c.status)
        << c.what;
  }
  int32_t table = h_.table;
  int32_t tag = h_.tag;
  uint32_t record = 1;
  EXPECT_EQ(XDBDeleteRecord(&table, &tag, nullptr, &record, 0), -221);
  EXPECT_EQ(XDBUpdateRecord(h_.table, h_.tag, nullptr, &record, 0), -204);
  uint32_t count = 9;
  ASSERT_EQ(XDBNRecurringRecordsToRead(h_.table, &count, 0), 0);
  EXPECT_EQ(count, 0u);

  // A tag on a field the table lacks: no file is made.
  XdbField stranger = {const_cast<char*>("NMAE"), 'C', 10, 0};
  XdbField* fields[] = {&name_};
  XdbField* key[] = {&stranger};
  TagDef bad = {"BAD", 10, 1, key};
  TagDef* tags[] = {&bad};
  EXPECT_EQ(XDBCreateTableNIndex(Path("other.dbf").c_str(), 1, fields, nullptr,
                                 1, tags, 1),
            -207);
  for (const char* file : {"other.dbf", "other.dbt", "other.mdx"}) {
    EXPECT_FALSE(FileExists(Path(file))) << file;
  }
}

// A table created with tags names its index file as its production index
// (header byte 28), so that other programs open the index with it and keep
// its tags; without tags the byte stays 0.
TEST_F(HostWriteTest, TablesWithTagsRecordTheirProductionIndex) {
  XdbField* fields[] = {&name_};
  XdbField* key[] = {&name_};
  TagDef by_name = {"BYNAME", 10, 1, key};
  TagDef* tags[] = {&by_name};
  struct Case {
    const char* table;
    int32_t tag_count;
    uint8_t flag;
  } cases[] = {{"tagged.dbf", 1, 1}, {"untagged.dbf", 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(XDBCreateTableNIndex(Path(c.table).c_str(), 1, fields, nullptr,
                                   c.tag_count, tags, 0),
              0);
    const std::vector<uint8_t> header = ReadFileBytes(Path(c.table));
    EXPECT_EQ(header.at(28), c.flag) << c.table;
    // The rest of the header's tail stays 0.
    for (size_t i = 12; i < 32; ++i) {
      if (i != 28) {
        EXPECT_EQ(header[i], 0) << c.table << " byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace xdb::testing
