// Creating tables: the bytes written, the checks of each dialect, and
// failures of the platform on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::BytesU16;
using testing::BytesU32;
using testing::DbfField;
using testing::DbfRecord;
using testing::FileExists;
using testing::ReadFileBytes;
using testing::WriteDbf;

// Turns hex text into bytes. The scan skips white space itself and takes at most two digits a
// time, so the joins between adjacent string literals do no harm: "00" and "00" meet there as
// "0000" and still give two bytes. Reading stops at the end of the text or at the first character
// that is no hex digit.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> bytes;
  unsigned value = 0;
  int consumed = 0;
  // %n stores how far the scan came but is not counted in the result, so one converted byte gives
  // 1, and consumed includes the spaces skipped before it.
  while (std::sscanf(text, " %2x%n", &value, &consumed) == 1) {
    bytes.push_back(static_cast<uint8_t>(value));
    text += consumed;
  }
  return bytes;
}

// The type is an int32_t because a case may pass a letter or a small number for a binary type. A
// name too long for the array is cut and still terminated.
FieldShape FieldOf(const char* name, int32_t type, int32_t width,
                   int32_t decimals = 0) {
  FieldShape field{};
  std::snprintf(field.name, sizeof field.name, "%s", name);
  field.type = type;
  field.width = width;
  field.decimals = decimals;
  return field;
}

class CreateTest : public testing::TableTest {
 protected:
  // The list is taken by reference and not const: DbfCreate writes its corrections into it, and
  // tests look at them afterwards. Calls that leave the file name out all write the same new.dbf.
  StatusCode Create(std::vector<FieldShape>& field_list, int32_t dialect,
                    const std::string& file = "new.dbf") {
    std::u16string name = dir_.Name(file);
    return DbfCreate(name.c_str(), static_cast<int32_t>(field_list.size()),
                     field_list.data(), dialect);
  }
};

// Names and types come in mixed case and the fixed-width types with wrong widths, so the bytes
// show what the create corrects.
TEST_F(CreateTest, DriverDialectWritesExactBytes) {
  std::vector<FieldShape> field_list = {
      FieldOf("name", 'C', 20), FieldOf("amount", 'n', 10, 2),
      FieldOf("HIRED", 'D', 3, 4), FieldOf("ACTIVE", 'L', 0), FieldOf("NOTES", 'm', 0)};
  ASSERT_EQ(Create(field_list, 2), kOk);
  // The record length is 1 + 20 + 10 + 8 + 1 + 10 = 50 (32 hex), and the header is 32 + 5 * 32 + 1
  // = 193 (C1 hex), both stored low byte first. The year byte 7C is 124, which is 2024 less 1900,
  // so this comparison needs a clock that stands at that day. With the end mark the file has 194
  // bytes.
  const std::vector<uint8_t> expected = Hex(
      // header: memo version, 2024-03-05, no records, 193, 50
      "8B 7C 03 05 00 00 00 00 C1 00 32 00 00 00 00 00"
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      // NAME C 20
      "4E 41 4D 45 00 00 00 00 00 00 00 43 00 00 00 00"
      "14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      // AMOUNT N 10.2
      "41 4D 4F 55 4E 54 00 00 00 00 00 4E 00 00 00 00"
      "0A 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      // HIRED D 8
      "48 49 52 45 44 00 00 00 00 00 00 44 00 00 00 00"
      "08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      // ACTIVE L 1
      "41 43 54 49 56 45 00 00 00 00 00 4C 00 00 00 00"
      "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      // NOTES M 10
      "4E 4F 54 45 53 00 00 00 00 00 00 4D 00 00 00 00"
      "0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "0D 1A");
  EXPECT_EQ(ReadFileBytes(dir_.Path("new.dbf")), expected);
  // The caller's list is completed in place.
  EXPECT_STREQ(field_list[1].name, "AMOUNT");
  EXPECT_EQ(field_list[1].type, 'N');
  // HIRED was asked for as 3 wide with 4 decimals; a date takes its own width and no decimals
  // whatever the caller gave.
  EXPECT_EQ(field_list[2].width, 8);
  EXPECT_EQ(field_list[2].decimals, 0);
  EXPECT_EQ(field_list[4].type, 'M');
  EXPECT_EQ(field_list[4].width, 10);

  // It opens as an empty table, without warning.
  StatusCode status = kOk;
  int32_t handle = Open("new.dbf", &status);
  EXPECT_EQ(status, kOk);
  // Starts at a value the call must overwrite, so a count that was never written cannot pass for
  // zero.
  uint32_t count = 9;
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DbfClose(handle), kOk);
}

