// Appending, rewriting and deleting records through the cache, and what the
// file holds after close, including when platform calls fail on the way.
#include <gtest/gtest.h>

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
using testing::DbfBytes;
using testing::DbfField;
using testing::DbfRecord;
using testing::ReadFileBytes;
using testing::WriteDbf;
using testing::WriteFileBytes;

// Record length 100: a cache of 8 records.
const std::vector<DbfField> kFields = {{"ID", 'N', 9}, {"TEXT", 'C', 90}};
constexpr uint32_t kLength = 100;
constexpr uint32_t kHeader = 32 + 2 * 32 + 1;

std::string Numbered(int i) {
  return DbfRecord(kFields, {std::to_string(i), "text " + std::to_string(i)});
}

class RecordWriteTest : public testing::TableTest {
 protected:
  int32_t OpenWith(int count) {
    std::vector<std::string> records;
    for (int i = 1; i <= count; ++i) records.push_back(Numbered(i));
    WriteDbf(dir_.Path("t.dbf"), kFields, records);
    initial_ = File();
    return Open("t.dbf");
  }
  // Fills the record buffer as field puts would.
  static void Fill(int32_t handle, const std::string& record) {
    RecordInfo info{};
    ASSERT_EQ(DbfRecordInfo(handle, &info), kOk);
    ASSERT_EQ(record.size(), static_cast<size_t>(info.record_length));
    std::memcpy(info.record, record.data(), record.size());
  }
  static StatusCode Append(int32_t handle, int i, uint32_t* number) {
    Fill(handle, Numbered(i));
    return DbfRecordPut(handle, nullptr, number, kRecordPutAppend);
  }
  // The file's bytes; only while it is not open (it is open exclusively).
  std::vector<uint8_t> File() { return ReadFileBytes(dir_.Path("t.dbf")); }

  std::vector<uint8_t> initial_;  // the file as OpenWith made it
  // The file holds exactly records 1 to count as Numbered makes them, with
  // today's date of the fixed clock and one end-of-file byte.
  void ExpectNumbered(const std::vector<uint8_t>& file, int count) {
    ASSERT_EQ(file.size(), kHeader + count * kLength + 1);
    EXPECT_EQ(BytesU32(file, 4), static_cast<uint32_t>(count));
    EXPECT_EQ(file[1], 124);
    EXPECT_EQ(file[2], 3);
    EXPECT_EQ(file[3], 5);
    for (int i = 1; i <= count; ++i) {
      std::string stored(file.begin() + kHeader + (i - 1) * kLength,
                         file.begin() + kHeader + i * kLength);
      EXPECT_EQ(stored, Numbered(i)) << i;
    }
    EXPECT_EQ(file.back(), 0x1A);
  }
};

