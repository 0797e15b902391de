// Reading records through the cache, and the table's description.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::DbfField;
using testing::DbfRecord;
using testing::WriteDbf;

// The deletion flag comes first, so a record takes 1 + 4 + 5 = 10 bytes. Record 3 reads as a blank
// flag, the number set to the right in four places, then "r" and four blanks.
const std::vector<DbfField> kFields = {{"ID", 'N', 4}, {"TEXT", 'C', 5}};

class RecordReadTest : public testing::TableTest {
 protected:
  // A table of record length 10 (a cache of 51 records) holding count
  // records whose ID is their number; every seventh one is deleted.
  int32_t OpenNumbered(int count) {
    std::vector<std::string> records;
    for (int i = 1; i <= count; ++i) {
      records.push_back(
          DbfRecord(kFields, {std::to_string(i), "r"}, i % 7 == 0));
    }
    WriteDbf(dir_.Path("t.dbf"), kFields, records);
    return Open("t.dbf");
  }
  // Returns the record buffer as it stands, without reading a record. The string is built from the
  // record length, so trailing blanks count in the comparisons.
  static std::string Buffer(int32_t handle) {
    RecordInfo info{};
    EXPECT_EQ(DbfRecordInfo(handle, &info), kOk);
    return std::string(reinterpret_cast<char*>(info.record),
                       static_cast<size_t>(info.record_length));
  }
  // The start value 99 differs from the numbers expected here, so a call that reports kOk without
  // storing a number shows up.
  static uint32_t Current(int32_t handle) {
    uint32_t number = 99;
    EXPECT_EQ(DbfRecordNumber(handle, &number), kOk);
    return number;
  }
};

// Record 7 is the first that OpenNumbered marks deleted: the status changes, yet the whole record
// arrives with '*' in its flag byte.
TEST_F(RecordReadTest, ReadsByNumberWithTheDeletionWarning) {
  int32_t handle = OpenNumbered(10);
  ASSERT_GE(handle, 0);
  // Opening makes no record current: the number is 0 and the buffer blank until the first read.
  EXPECT_EQ(Current(handle), 0u);
  EXPECT_EQ(Buffer(handle), std::string(10, ' '));
  EXPECT_EQ(DbfRecordRead(handle, 3), kOk);
  EXPECT_EQ(Buffer(handle), "    3r    ");
  EXPECT_EQ(DbfRecordRead(handle, 7), kRecordDeleted);
  EXPECT_EQ(Buffer(handle), "*   7r    ");
  EXPECT_EQ(Current(handle), 7u);
  // Numbers outside the table leave the record and its number as they were.
  for (int32_t n : {0, -1, 11, 1000000}) {
    EXPECT_EQ(DbfRecordRead(handle, n), kFilePointerRepositionFailed) << n;
    EXPECT_EQ(Buffer(handle), "*   7r    ");
    EXPECT_EQ(Current(handle), 7u);
  }
  EXPECT_EQ(DbfClose(handle), kOk);
}