TEST_F(CreateTest, VersionByteAndHeaderByDialect) {
  struct Case {
    int32_t dialect;
    bool memo;
    uint8_t version;
  };
  // The memo field alone moves dialects 2 and 8 away from 0x03, while dialect 0 keeps 0x03 even
  // with one.
  const Case cases[] = {{0, true, 0x03},  {1, true, 0x83}, {2, true, 0x8B},
                        {2, false, 0x03}, {3, true, 0x83}, {4, true, 0xF5},
                        {5, true, 0x83},  {6, true, 0x83}, {7, true, 0x83},
                        {8, true, 0xF5},  {9, true, 0x83}, {8, false, 0x03}};
  for (const Case& c : cases) {
    std::vector<FieldShape> field_list = {FieldOf("A", 'C', 5)};
    // The memo field asks for width 1 but is given 10, which the record length below shows: 1 + 5
    // + 10 = 16, against 1 + 5 = 6 without it.
    if (c.memo) field_list.push_back(FieldOf("B", 'B', 1));
    ASSERT_EQ(Create(field_list, c.dialect), kOk) << c.dialect;
    std::vector<uint8_t> file = ReadFileBytes(dir_.Path("new.dbf"));
    uint32_t n = static_cast<uint32_t>(field_list.size());
    EXPECT_EQ(file[0], c.version) << c.dialect;
    EXPECT_EQ(BytesU16(file, 10), c.memo ? 16 : 6);
    // With two fields, dialect 9 has a header of 128 bytes, 0x0D at offset 96 and 0x1A at offset
    // 128, 129 bytes in all. The other dialects have a header of 97 bytes and a file of 98.
    if (c.dialect == 9) {
      // The terminator fills a whole slot.
      EXPECT_EQ(BytesU16(file, 8), 32 * (n + 1) + 32);
      // Asserted, not just expected, because the next line indexes into the file by this size.
      ASSERT_EQ(file.size(), 32 * (n + 2) + 1);
      EXPECT_EQ(file[32 * (n + 1)], 0x0D);
      EXPECT_EQ(file.back(), 0x1A);
    } else {
      EXPECT_EQ(BytesU16(file, 8), 32 * n + 33);
      EXPECT_EQ(file.size(), 32 * n + 34);
    }
    StatusCode status = kOk;
    int32_t handle = Open("new.dbf", &status);
    ASSERT_GE(handle, 0) << c.dialect;
    EXPECT_EQ(status, kOk) << c.dialect;
    RecordInfo info{};
    EXPECT_EQ(DbfRecordInfo(handle, &info), kOk);
    // Also shows that the wider terminator slot of dialect 9 is not taken for one more field when
    // the table is opened.
    EXPECT_EQ(info.field_count, static_cast<int32_t>(n));
    EXPECT_EQ(DbfClose(handle), kOk);
  }
}

// Each numbered type is passed with width 0 and must receive its own width; only the character
// field's width is the caller's.
TEST_F(CreateTest, FixedWidthsAndWideCharacterFields) {
  std::vector<FieldShape> field_list = {
      FieldOf("B1", 1, 0),   FieldOf("B2", 2, 0),   FieldOf("B3", 3, 0),
      FieldOf("B4", 4, 0),   FieldOf("B5", 5, 0),   FieldOf("B6", 6, 0),
      FieldOf("B12", 12, 0), FieldOf("B14", 14, 0), FieldOf("WIDE", 'C', 300)};
  ASSERT_EQ(Create(field_list, 6), kOk);
  const int32_t widths[] = {8, 4, 4, 4, 2, 2, 4, 8, 300};
  for (size_t i = 0; i < field_list.size(); ++i)
    EXPECT_EQ(field_list[i].width, widths[i]);
  std::vector<uint8_t> file = ReadFileBytes(dir_.Path("new.dbf"));
  // The ninth descriptor starts at 32 + 8 * 32 = 288. A width of 300 does not fit one byte, so its
  // low byte 44 stands at offset 16 and its high byte 1 at offset 17, where a number keeps its
  // decimals: 256 + 44 = 300.
  EXPECT_EQ(file[32 + 8 * 32 + 16], 44);
  EXPECT_EQ(file[32 + 8 * 32 + 17], 1);
  // The eight fixed widths add up to 36, so the record is 337 bytes long.
  EXPECT_EQ(BytesU16(file, 10), 1 + 36 + 300);
  int32_t handle = Open("new.dbf");
  ASSERT_GE(handle, 0);
  FieldInfo fields[9];
  uint32_t widest = 0;
  EXPECT_EQ(DbfFieldInfoAll(handle, &widest, fields), kOk);
  EXPECT_EQ(fields[8].width, 300);
  EXPECT_EQ(widest, 300u);
  EXPECT_EQ(DbfClose(handle), kOk);
}

