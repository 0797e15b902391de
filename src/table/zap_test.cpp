// Zap: emptying an open table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::BytesU32;
using testing::DbfBytes;
using testing::DbfField;
using testing::DbfRecord;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Empties small tables with DbfZap and checks both what the open engine reports and what the file
// holds after DbfClose. OpenWith writes the file, keeps its bytes in initial_ for later comparison
// and opens it; Append adds a record through the table's own buffer. The failure test makes chosen
// platform calls fail, separating failures that leave the records in place from those that come
// after the count 0 is written.
const std::vector<DbfField> kFields = {{"TEXT", 'C', 9}};
// Header, one descriptor and the terminator: 65 bytes, which is also the whole size of a file
// after a zap.
constexpr size_t kHeader = 32 + 32 + 1;

class ZapTest : public testing::TableTest {
 protected:
  int32_t OpenWith(int count, bool end_of_file = true) {
    std::vector<std::string> records;
    for (int i = 1; i <= count; ++i) {
      records.push_back(DbfRecord(kFields, {"r" + std::to_string(i)}));
    }
    testing::DbfOptions options;
    options.end_of_file = end_of_file;
    initial_ = DbfBytes(kFields, records, options);
    WriteFileBytes(dir_.Path("t.dbf"), initial_);
    return Open("t.dbf");
  }
  StatusCode Append(int32_t handle, const std::string& text, uint32_t* n) {
    RecordInfo info{};
    EXPECT_EQ(DbfRecordInfo(handle, &info), kOk);
    std::string record = DbfRecord(kFields, {text});
    // The record goes straight into the table's buffer, deletion flag included, which is why
    // DbfRecordPut gets a null record below.
    std::memcpy(info.record, record.data(), record.size());
    return DbfRecordPut(handle, nullptr, n, kRecordPutAppend);
  }
  // The file's bytes; only while it is not open (it is open exclusively).
  std::vector<uint8_t> File() { return ReadFileBytes(dir_.Path("t.dbf")); }

  std::vector<uint8_t> initial_;  // the file as OpenWith made it
};

TEST_F(ZapTest, RemovesEveryRecordAndTheTableStaysUsable) {
  int32_t handle = OpenWith(10);
  ASSERT_GE(handle, 0);
  // Gives the table a current record, so that the record number 0 expected below shows the zap's
  // reset.
  ASSERT_EQ(DbfRecordRead(handle, 4), kOk);
  EXPECT_EQ(DbfZap(handle, 0), kOk);
  uint32_t count = 9;
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DbfRecordNumber(handle, &count), kOk);
  EXPECT_EQ(count, 0u);
  // With the count at 0 even record 1 lies past the end.
  EXPECT_EQ(DbfRecordRead(handle, 1), kFilePointerRepositionFailed);
  EXPECT_EQ(DbfClose(handle), kOk);
  std::vector<uint8_t> file = File();
  ASSERT_EQ(file.size(), kHeader);
  EXPECT_EQ(BytesU32(file, 4), 0u);
  // The date of last change is not touched.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 4, initial_.begin()));
  // The comparison leaves out bytes 4 to 7, the record count, which is the only header field a zap
  // changes.
  EXPECT_TRUE(std::equal(file.begin() + 8, file.end(), initial_.begin() + 8));

  handle = Open("t.dbf");
  ASSERT_GE(handle, 0);
  uint32_t n = 0;
  EXPECT_EQ(Append(handle, "again", &n), kOk);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(DbfClose(handle), kOk);
  file = File();
  // 65 + 10 + 1 = 76 bytes: the header, one record (flag and 9 characters) and the end-of-file
  // byte.
  ASSERT_EQ(file.size(), kHeader + 10 + 1);
  EXPECT_EQ(BytesU32(file, 4), 1u);
  EXPECT_EQ(std::string(file.begin() + kHeader, file.begin() + kHeader + 10),
            DbfRecord(kFields, {"again"}));
  EXPECT_EQ(file.back(), 0x1A);
}

TEST_F(ZapTest, EmptyTableLosesOnlyItsEndOfFileByte) {
  for (bool end_of_file : {true, false}) {
    int32_t handle = OpenWith(0, end_of_file);
    ASSERT_GE(handle, 0);
    std::vector<uint8_t> before = initial_;
    EXPECT_EQ(DbfZap(handle, 0), kOk);
    EXPECT_EQ(DbfClose(handle), kOk);
    // Cuts the expected bytes to 65: one byte goes when the file was made with an end-of-file
    // byte, none when it was made without.
    before.resize(kHeader);
    EXPECT_EQ(File(), before);
  }
}

TEST_F(ZapTest, UnflushedAppendsAreGone) {
  int32_t handle = OpenWith(2);
  ASSERT_GE(handle, 0);
  uint32_t n = 0;
  // Nothing is flushed or closed before the zap, so appended records may still be only in the
  // cache. DbfZap has to drop them there too, or the close could write them back.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Append(handle, "new", &n), kOk);
  EXPECT_EQ(DbfZap(handle, 0), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
  EXPECT_EQ(File().size(), kHeader);
  StatusCode status = kOk;
  handle = Open("t.dbf", &status);
  // A clean status on reopening shows that the file's length agrees with its count of 0.
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(DbfRecordCount(handle, &n), kOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DbfClose(handle), kOk);
}

TEST_F(ZapTest, Failures) {
  EXPECT_EQ(DbfZap(0, 0), kInvalidHandle);
  int32_t handle = OpenWith(3);
  ASSERT_GE(handle, 0);
  uint32_t count = 0;

  // Neither the seek nor the count reaches the file: the table keeps its
  // records, in memory as on disk.
  platform_.FailAt(PlatformCall::kSeek, 1);
  // DbfZap seeks before it changes anything, so this failure leaves nothing to undo.
  EXPECT_EQ(DbfZap(handle, 0), kFilePositionError);
  platform_.FailAt(PlatformCall::kWrite, 1);
  // Here the count in memory was already 0 when the write failed; DbfZap puts the 3 back, as the
  // next checks confirm.
  EXPECT_EQ(DbfZap(handle, 0), kFileWriteFailure);
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(DbfRecordRead(handle, 3), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
  EXPECT_EQ(File(), initial_);
  handle = Open("t.dbf");
  ASSERT_GE(handle, 0);

  // The count reached the file but it could not be flushed or cut: the
  // records are gone all the same.
  platform_.FailAt(PlatformCall::kFlush, 1);
  // The code comes from the failed flush, not from the handle, which DbfRecordCount accepts right
  // after.
  EXPECT_EQ(DbfZap(handle, 0), kInvalidHandle);
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DbfClose(handle), kOk);
  // The zap above emptied the file, so the three records are put back before the next case.
  WriteFileBytes(dir_.Path("t.dbf"), initial_);
  handle = Open("t.dbf");
  ASSERT_GE(handle, 0);
  platform_.FailAt(PlatformCall::kSetEnd, 1);
  EXPECT_EQ(DbfZap(handle, 0), kFileWriteFailure);
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DbfClose(handle), kOk);
  StatusCode status = kOk;
  handle = Open("t.dbf", &status);
  // The file still holds 65 + 30 + 1 = 96 bytes while its count says 0. Open reports the mismatch
  // but still gives a usable handle, and the second zap cuts the file to 65.
  EXPECT_EQ(status, kFileLengthIncorrect);
  EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DbfZap(handle, 0), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
  EXPECT_EQ(File().size(), kHeader);
}

}  // namespace
}  // namespace xdb
