// Reading records by number through the exports: every field type in every
// host form, the end of the table, and bindings the driver refuses.
#include <gtest/gtest.h>

#include <clocale>

#include "tests/abi/host_fixture.h"

namespace xdb::testing {
namespace {

const std::vector<DbfField> kFields = {
    {"NAME", 'C', 10},   {"AMOUNT", 'N', 10, 3}, {"HIRED", 'D', 8},
    {"ACTIVE", 'L', 1},  {"NOTES", 'M', 10},     {"BLOB", 'B', 11},
    {"PICTURE", 'G', 10}};
enum { kName, kAmount, kHired, kActive, kNotes, kBlob, kPicture };

class ReadTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteTable("people.dbf", kFields,
               {{"ADA", "12.345", "19991231", "T", "5", "7", "3"},
                {"", "", "", "", "", "", ""},
                {"BOB", "-1", "20000101", "F", "12", "-2147483648", ""},
                {"CY  DE", "1.005", "20230230", "X", "", "", ""}},
               {false, false, true, false});
    StatusCode status;
    handles_ = Open("people.dbf", nullptr, &status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    EXPECT_EQ(Close(handles_), 0);
    HostTest::TearDown();
  }

  HostHandles handles_;
};

TEST_F(ReadTest, DeliversEveryFieldType) {
  HostArea area(kFields.size(), {0, 6});
  area.Fill(0xAB);
  uint16_t found = 9;
  ASSERT_EQ(Read(handles_, 1, area, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(area.Text(kName), "ADA");
  EXPECT_EQ(area.Value<double>(kAmount), 1234.5);
  EXPECT_EQ(area.Value<int32_t>(kHired), 2451543);  // 1999-12-31
  EXPECT_EQ(area.Value<int16_t>(kActive), 1);
  EXPECT_EQ(area.Value<int32_t>(kNotes), 5);
  EXPECT_EQ(area.Value<int32_t>(kBlob), -7);
  EXPECT_EQ(area.Value<uint8_t>(kPicture), 0xAB);  // no host form
  for (int i = kName; i <= kBlob; ++i) EXPECT_EQ(area.empty()[i], 0) << i;
}

TEST_F(ReadTest, EmptyFieldsAreFlaggedAndZero) {
  HostArea area(kFields.size(), {0, 4});
  area.Fill(0xAB);
  uint16_t found = 0;
  ASSERT_EQ(Read(handles_, 2, area, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(area.Text(kName), "");
  EXPECT_EQ(area.Value<int32_t>(kAmount), 0);
  EXPECT_EQ(area.Value<int32_t>(kHired), -1);
  EXPECT_EQ(area.Value<int16_t>(kActive), 0);
  EXPECT_EQ(area.Value<int32_t>(kNotes), 0);
  EXPECT_EQ(area.Value<int32_t>(kBlob), 0);
  for (int i = kName; i <= kBlob; ++i) EXPECT_EQ(area.empty()[i], 1) << i;
  EXPECT_EQ(area.empty()[kPicture], 0);
}

TEST_F(ReadTest, DeletedRecordsAndOddValues) {
  HostArea area(kFields.size(), {0, 4});
  uint16_t found = 0;
  ASSERT_EQ(Read(handles_, 3, area, &found), 0);  // deleted: delivered
  EXPECT_EQ(found, 1);
  EXPECT_EQ(area.Text(kName), "BOB");
  EXPECT_EQ(area.Value<int32_t>(kAmount), -1);
  EXPECT_EQ(area.Value<int32_t>(kHired), 2451544);
  EXPECT_EQ(area.Value<int16_t>(kActive), 0);
  EXPECT_EQ(area.Value<int32_t>(kNotes), 12);
  // The largest negative block number negates to itself, without overflow.
  EXPECT_EQ(area.Value<int32_t>(kBlob), INT32_MIN);

  // Inner spaces stay; a date that names no day is empty and the rest of
  // the record still arrives; a truth byte that means nothing is 0.
  ASSERT_EQ(Read(handles_, 4, area, &found), 0);
  EXPECT_EQ(area.Text(kName), "CY  DE");
  EXPECT_EQ(area.Value<int32_t>(kAmount), 1);
  EXPECT_EQ(area.Value<int32_t>(kHired), -1);
  EXPECT_EQ(area.empty()[kHired], 1);
  EXPECT_EQ(area.Value<int16_t>(kActive), 0);
  EXPECT_EQ(area.empty()[kNotes], 1);
}

TEST_F(ReadTest, NumbersByHostType) {
  struct Case {
    uint16_t host_type;
    uint32_t size;  // bytes written
    int64_t value;  // as the slot reads, sign-extended from size
  } cases[] = {{0, 1, 12}, {1, 1, 12}, {4, 4, 12}, {5, 4, 12},
               {10, 4, 12}, {2, 2, 12}, {3, 2, 12}, {9, 2, 12}, {11, 2, 12},
               {12, 2, 12}, {999, 2, 12}};
  for (const Case& c : cases) {
    HostArea area(kFields.size(), {0, c.host_type});
    area.Fill(0xAB);
    uint16_t found = 0;
    ASSERT_EQ(Read(handles_, 1, area, &found), 0) << c.host_type;
    uint8_t bytes[8];
    std::memcpy(bytes, area.area() + kAmount * HostArea::kSlotSize, 8);
    int64_t value = 0;
    for (uint32_t k = c.size; k-- > 0;) value = value * 256 + bytes[k];
    EXPECT_EQ(value, c.value) << c.host_type;
    EXPECT_EQ(bytes[c.size], 0xAB) << "wrote past the slot, " << c.host_type;
  }
}

// A value beyond a host integer keeps to the values that the slot's signed
// or unsigned reading holds, on every target.
TEST_F(ReadTest, OutOfRangeNumbersKeepToTheSlot) {
  WriteTable("range.dbf", {{"V", 'N', 14, 1}},
             {{"1000000"}, {"-1000000"}, {"40000"}, {"-2.7"}, {"5000000000"},
              {"-40000"}, {"-1"}});
  HostHandles range = Open("range.dbf");
  struct Case {
    uint32_t record;
    uint16_t host_type;
    uint32_t bits;  // the slot's bytes, little-endian
  } cases[] = {
      {1, 0, 0xFF},       {2, 0, 0x80},       {3, 2, 40000},
      {2, 2, 0x8000},     {4, 0, 0xFE},       {4, 2, 0xFFFE},
      {4, 4, 0xFFFFFFFE}, {5, 4, 0xFFFFFFFF}, {6, 4, 0xFFFF63C0},
      {6, 0, 0x80},       {1, 4, 1000000},    {6, 2, 0x8000},
  };
  for (const Case& c : cases) {
    HostArea area(1, {c.host_type});
    uint16_t found = 0;
    ASSERT_EQ(Read(range, c.record, area, &found), 0);
    uint32_t bits = 0;
    const uint32_t size = c.host_type == 0 ? 1 : c.host_type == 2 ? 2 : 4;
    std::memcpy(&bits, area.area(), size);
    EXPECT_EQ(bits, c.bits) << c.record << " as " << c.host_type;
  }
  // Host type 10 also reports -1 as empty.
  HostArea area(1, {10});
  uint16_t found = 0;
  ASSERT_EQ(Read(range, 7, area, &found), 0);
  EXPECT_EQ(area.Value<int32_t>(0), -1);
  EXPECT_EQ(area.empty()[0], 1);
  EXPECT_EQ(Close(range), 0);
}

TEST_F(ReadTest, TheEndOfTheTableDeliversNothing) {
  for (uint32_t n : {0u, 5u, 0x80000000u, 0xFFFFFFFFu}) {
    HostArea area(kFields.size());
    area.Fill(0xAB);
    uint16_t found = 9;
    EXPECT_EQ(Read(handles_, n, area, &found), 0) << n;
    EXPECT_EQ(found, 0) << n;
    EXPECT_EQ(area.Value<uint8_t>(kName), 0xAB);
    EXPECT_EQ(area.empty()[kName], 7);
  }
}

TEST_F(ReadTest, ARecordNumBindingSkipsTheFirstField) {
  HostArea area(kFields.size(), {}, "recordnum");
  area.Fill(0xAB);
  uint16_t found = 0;
  ASSERT_EQ(Read(handles_, 1, area, &found), 0);
  EXPECT_EQ(area.Value<uint8_t>(kName), 0xAB);
  EXPECT_EQ(area.empty()[kName], 7);
  EXPECT_EQ(area.Value<int32_t>(kHired), 2451543);
}

// The driver keeps what it learnt of a table's fields between reads: a
// handle that comes to name another table with the same record length and
// field count, but other fields, delivers that table's fields, as do two
// tables read in turn.
TEST_F(ReadTest, EachTableDeliversItsOwnFields) {
  const std::vector<DbfField> first = {{"A", 'C', 8}, {"B", 'N', 8, 2}};
  const std::vector<DbfField> second = {{"A", 'N', 8, 2}, {"B", 'D', 8}};
  WriteTable("first.dbf", first, {{"ABCDEFGH", "12.50"}});
  WriteTable("second.dbf", second, {{"-7.25", "20000101"}});
  HostArea area(2, {6, 6});
  uint16_t found = 0;
  HostHandles one = Open("first.dbf");
  ASSERT_EQ(Read(one, 1, area, &found), 0);
  EXPECT_EQ(area.Text(0), "ABCDEFGH");
  ASSERT_EQ(Close(one), 0);
  HostHandles two = Open("second.dbf");
  ASSERT_EQ(two.table, one.table);
  ASSERT_EQ(Read(two, 1, area, &found), 0);
  EXPECT_EQ(area.Value<double>(0), -725.0);
  EXPECT_EQ(area.Value<int32_t>(1), 2451544);
  one = Open("first.dbf");
  for (int turn = 0; turn < 2; ++turn) {
    ASSERT_EQ(Read(one, 1, area, &found), 0);
    EXPECT_EQ(area.Text(0), "ABCDEFGH");
    EXPECT_EQ(area.Value<double>(1), 1250.0);
    HostArea people(kFields.size());
    ASSERT_EQ(Read(handles_, 1, people, &found), 0);
    EXPECT_EQ(people.Text(kName), "ADA");
    ASSERT_EQ(Read(two, 1, area, &found), 0);
    EXPECT_EQ(area.Value<double>(0), -725.0);
  }
  EXPECT_EQ(Close(one), 0);
  EXPECT_EQ(Close(two), 0);
}

TEST_F(ReadTest, WideTextArrivesCutAt255) {
  WriteTable("wide.dbf", {{"TEXT", 'C', 300}},
             {{std::string(299, 'x') + "y"}, {std::string(260, 'z')}});
  HostHandles wide = Open("wide.dbf");
  HostArea area(1);
  uint16_t found = 0;
  ASSERT_EQ(Read(wide, 1, area, &found), 0);
  EXPECT_EQ(area.Text(0), std::string(255, 'x'));
  ASSERT_EQ(Read(wide, 2, area, &found), 0);
  EXPECT_EQ(area.Text(0), std::string(255, 'z'));
  EXPECT_EQ(Close(wide), 0);
}

// Text arrives without trailing spaces, cut at 255 characters and at a zero
// byte; only a field of nothing but spaces is empty.
TEST_F(ReadTest, TextIsTrimmedAndCut) {
  struct Case {
    std::string stored;
    std::string text;
    uint16_t empty;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"", "", 1},
      {"a", "a", 0},
      {std::string(16, ' ') + "abcd", std::string(16, ' ') + "abcd", 0},
      {"ab" + nul + "cd", "ab", 0},
      {"  ab  " + nul + " x", "  ab", 0},
      {nul, "", 0},
      {std::string(250, 'x') + "     tail", std::string(250, 'x'), 0},
      {std::string(255, 'y') + "z", std::string(255, 'y'), 0},
      {std::string(299, ' ') + "z", "", 0},
      // Lengths about the word sizes texts are copied in.
      {"abc", "abc", 0},
      {"abcd   ", "abcd", 0},
      {"abcdefg", "abcdefg", 0},
      {"abcdefgh", "abcdefgh", 0},
      {"abcdefghi ", "abcdefghi", 0},
      {std::string(15, 'p'), std::string(15, 'p'), 0},
      {std::string(16, 'q'), std::string(16, 'q'), 0},
      {std::string(17, 'r') + "  ", std::string(17, 'r'), 0},
      {std::string(24, 's'), std::string(24, 's'), 0},
  };
  std::vector<std::vector<std::string>> records;
  for (const Case& c : cases) records.push_back({c.stored});
  WriteTable("text.dbf", {{"TEXT", 'C', 300}}, records);
  HostHandles text = Open("text.dbf");
  HostArea area(1);
  for (uint32_t n = 1; n <= std::size(cases); ++n) {
    const Case& c = cases[n - 1];
    SCOPED_TRACE(n);
    area.Fill(0xAB);
    uint16_t found = 0;
    ASSERT_EQ(Read(text, n, area, &found), 0);
    EXPECT_EQ(area.Text(0), c.text);
    EXPECT_EQ(area.empty()[0], c.empty);
    // Nothing past the terminator is written.
    const uint8_t* slot = area.area();
    for (size_t k = c.text.size() + 1; k < HostArea::kSlotSize; ++k) {
      ASSERT_EQ(slot[k], 0xAB) << "byte " << k;
    }
  }
  EXPECT_EQ(Close(text), 0);
}

// Block numbers arrive as the table's field reading reads them: blanks, a
// sign, digits, whatever follows them left out.
TEST_F(ReadTest, BlockNumbersAreReadAsStored) {
  struct Case {
    std::string stored;
    int32_t block;
    uint16_t empty;
  };
  const Case cases[] = {
      {"7", 7, 0},
      {"0", 0, 0},
      {"999999999", 999999999, 0},
      {"12345678901", INT32_MAX, 0},
      {"+12", 12, 0},
      {"-3", -3, 0},
      {"\t42", 42, 0},
      {"42x", 42, 0},
      {"", 0, 1},
      {"77" + std::string(10, ' '), 77, 0},
  };
  std::vector<std::vector<std::string>> records;
  for (const Case& c : cases) records.push_back({c.stored});
  WriteTable("blocks.dbf", {{"NOTES", 'M', 20}}, records);
  HostHandles blocks = Open("blocks.dbf");
  HostArea area(1);
  for (uint32_t n = 1; n <= std::size(cases); ++n) {
    SCOPED_TRACE(n);
    uint16_t found = 0;
    ASSERT_EQ(Read(blocks, n, area, &found), 0);
    EXPECT_EQ(area.Value<int32_t>(0), cases[n - 1].block);
    EXPECT_EQ(area.empty()[0], cases[n - 1].empty);
  }
  EXPECT_EQ(Close(blocks), 0);
}

TEST_F(ReadTest, RefusedCallsTouchNothing) {
  HostArea area(kFields.size(), {0, 4});
  area.Fill(0xAB);
  uint16_t found = 9;
  uint32_t n = 1;
  int32_t table = handles_.table;
  // A missing binding.
  area.bindings()[kNotes] = nullptr;
  EXPECT_EQ(Read(handles_, 1, area, &found), -221);
  EXPECT_EQ(found, 9);
  EXPECT_EQ(area.Value<uint8_t>(kName), 0xAB);
  EXPECT_EQ(area.empty()[kName], 7);
  HostArea good(kFields.size());
  EXPECT_EQ(XDBReadRecordByRecnoOrKey(&table, 0, 0, 0, 0, 0, nullptr,
                                      good.bindings(), nullptr, &n, &found),
            -221);
  EXPECT_EQ(XDBReadRecordByRecnoOrKey(&table, 0, 0, 0, 0, 0, good.area(),
                                      nullptr, nullptr, &n, &found),
            -221);
  EXPECT_EQ(XDBReadRecordByRecnoOrKey(nullptr, 0, 0, 0, 0, 0, good.area(),
                                      good.bindings(), nullptr, &n, &found),
            -221);
  // Without empty flags the record still arrives.
  EXPECT_EQ(XDBReadRecordByRecnoOrKey(&table, 0, 0, 0, 0, 0, good.area(),
                                      good.bindings(), nullptr, &n, &found),
            0);
  EXPECT_EQ(good.Text(kName), "ADA");
}

// A failure leaves a negative last status that holds reads back until a
// table operation succeeds again.
TEST_F(ReadTest, AFailureHoldsReadsUntilTheNextTableOperation) {
  uint32_t count = 0;
  EXPECT_EQ(XDBNRecurringRecordsToRead(999, &count, 0), -213);
  HostArea area(kFields.size());
  area.Fill(0xAB);
  uint16_t found = 9;
  EXPECT_EQ(Read(handles_, 1, area, &found), -213);
  EXPECT_EQ(area.Value<uint8_t>(kName), 0xAB);
  EXPECT_EQ(XDBNRecurringRecordsToRead(handles_.table, &count, 0), 0);
  EXPECT_EQ(Read(handles_, 1, area, &found), 0);
  EXPECT_EQ(area.Text(kName), "ADA");
}

// Numbers read the same whatever locale the host has set.
TEST_F(ReadTest, NumbersIgnoreTheHostsLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252",
                         "German"};
  const char* set = nullptr;
  for (const char* name : names) {
    if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  }
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  HostArea area(kFields.size(), {0, 6});
  uint16_t found = 0;
  const StatusCode status = Read(handles_, 1, area, &found);
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(area.Value<double>(kAmount), 1234.5);
}

}  // namespace
}  // namespace xdb::testing