TEST_F(RecordWriteTest, AppendToEmptyTable) {
  int32_t handle = OpenWith(0);
  ASSERT_GE(handle, 0);
  uint32_t number = 0;
  Fill(handle, "*" + Numbered(1).substr(1));
  EXPECT_EQ(DbfRecordPut(handle, nullptr, &number, kRecordPutAppend), kOk);
  EXPECT_EQ(number, 1u);
  uint32_t count = 0;
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(DbfRecordNumber(handle, &number), kOk);
  EXPECT_EQ(number, 1u);
  // A new record is live whatever the buffer's flag said.
  EXPECT_EQ(DbfRecordRead(handle, 1), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
  ExpectNumbered(File(), 1);
}

TEST_F(RecordWriteTest, AppendPastAFullCacheFlushesIt) {
  int32_t handle = OpenWith(2);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(DbfRecordRead(handle, 1), kOk);  // the cache holds 1 and 2
  platform_.Reset();
  uint32_t number = 0;
  for (int i = 3; i <= 8; ++i) {
    ASSERT_EQ(Append(handle, i, &number), kOk);
    EXPECT_EQ(number, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(platform_.FileCalls(), 0u);
  ASSERT_EQ(Append(handle, 9, &number), kOk);
  // Records 1 to 8, the header and the end-of-file byte.
  EXPECT_EQ(platform_.Count(PlatformCall::kWrite), 3u);
  for (int i = 10; i <= 20; ++i) ASSERT_EQ(Append(handle, i, &number), kOk);
  for (int32_t n = 20; n >= 1; --n) {
    ASSERT_EQ(DbfRecordRead(handle, n), kOk);
    RecordInfo info{};
    DbfRecordInfo(handle, &info);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.record), kLength),
              Numbered(n));
  }
  EXPECT_EQ(DbfClose(handle), kOk);
  ExpectNumbered(File(), 20);
  StatusCode status = kOk;
  handle = Open("t.dbf", &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
}

TEST_F(RecordWriteTest, UpdateRewritesOnlyRecordsTheTableHolds) {
  int32_t handle = OpenWith(3);
  ASSERT_GE(handle, 0);
  const std::vector<uint8_t> before = initial_;
  platform_.Reset();
  for (uint32_t bad : {0u, 4u, 5u, 0xFFFFFFFFu}) {
    uint32_t number = bad;
    Fill(handle, Numbered(7));
    EXPECT_EQ(DbfRecordPut(handle, nullptr, &number, kRecordPutUpdate),
              kFilePointerRepositionFailed)
        << bad;
    // The refused number is the current record all the same.
    uint32_t current = 1;
    EXPECT_EQ(DbfRecordNumber(handle, &current), kOk);
    EXPECT_EQ(current, bad);
  }
  uint32_t number = 2;
  EXPECT_EQ(DbfRecordPut(handle, nullptr, &number, 1), kInvalidCommand);
  EXPECT_EQ(platform_.FileCalls(), 0u);
  uint32_t count = 0;
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(DbfClose(handle), kOk);
  EXPECT_EQ(File(), before);

  handle = Open("t.dbf");
  number = 2;
  Fill(handle, Numbered(22));
  EXPECT_EQ(DbfRecordPut(handle, nullptr, &number, kRecordPutUpdate), kOk);
  EXPECT_EQ(DbfRecordNumber(handle, &number), kOk);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(DbfClose(handle), kOk);
  std::vector<uint8_t> after = File();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(std::string(after.begin() + kHeader + kLength,
                        after.begin() + kHeader + 2 * kLength),
            Numbered(22));
  EXPECT_EQ(after[2], 3);  // today's date
  EXPECT_EQ(BytesU32(after, 4), 3u);
}

// A flush writes the header only when its bytes differ from those the file
// holds: after the first flush of the day, deletions rewrite the records
// alone; a new record count is written with the records and the end mark.
TEST_F(RecordWriteTest, FlushesWriteTheHeaderOnlyWhenItsBytesChange) {
  int32_t handle = OpenWith(20);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(DbfDelete(handle, 1), kOk);
  platform_.Reset();
  ASSERT_EQ(DbfDelete(handle, 10), kOk);  // the records, the dated header
  EXPECT_EQ(platform_.Count(PlatformCall::kWrite), 2u);
  platform_.Reset();
  ASSERT_EQ(DbfDelete(handle, 19), kOk);  // the same header: the records
  EXPECT_EQ(platform_.Count(PlatformCall::kWrite), 1u);
  uint32_t number = 0;
  ASSERT_EQ(Append(handle, 21, &number), kOk);
  platform_.Reset();
  EXPECT_EQ(DbfClose(handle), kOk);  // the records, the count, the end mark
  EXPECT_EQ(platform_.Count(PlatformCall::kWrite), 3u);
  const std::vector<uint8_t> file = File();
  ASSERT_EQ(file.size(), kHeader + 21 * kLength + 1);
  EXPECT_EQ(BytesU32(file, 4), 21u);
  EXPECT_EQ(file[1], 124);
  EXPECT_EQ(file[2], 3);
  EXPECT_EQ(file[3], 5);
  for (int i = 1; i <= 21; ++i) {
    const bool deleted = i == 1 || i == 10 || i == 19;
    EXPECT_EQ(file[kHeader + (i - 1) * kLength], deleted ? '*' : ' ') << i;
  }
  EXPECT_EQ(file.back(), 0x1A);
}

TEST_F(RecordWriteTest, DeletionFlag) {
  int32_t handle = OpenWith(12);
  ASSERT_GE(handle, 0);
  const std::vector<uint8_t> before = initial_;
  for (uint32_t bad : {0u, 13u}) {
    EXPECT_EQ(DbfDelete(handle, bad), kFilePointerRepositionFailed) << bad;
  }
  // Recalling a live record changes nothing.
  EXPECT_EQ(DbfRecordSetDeleted(handle, 3, ' '), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
  EXPECT_EQ(File(), before);

  handle = Open("t.dbf");
  EXPECT_EQ(DbfDelete(handle, 11), kOk);
  EXPECT_EQ(DbfDelete(handle, 2), kOk);  // another cache block
  EXPECT_EQ(DbfDelete(handle, 2), kOk);
  EXPECT_EQ(DbfRecordRead(handle, 11), kRecordDeleted);
  EXPECT_EQ(DbfRecordRead(handle, 2), kRecordDeleted);
  EXPECT_EQ(DbfRecordSetDeleted(handle, 11, ' '), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
  std::vector<uint8_t> after = File();
  std::vector<uint8_t> expected = before;
  expected[kHeader + kLength] = '*';
  expected[1] = 124;
  expected[2] = 3;
  expected[3] = 5;
  EXPECT_EQ(after, expected);
}

TEST_F(RecordWriteTest, ArgumentsAndHandles) {
  int32_t handle = OpenWith(1);
  ASSERT_GE(handle, 0);
  uint32_t number = 1;
  EXPECT_EQ(DbfRecordPut(handle, nullptr, nullptr, 0), kParameterNull);
  EXPECT_EQ(DbfRecordPut(handle + 1, nullptr, &number, 0), kInvalidHandle);
  EXPECT_EQ(DbfRecordSetDeleted(handle + 1, 1, '*'), kInvalidHandle);
  EXPECT_EQ(DbfDelete(-1, 1), kInvalidHandle);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// Appends ten records to a table of three (crossing a full cache), then
// closes. Each call of a kind may fail in turn: the failure gives its
// status, and after a retried close the file holds exactly the records
// appended before the failure, readable and counted, with no warning.
TEST_F(RecordWriteTest, FaultLoopOverAppendAndClose) {
  struct Kind {
    PlatformCall call;
    StatusCode status;
  };
  // kCount stands for a failure of any file call in turn.
  const Kind kinds[] = {{PlatformCall::kSeek, kFilePositionError},
                        {PlatformCall::kWrite, kFileWriteFailure},
                        {PlatformCall::kClose, kInvalidHandle},
                        {PlatformCall::kLocalTime, kInvalidTime},
                        {PlatformCall::kCount, kOk}};
  for (const Kind& kind : kinds) {
    for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
      for (uint32_t nth = 1;; ++nth) {
        int32_t handle = OpenWith(3);
        ASSERT_EQ(handle, 0);
        platform_.Reset();
        if (kind.call == PlatformCall::kCount) {
          platform_.FailAtAny(nth, form);
        } else {
          platform_.FailAt(kind.call, nth, form);
        }
        StatusCode failure = kOk;
        int appended = 3;
        for (int i = 4; i <= 13 && failure >= 0; ++i) {
          uint32_t number = 0;
          failure = Append(handle, i, &number);
          if (failure >= 0) {
            EXPECT_EQ(number, static_cast<uint32_t>(i));
            appended = i;
          }
        }
        if (failure >= 0) failure = DbfClose(handle);
        bool injected = platform_.Injected() > 0;
        platform_.Disarm();
        if (!injected) {
          EXPECT_EQ(failure, kOk);
          ExpectNumbered(File(), 13);
          break;
        }
        std::string what = "call " +
                           std::to_string(static_cast<int>(kind.call)) +
                           " nth " + std::to_string(nth);
        if (kind.call == PlatformCall::kCount) {
          EXPECT_TRUE(failure == kFilePositionError ||
                      failure == kFileWriteFailure || failure == kInvalidHandle)
              << what << ": " << failure;
        } else {
          EXPECT_EQ(failure, kind.status) << what;
        }
        uint32_t count = 0;
        if (DbfRecordCount(handle, &count) == kOk) {
          EXPECT_EQ(count, static_cast<uint32_t>(appended)) << what;
          EXPECT_EQ(DbfClose(handle), kOk) << what;
        }
        EXPECT_EQ(SysSlotsInUse(), 0) << what;
        ExpectNumbered(File(), appended);
        StatusCode status = kOk;
        handle = Open("t.dbf", &status);
        EXPECT_EQ(status, kOk) << what;
        EXPECT_EQ(DbfRecordRead(handle, appended), kOk) << what;
        EXPECT_EQ(DbfClose(handle), kOk);
        ASSERT_LT(nth, 100u);
      }
    }
  }
}

// Record images go through the field stores in descriptor order: the first
// refused field ends the put with its status and nothing is written; a
// field's warning survives an append but not an update or a flush.
TEST_F(RecordWriteTest, ImagesGoThroughTheFieldStores) {
  // The date comes first: a date stored clears an earlier field's warning.
  const std::vector<DbfField> fields = {
      {"WHEN", 'D', 8}, {"AMOUNT", 'N', 6, 2}, {"NAME", 'C', 5}};
  WriteDbf(dir_.Path("i.dbf"), fields, {});
  int32_t handle = Open("i.dbf");
  ASSERT_GE(handle, 0);
  SysDateFormatSet(15);
  auto image = [](const std::string& when, double amount,
                  const std::string& name) {
    std::string bytes = "*" + when + std::string(11 - when.size(), '\0');
    bytes.append(reinterpret_cast<const char*>(&amount), 8);
    return bytes + name.substr(0, 5) +
           std::string(6 - name.substr(0, 5).size(), '\0');
  };
  auto buffer = [&] {
    RecordInfo info{};
    EXPECT_EQ(DbfRecordInfo(handle, &info), kOk);
    return std::string(reinterpret_cast<char*>(info.record),
                       static_cast<size_t>(info.record_length));
  };
  auto put = [&](const std::string& bytes, uint32_t* number, int32_t mode) {
    return DbfRecordPut(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                        number, mode);
  };
  uint32_t number = 0;
  // A refused value ends the put: earlier fields are in the buffer, later
  // ones not, and nothing is appended.
  EXPECT_EQ(put(image("19990131", 1e9, "AB"), &number, kRecordPutAppend),
            kBadData);
  EXPECT_EQ(buffer(), "*19990131           ");
  uint32_t count = 9;
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 0u);

  // A name one longer than the field: its warning comes back from the
  // append (the image's deletion flag does not make the record deleted)...
  std::string longer = image("19990131", 1, "ABCDEF");
  longer[1 + 11 + 8 + 5] = 'F';
  EXPECT_EQ(put(longer, &number, kRecordPutAppend), kFieldTruncated);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(DbfRecordRead(handle, 1), kOk);
  EXPECT_EQ(buffer(), " 19990131  1.00ABCDE");
  // ...but not from an update, whose cache load clears it.
  EXPECT_EQ(put(longer, &number, kRecordPutUpdate), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// A memo-like field narrower than a block number's ten digits takes the
// number within its width; a binary field narrower than its raw value is
// refused. Neither writes into the next field.
TEST_F(RecordWriteTest, NarrowFieldsAreWrittenWithinTheirWidth) {
  const std::vector<DbfField> fields = {
      {"MEMO", 'M', 4}, {"BLOB", 'B', 4}, {"TAIL", 'C', 3}, {"DBL", 1, 4}};
  WriteDbf(dir_.Path("n.dbf"), fields, {});
  int32_t handle = Open("n.dbf");
  ASSERT_GE(handle, 0);
  // Image: flag, M slot 4, B slot 4, C slot 4, binary double slot 8.
  std::vector<uint8_t> image(1 + 4 + 4 + 4 + 8, 0);
  image[0] = ' ';
  const uint32_t block = 17;
  std::memcpy(&image[1], &block, 4);
  std::memcpy(&image[5], &block, 4);
  std::memcpy(&image[9], "abc", 4);
  const double value = 1.5;
  std::memcpy(&image[13], &value, 8);
  uint32_t number = 0;
  EXPECT_EQ(DbfRecordPut(handle, image.data(), &number, 0), kBadFieldLength);
  RecordInfo info{};
  ASSERT_EQ(DbfRecordInfo(handle, &info), kOk);
  ASSERT_EQ(info.record_length, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.record), 16),
            "   17  17abc    ");
  uint32_t count = 9;
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DbfClose(handle), kOk);
}

TEST_F(RecordWriteTest, ImageSlotSizes) {
  struct Case {
    uint8_t type;
    uint16_t width;
    uint32_t slot;
  };
  const Case cases[] = {
      {'C', 20, 21}, {'C', 300, 301}, {'D', 8, 11},  {'N', 10, 8},
      {'F', 20, 8},  {'M', 10, 4},    {'M', 4, 4},   {'L', 1, 1},
      {'B', 10, 10}, {'B', 2, 4},     {'G', 10, 10}, {1, 8, 8},
      {1, 4, 8},     {5, 2, 2},       {5, 1, 2},     {12, 4, 4}};
  for (const Case& c : cases) {
    uint8_t descriptor[kDescriptorSize] = {};
    descriptor[kDescriptorType] = c.type;
    DescriptorWidthSet(descriptor, c.width);
    EXPECT_EQ(DbfImageSlotSize(descriptor), c.slot) << c.type << " " << c.width;
  }
}

}  // namespace
}  // namespace xdb