TEST_F(CreateTest, RefusedListsWriteNothing) {
  struct Case {
    const char* what;
    std::vector<FieldShape> field_list;
    int32_t dialect;
    StatusCode status;
  };
  std::vector<FieldShape> many(256, FieldOf("F", 'L', 1));
  std::vector<FieldShape> most(255, FieldOf("F", 'L', 1));
  // Fifteen fields of 254 make 3810; with 190 more and the leading byte the record is 4001 long,
  // one past what dialect 2 takes. Taking one off the last field gives exactly 4000.
  std::vector<FieldShape> long_record(15, FieldOf("C", 'C', 254));
  long_record.push_back(FieldOf("REST", 'C', 190));
  std::vector<FieldShape> full_record = long_record;
  full_record.back().width = 189;
  // Cases stand in pairs on both sides of a limit. In dialect 2, decimals may be at most the width
  // less 2 (20.18 and 5.3 pass, 20.19 and 5.4 do not), yet a width of 1 with no decimals passes.
  // Dialect 1 is stricter than 0 and 2 on number widths, decimals, types and field counts, and
  // dialect 6 accepts the record of 4001.
  const Case cases[] = {
      {"C 300 in dialect 2", {FieldOf("A", 'C', 300)}, 2, kBadFieldLength},
      {"C 0", {FieldOf("A", 'C', 0)}, 2, kBadFieldLength},
      {"C 2049 in dialect 6", {FieldOf("A", 'C', 2049)}, 6, kBadFieldLength},
      {"N 20.18", {FieldOf("A", 'N', 20, 18)}, 2, kOk},
      {"N 20.19", {FieldOf("A", 'N', 20, 19)}, 2, kDecimalsInvalid},
      {"N 5.4", {FieldOf("A", 'N', 5, 4)}, 2, kDecimalsInvalid},
      {"N 5.3", {FieldOf("A", 'N', 5, 3)}, 2, kOk},
      {"N 1.0", {FieldOf("A", 'N', 1, 0)}, 2, kOk},
      {"N 0", {FieldOf("A", 'N', 0)}, 2, kBadFieldLength},
      {"N 21", {FieldOf("A", 'N', 21)}, 2, kBadFieldLength},
      {"N 20 in dialect 1", {FieldOf("A", 'N', 20)}, 1, kBadFieldLength},
      {"N 19.16 in dialect 1", {FieldOf("A", 'N', 19, 16)}, 1, kDecimalsInvalid},
      {"N 19.16 in dialect 0", {FieldOf("A", 'N', 19, 16)}, 0, kOk},
      {"N decimals -1", {FieldOf("A", 'N', 5, -1)}, 2, kDecimalsInvalid},
      {"F in dialect 2", {FieldOf("A", 'f', 20, 2)}, 2, kOk},
      {"F in dialect 1", {FieldOf("A", 'F', 10, 2)}, 1, kInvalidFieldType},
      {"G", {FieldOf("A", 'G', 10)}, 2, kInvalidFieldType},
      {"X", {FieldOf("A", 'X', 10)}, 2, kInvalidFieldType},
      {"binary 7", {FieldOf("A", 7, 10)}, 2, kInvalidFieldType},
      {"empty name", {FieldOf("", 'C', 1)}, 2, kFieldNameInvalid},
      {"name of 11", {FieldOf("ABCDEFGHIJK", 'C', 1)}, 2, kFieldNameInvalid},
      {"name of 10", {FieldOf("ABCDEFGHIJ", 'C', 1)}, 2, kOk},
      {"later field refused",
       {FieldOf("A", 'C', 1), FieldOf("B", 'Q', 1)},
       2,
       kInvalidFieldType},
      {"256 fields", many, 2, kInvalidFieldCount},
      {"255 fields", most, 2, kOk},
      {"255 fields in dialect 1", most, 1, kInvalidFieldCount},
      {"record of 4001", long_record, 2, kInvalidRecordLength},
      {"record of 4000", full_record, 2, kOk},
      {"record of 4001 in dialect 6", long_record, 6, kOk},
      {"dialect 10", {FieldOf("A", 'C', 1)}, 10, kInvalidVersion},
      {"dialect -1", {FieldOf("A", 'C', 1)}, -1, kInvalidVersion},
  };
  int index = 0;
  // Copied, since Create changes the list it is given and the cases are const.
  for (Case c : cases) {
    // A name of its own for each case, so a file left by an accepted case cannot hide that a later
    // one was refused.
    std::string file = "c" + std::to_string(index++) + ".dbf";
    EXPECT_EQ(Create(c.field_list, c.dialect, file), c.status) << c.what;
    EXPECT_EQ(FileExists(dir_.Path(file)), c.status == kOk) << c.what;
  }
  std::vector<FieldShape> one = {FieldOf("A", 'C', 1)};
  std::u16string name = dir_.Name("x.dbf");
  EXPECT_EQ(DbfCreate(nullptr, 1, one.data(), 2), kParameterNull);
  EXPECT_EQ(DbfCreate(name.c_str(), 1, nullptr, 2), kParameterNull);
  EXPECT_EQ(DbfCreate(name.c_str(), 0, one.data(), 2), kInvalidFieldCount);
  EXPECT_EQ(DbfCreate(name.c_str(), -1, one.data(), 2), kInvalidFieldCount);

  // A refused list keeps what the fields before the refusal made of it: the
  // refused field's name is upper-cased, its type letter not yet.
  std::vector<FieldShape> refused = {FieldOf("first", 'c', 254),
                                     FieldOf("second", 'c', 254)};
  // The first two fields and these thirteen make 3810 bytes, so the limit is passed only at the
  // last field, and the fifteen before it are already completed.
  refused.insert(refused.end(), 13, FieldOf("pad", 'C', 254));
  refused.push_back(FieldOf("last", 'c', 190));
  EXPECT_EQ(Create(refused, 2, "refused.dbf"), kInvalidRecordLength);
  EXPECT_STREQ(refused[0].name, "FIRST");
  EXPECT_EQ(refused[0].type, 'C');
  EXPECT_EQ(refused[1].type, 'C');
  EXPECT_STREQ(refused.back().name, "LAST");
  EXPECT_EQ(refused.back().type, 'c');
}