// With a count of 0 even record 1 is out of range, so the read is refused before the cache is
// tried.
TEST_F(RecordReadTest, EmptyTable) {
  int32_t handle = OpenNumbered(0);
  ASSERT_GE(handle, 0);
  uint32_t count = 99;
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DbfRecordRead(handle, 1), kFilePointerRepositionFailed);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// Reading upwards, a load falls due at records 1, 52, 103 and 154; the last one asks for the 47
// records that remain. Each load costs one seek and one read.
TEST_F(RecordReadTest, OneFileReadPerCacheLoad) {
  int32_t handle = OpenNumbered(200);
  ASSERT_GE(handle, 0);
  // Drops the calls counted while the table was being opened, so that the totals below belong to
  // the record reads alone.
  platform_.Reset();
  for (int32_t n = 1; n <= 200; ++n) {
    DbfRecordRead(handle, n);
    // Only the four ID bytes are compared: the flag differs on every seventh record, and the
    // expected record is built without the "r".
    ASSERT_EQ(Buffer(handle).substr(1, 4),
              DbfRecord(kFields, {std::to_string(n)}).substr(1, 4));
  }
  // 200 records in blocks of 51.
  EXPECT_EQ(platform_.Count(PlatformCall::kRead), 4u);
  EXPECT_EQ(platform_.Count(PlatformCall::kSeek), 4u);
  // Records of the block last loaded need no file access.
  platform_.Reset();
  // Both numbers lie in the block from 154 to 200, so going backwards within it costs nothing.
  EXPECT_EQ(DbfRecordRead(handle, 160), kOk);
  EXPECT_EQ(DbfRecordRead(handle, 155), kOk);
  EXPECT_EQ(platform_.FileCalls(), 0u);
  // The cache keeps a single block, so record 1 has to be read from the file again although it was
  // loaded earlier.
  EXPECT_EQ(DbfRecordRead(handle, 1), kOk);
  EXPECT_EQ(platform_.Count(PlatformCall::kRead), 1u);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// Three records remain from record 1 on, fewer than the 51 the cache takes, so the load asks for
// just those three and the later reads find them there.
TEST_F(RecordReadTest, SmallTableLoadsAtOnce) {
  int32_t handle = OpenNumbered(3);
  ASSERT_GE(handle, 0);
  platform_.Reset();
  EXPECT_EQ(DbfRecordRead(handle, 1), kOk);
  EXPECT_EQ(platform_.Count(PlatformCall::kRead), 1u);
  EXPECT_EQ(DbfRecordRead(handle, 2), kOk);
  EXPECT_EQ(DbfRecordRead(handle, 3), kOk);
  EXPECT_EQ(platform_.Count(PlatformCall::kRead), 1u);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// A failed cache load leaves the record buffer and number alone, and the
// cache does not claim records it no longer holds.
TEST_F(RecordReadTest, FailedLoadKeepsBufferAndCacheTrue) {
  // A refused read delivers nothing, while a short one delivers part of the block. The short case
  // first checks what was salvaged, then joins the refused case for the common checks.
  for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
    int32_t handle = OpenNumbered(120);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(DbfRecordRead(handle, 2), kOk);
    platform_.FailAt(PlatformCall::kRead, 1, form);
    // A short read still holds the record asked for (and 24 more): only
    // those are cached.
    if (form == FaultForm::kShort) {
      EXPECT_EQ(DbfRecordRead(handle, 60), kOk);
      EXPECT_EQ(DbfRecordRead(handle, 83), kOk);
      platform_.Reset();
      // The load at record 60 asked for 51 records, or 510 bytes, and got 25 whole ones, 60 to 84.
      // Record 83 was therefore held, but 85 needs a read of its own.
      EXPECT_EQ(DbfRecordRead(handle, 85), kOk);
      EXPECT_EQ(Buffer(handle), "   85r    ");
      EXPECT_EQ(platform_.Count(PlatformCall::kRead), 1u);
      // Restores what the common checks expect: record 2 in the buffer and a cache, now 2 to 52,
      // that does not hold record 60.
      ASSERT_EQ(DbfRecordRead(handle, 2), kOk);
      platform_.FailAt(PlatformCall::kRead, 1, FaultForm::kRefuse);
    }
    EXPECT_EQ(DbfRecordRead(handle, 60), kFileReadFailure);
    EXPECT_EQ(Buffer(handle), "    2r    ");
    EXPECT_EQ(Current(handle), 2u);
    // The failed load had already emptied the cache, so record 1 must come from the file again
    // rather than from leftover bytes.
    EXPECT_EQ(DbfRecordRead(handle, 1), kOk);
    EXPECT_EQ(Buffer(handle), "    1r    ");
    EXPECT_EQ(DbfRecordRead(handle, 60), kOk);
    EXPECT_EQ(Buffer(handle), "   60r    ");
    platform_.FailAt(PlatformCall::kSeek, 1);
    EXPECT_EQ(DbfRecordRead(handle, 115), kFilePositionError);
    // Record 61 was in the block from 60 to 110 until the failed seek for record 115 emptied the
    // cache, so this read loads it anew.
    EXPECT_EQ(DbfRecordRead(handle, 61), kOk);
    EXPECT_EQ(Buffer(handle), "   61r    ");
    EXPECT_EQ(DbfClose(handle), kOk);
  }
}

// A table whose last record is cut short: every complete record reads,
// whichever cache load reaches the end of the file; the cut one is no
// longer counted.
TEST_F(RecordReadTest, CutTableReadsEveryCompleteRecord) {
  // Three records come in with one load. Of 120, the 119 complete ones take loads at records 1, 52
  // and 103, so the end of the file is reached in the third.
  for (int count : {3, 120}) {
    std::vector<uint8_t> bytes;
    {
      std::vector<std::string> records;
      for (int i = 1; i <= count; ++i) {
        records.push_back(DbfRecord(kFields, {std::to_string(i), "r"}));
      }
      WriteDbf(dir_.Path("t.dbf"), kFields, records);
      bytes = testing::ReadFileBytes(dir_.Path("t.dbf"));
    }
    // The end-of-file byte and the last two bytes of the last record.
    bytes.resize(bytes.size() - 3);
    testing::WriteFileBytes(dir_.Path("t.dbf"), bytes);
    StatusCode status = kOk;
    int32_t handle = Open("t.dbf", &status);
    // The wrong length is reported through status, but the table opens all the same and its handle
    // is usable.
    ASSERT_GE(handle, 0);
    EXPECT_EQ(status, kFileLengthIncorrect);
    for (int n = 1; n < count; ++n) {
      ASSERT_EQ(DbfRecordRead(handle, n), kOk) << count << " " << n;
      // The first six bytes are the blank flag, the ID and the "r". For record 12 that is three
      // blanks, "12" and "r".
      EXPECT_EQ(Buffer(handle).substr(0, 6),
                std::string(5 - std::to_string(n).size(), ' ') +
                    std::to_string(n) + "r")
          << n;
    }
    uint32_t counted = 0;
    EXPECT_EQ(DbfRecordCount(handle, &counted), kOk);
    EXPECT_EQ(counted, static_cast<uint32_t>(count - 1));
    // The number of the cut record now lies past the count, so it is refused by the range check
    // and not by a failing read.
    EXPECT_EQ(DbfRecordRead(handle, count), kFilePointerRepositionFailed);
    EXPECT_EQ(DbfRecordRead(handle, count - 1), kOk);
    EXPECT_EQ(DbfClose(handle), kOk);
    // Nothing was written back.
    EXPECT_EQ(testing::ReadFileBytes(dir_.Path("t.dbf")), bytes);
  }
}

// The first field is wider than one byte can express, and its name is given in lower case but
// comes back in capitals.
TEST_F(RecordReadTest, DescribesTheTable) {
  const std::vector<DbfField> fields = {
      {"name", 'C', 300}, {"AMOUNT", 'N', 10, 2}, {"WHEN", 'D', 8}};
  WriteDbf(dir_.Path("t.dbf"), fields, {DbfRecord(fields, {"x"})});
  int32_t handle = Open("t.dbf");
  ASSERT_GE(handle, 0);
  RecordInfo info{};
  ASSERT_EQ(DbfRecordInfo(handle, &info), kOk);
  // One flag byte and the widths 300, 10 and 8.
  EXPECT_EQ(info.record_length, 319);
  EXPECT_EQ(info.field_count, 3);
  ASSERT_NE(info.record, nullptr);
  FieldInfo described[3];
  // Filled with a nonzero pattern so that a member left unwritten, such as the end of a name, does
  // not pass for a proper zero.
  std::memset(described, 0x55, sizeof described);
  uint32_t widest = 0;
  ASSERT_EQ(DbfFieldInfoAll(handle, &widest, described), kOk);
  EXPECT_EQ(widest, 300u);
  EXPECT_STREQ(described[0].name, "NAME");
  EXPECT_EQ(described[0].type, 'C');
  EXPECT_EQ(described[0].width, 300);
  // A character width above 255 carries its high part in the decimals: 300 is 1 * 256 + 44, and
  // the 1 is still reported here.
  EXPECT_EQ(described[0].decimals, 1);
  EXPECT_STREQ(described[1].name, "AMOUNT");
  EXPECT_EQ(described[1].width, 10);
  EXPECT_EQ(described[1].decimals, 2);
  EXPECT_EQ(described[2].type, 'D');
  EXPECT_EQ(described[2].width, 8);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// Names match whole and without regard to case. A failed lookup also stores a number, the field
// count 2, which is one past the last valid field.
TEST_F(RecordReadTest, FieldNumbersByNameAndChecks) {
  int32_t handle = OpenNumbered(1);
  ASSERT_GE(handle, 0);
  struct Case {
    const char* name;
    StatusCode status;
    uint32_t number;
  };
  const Case cases[] = {{"ID", kOk, 0},
                        {"text", kOk, 1},
                        {"Text", kOk, 1},
                        {"TEX", kFieldNameInvalid, 2},
                        {"TEXTS", kFieldNameInvalid, 2},
                        {"", kFieldNameInvalid, 2},
                        {"TEXTTEXTTEXTTEXT", kFieldNameInvalid, 2}};
  for (const Case& c : cases) {
    uint32_t number = 99;
    EXPECT_EQ(DbfFieldNumber(handle, &number, c.name), c.status) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
  // Field numbers start at 0, so with two fields 2 is the first one too high.
  for (int16_t f : {-1, 2, 1000}) {
    EXPECT_EQ(DbfFieldCheck(handle, f), kInvalidFieldCount) << f;
  }
  EXPECT_EQ(DbfFieldCheck(handle, 0), kOk);
  EXPECT_EQ(DbfFieldCheck(handle, 1), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// A bad handle and a null argument are refused with different codes. Each call gets just one of
// the two faults, so the order in which they are checked is left open.
TEST_F(RecordReadTest, HandlesAndNullOutputs) {
  int32_t handle = OpenNumbered(1);
  ASSERT_GE(handle, 0);
  uint32_t n = 0;
  RecordInfo info{};
  // One entry for each of the two fields in kFields, the room DbfFieldInfoAll would need if a call
  // went through.
  FieldInfo fields[2];
  const int32_t bad = handle + 1;
  EXPECT_EQ(DbfRecordRead(bad, 1), kInvalidHandle);
  EXPECT_EQ(DbfRecordCount(bad, &n), kInvalidHandle);
  EXPECT_EQ(DbfRecordInfo(bad, &info), kInvalidHandle);
  EXPECT_EQ(DbfRecordNumber(bad, &n), kInvalidHandle);
  EXPECT_EQ(DbfFieldInfoAll(bad, &n, fields), kInvalidHandle);
  EXPECT_EQ(DbfFieldNumber(bad, &n, "ID"), kInvalidHandle);
  EXPECT_EQ(DbfFieldCheck(bad, 0), kInvalidHandle);
  EXPECT_EQ(DbfRecordCount(handle, nullptr), kParameterNull);
  EXPECT_EQ(DbfRecordInfo(handle, nullptr), kParameterNull);
  EXPECT_EQ(DbfRecordNumber(handle, nullptr), kParameterNull);
  EXPECT_EQ(DbfFieldInfoAll(handle, nullptr, fields), kParameterNull);
  EXPECT_EQ(DbfFieldInfoAll(handle, &n, nullptr), kParameterNull);
  EXPECT_EQ(DbfFieldNumber(handle, nullptr, "ID"), kParameterNull);
  EXPECT_EQ(DbfFieldNumber(handle, &n, nullptr), kParameterNull);
  EXPECT_EQ(DbfClose(handle), kOk);
}

}  // namespace
}  // namespace xdb