// Each platform call of a create may fail in turn: the failure gives its
// status, a created file is always closed, and a table the create did not
// reach stays as it was.
TEST_F(CreateTest, FaultLoop) {
  struct Kind {
    PlatformCall call;
    StatusCode status;
  };
  // Each call is paired with the status its failure must give.
  const Kind kinds[] = {{PlatformCall::kLocalTime, kInvalidTime},
                        {PlatformCall::kCreate, kCouldNotOpen},
                        {PlatformCall::kWrite, kFileWriteFailure},
                        {PlatformCall::kClose, kInvalidHandle}};
  const std::vector<DbfField> old_fields = {{"OLD", 'C', 4}};
  int round = 0;
  for (const Kind& kind : kinds) {
    // Raises the number of the failing call until a round passes with nothing injected. The create
    // then makes fewer such calls than nth, every one of them has failed once, and the loop needs
    // no count known beforehand.
    for (uint32_t nth = 1;; ++nth) {
      // A refused close leaves the file open underneath: a fresh name each
      // time.
      std::string file = "t" + std::to_string(round++) + ".dbf";
      // Two old records tell the outcomes apart: a count of 2 means the old table stands, 0 that
      // the new one replaced it.
      WriteDbf(dir_.Path(file), old_fields,
               {DbfRecord(old_fields, {"a"}), DbfRecord(old_fields, {"b"})});
      std::vector<FieldShape> field_list = {FieldOf("NAME", 'C', 20),
                                            FieldOf("N", 'N', 5),
                                            FieldOf("M", 'M', 10)};
      // Reset after the old table is written and just before arming, so that nth and the counts
      // below belong to this create.
      platform_.Reset();
      platform_.FailAt(kind.call, nth);
      StatusCode status = Create(field_list, 2, file);
      bool injected = platform_.Injected() > 0;
      // The reopening below must run without a fault waiting for it.
      platform_.Disarm();
      std::string what = std::to_string(static_cast<int>(kind.call)) + " " +
                         std::to_string(nth);
      EXPECT_EQ(status, injected ? kind.status : kOk) << what;
      // A create that failed gives no file to close, so the two counts need not match there.
      if (kind.call != PlatformCall::kCreate) {
        EXPECT_EQ(platform_.Count(PlatformCall::kClose),
                  platform_.Count(PlatformCall::kCreate))
            << what;
      }
      // The file is still open underneath, so the checks that reopen it or count slots do not
      // apply.
      if (injected && kind.call == PlatformCall::kClose) continue;
      StatusCode opened = kOk;
      int32_t handle = Open(file, &opened);
      uint32_t count = 99;
      // After a failed write the file may be partly written, so neither branch says anything of
      // its contents.
      if (!injected) {
        EXPECT_EQ(opened, kOk);
        EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
        EXPECT_EQ(count, 0u);
      } else if (kind.call != PlatformCall::kWrite) {
        // Refused before the file was touched.
        EXPECT_EQ(opened, kOk) << what;
        EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
        EXPECT_EQ(count, 2u) << what;
      }
      // A partly written table may be refused on opening, and then there is no handle to close.
      if (handle >= 0) {
        EXPECT_EQ(DbfClose(handle), kOk);
      }
      // A slot still in use here would mean the create or the opening lost a file on its way out.
      EXPECT_EQ(SysSlotsInUse(), 0);
      if (!injected) break;
      // Ends the test if injection never runs out, instead of looping on.
      ASSERT_LT(nth, 20u);
    }
  }
}

}  // namespace
}  // namespace xdb
