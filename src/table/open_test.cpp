// Opening and closing tables: the header checks, damaged files, the record
// cache's size, handles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/table_fixture.h"

namespace xdb {
namespace {

using testing::DbfBytes;
using testing::DbfField;
using testing::DbfOptions;
using testing::DbfRecord;
using testing::ReadFileBytes;
using testing::WriteDbf;
using testing::WriteFileBytes;

// Every later size follows from these widths: 10 + 6 + 8 + 1 makes 25 bytes of field data. Adding
// a field or changing a width means changing kRecordLength and kHeaderLength too, because the
// tests damage those header values by hand.
const std::vector<DbfField> kFields = {{"NAME", 'C', 10},
                                       {"AMOUNT", 'N', 6, 2},
                                       {"HIRED", 'D', 8},
                                       {"OK", 'L', 1}};
// The 25 data bytes plus the flag byte that starts each record, which is why the first field sits
// at offset 1.
constexpr uint32_t kRecordLength = 26;
// The 32 header bytes, four descriptors of 32 bytes and one terminator byte, 161 in all. (161 -
// 32) % 32 leaves 1, within the slack of 2 that CheckHeader accepts.
constexpr uint32_t kHeaderLength = 32 + 4 * 32 + 1;

// Numbers its rows from 1, as record numbers do, so record n holds the name "N" followed by n and
// a wrong record shows in its first field.
std::vector<std::string> SomeRecords(int count) {
  std::vector<std::string> records;
  for (int i = 1; i <= count; ++i) {
    records.push_back(DbfRecord(
        kFields,
        {"N" + std::to_string(i), std::to_string(i) + ".00", "19990131", "T"}));
  }
  return records;
}

// Stores the low byte first, the order of the header's 16-bit lengths. Bits above the sixteenth
// are dropped, and both at and at + 1 must lie inside the buffer.
void PutU16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

class OpenTest : public testing::TableTest {
 protected:
  std::string Good(const std::string& file = "t.dbf", int records = 3) {
    WriteDbf(dir_.Path(file), kFields, SomeRecords(records));
    return file;
  }
  // Selecting is the way from a handle to its TableFile, so a call also makes that table the
  // current one. The pointer is good until the table is closed.
  TableFile* Table(int32_t handle) {
    EXPECT_EQ(DbfSelect(handle), kOk);
    return DbfCurrent();
  }
};

// Each case damages one good file and names the status expected. The cases with two faults pin the
// order of the checks: version, header length, date, then name and type field by field, and the
// sum of the widths last.
TEST_F(OpenTest, HeaderChecksInTheirOrder) {
  using Damage = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* what;
    Damage damage;
    StatusCode expected;
  };
  // Descriptors start at byte 32 and are 32 bytes apart. Within one, the name starts at byte 0,
  // the type is byte 11, the length byte 16 and the decimals byte 17.
  const size_t f0 = 32;
  const size_t f1 = 64;
  const Case cases[] = {
      {"good", [](auto&) {}, kOk},
      {"version 0x00", [](auto& b) { b[0] = 0x00; }, kInvalidVersion},
      {"version 0x04", [](auto& b) { b[0] = 0x04; }, kInvalidVersion},
      {"version 0x83", [](auto& b) { b[0] = 0x83; }, kOk},
      {"version 0x8B", [](auto& b) { b[0] = 0x8B; }, kOk},
      {"version 0xF5", [](auto& b) { b[0] = 0xF5; }, kOk},
      {"header length remainder 3",
       [](auto& b) { PutU16(b, 8, kHeaderLength + 2); }, kHeaderLengthError},
      {"header length of no field", [](auto& b) { PutU16(b, 8, 33); },
       kHeaderLengthError},
      {"negative header length", [](auto& b) { PutU16(b, 8, 0xFFE0); },
       kHeaderLengthError},
      {"month 0", [](auto& b) { b[2] = 0; }, kLastChangeDateError},
      {"month 13", [](auto& b) { b[2] = 13; }, kLastChangeDateError},
      {"day 0", [](auto& b) { b[3] = 0; }, kLastChangeDateError},
      {"day 32", [](auto& b) { b[3] = 32; }, kLastChangeDateError},
      {"year 255", [](auto& b) { b[1] = 255; }, kOk},
      {"version before date",
       [](auto& b) {
         // Version and month are both bad here. CheckHeader returns at the first fault it meets,
         // so the date is not looked at.
         b[0] = 0;
         b[2] = 0;
       },
       kInvalidVersion},
      {"header length before date",
       [](auto& b) {
         // 161 + 2 gives 163, and (163 - 32) % 32 leaves 3, one more than the slack allows. That
         // is reported although the month is bad as well.
         PutU16(b, 8, kHeaderLength + 2);
         b[2] = 0;
       },
       kHeaderLengthError},
      {"name of 11 characters",
       [=](auto& b) {
         // Fills all 11 bytes of the name place, so the search for a closing zero byte finds none.
         for (size_t i = 0; i < 11; ++i) b[f0 + i] = 'A';
       },
       kFieldNameInvalid},
      {"date before name",
       [=](auto& b) {
         // The date is judged from the first 32 bytes, before the descriptors are even read, so it
         // wins over the unterminated name.
         b[3] = 0;
         for (size_t i = 0; i < 11; ++i) b[f0 + i] = 'A';
       },
       kLastChangeDateError},
      {"type X", [=](auto& b) { b[f0 + 11] = 'X'; }, kInvalidFieldType},
      {"type lower-case c", [=](auto& b) { b[f0 + 11] = 'c'; }, kOk},
      {"binary type 14", [=](auto& b) { b[f1 + 11] = 14; }, kOk},
      {"name before a later type",
       [=](auto& b) {
         // The second field's type is bad too, but CompleteDescriptors finishes one field before
         // it turns to the next, so the first field's name decides the status.
         for (size_t i = 0; i < 11; ++i) b[f0 + i] = 'A';
         b[f1 + 11] = 'X';
       },
       kFieldNameInvalid},
      {"type before record length",
       [=](auto& b) {
         // The widths are compared with the record length only after the loop over all fields, so
         // a bad type in any field is reported first.
         b[f1 + 11] = 'X';
         PutU16(b, 10, kRecordLength + 1);
       },
       kInvalidFieldType},
      {"record length one more",
       [](auto& b) { PutU16(b, 10, kRecordLength + 1); }, kInvalidRecordLength},
      {"record length 0", [](auto& b) { PutU16(b, 10, 0); },
       kInvalidRecordLength},
      {"negative record length", [](auto& b) { PutU16(b, 10, 0x8000); },
       kInvalidRecordLength},
      {"widths past the record length", [=](auto& b) { b[f0 + 16] = 200; },
       kInvalidRecordLength},
      {"C width wrapping 16 bits",
       [=](auto& b) {
         // For a C field the decimals byte is the high part of the width: 0xF0 + 256 * 0xFF is
         // 65520. With the flag byte and the other 15 bytes the sum reaches 65536, which the
         // 32-bit total holds and finds unequal to 26.
         b[f0 + 16] = 0xF0;
         b[f0 + 17] = 0xFF;
       },
       kInvalidRecordLength},
      {"no end-of-file byte", [](auto& b) { b.pop_back(); }, kOk},
      {"a record's worth more",
       [](auto& b) {
         // Takes the end-of-file byte off and adds 26 bytes, so the size is 161 + 3 * 26 + 26 =
         // 265. That is the one larger surplus CheckFileSize accepts, and the header's count of 3
         // stays as it is.
         b.pop_back();
         b.insert(b.end(), kRecordLength, ' ');
       },
       kOk},
      {"two bytes more", [](auto& b) { b.push_back(0x1A); },
       kFileLengthIncorrect},
      {"one record missing",
       [](auto& b) { b.resize(b.size() - 1 - kRecordLength); },
       kFileLengthIncorrect},
      {"header cut", [](auto& b) { b.resize(20); }, kFileReadFailure},
      {"descriptors cut", [](auto& b) { b.resize(100); }, kFileReadFailure},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no damage carries over to the next one.
    std::vector<uint8_t> bytes = DbfBytes(kFields, SomeRecords(3));
    c.damage(bytes);
    WriteFileBytes(dir_.Path("t.dbf"), bytes);
    StatusCode status = kOk;
    int32_t handle = Open("t.dbf", &status);
    EXPECT_EQ(status, c.expected) << c.what;
    // The sign decides, not equality with kOk: kFileLengthIncorrect is a warning that comes with a
    // usable handle, which must be closed or the slot check below fails.
    if (status >= 0) {
      // The case before has given its slot back, so each open gets the first slot again.
      EXPECT_EQ(handle, 0) << c.what;
      EXPECT_EQ(DbfClose(handle), kOk) << c.what;
    } else {
      EXPECT_EQ(handle, -1) << c.what;
    }
    EXPECT_EQ(SysSlotsInUse(), 0) << c.what;
  }
}

TEST_F(OpenTest, OpenFlagsAndArguments) {
  Good();
  std::u16string name = dir_.Name("t.dbf");
  // Neither 7 nor the 99 below is a value DbfOpen would store here, so the later checks can tell a
  // written result from an untouched one.
  int32_t handle = 7;
  uint32_t memo = 99;
  // Null arguments are refused before a slot is taken. The empty name gets as far as the file
  // open, so there the handle is set to -1.
  EXPECT_EQ(DbfOpen(nullptr, name.c_str(), 2, &memo), kParameterNull);
  EXPECT_EQ(DbfOpen(&handle, nullptr, 2, &memo), kParameterNull);
  const char16_t empty[] = {0};
  EXPECT_EQ(DbfOpen(&handle, empty, 2, &memo), kInvalidFilename);
  EXPECT_EQ(handle, -1);
  // Dialect 10 is above the highest, and the next two flags set bits above the dialect byte other
  // than the read-only one. LoadTable refuses them after the file is open, so the slot count below
  // also shows that DbfDiscard has cleaned up.
  EXPECT_EQ(DbfOpen(&handle, name.c_str(), 10, &memo), kInvalidCommand);
  EXPECT_EQ(DbfOpen(&handle, name.c_str(), 0x202, &memo), kInvalidCommand);
  EXPECT_EQ(DbfOpen(&handle, name.c_str(), 0x402, &memo), kInvalidCommand);
  EXPECT_EQ(SysSlotsInUse(), 0);
  // Dialect 0 stands for 1; 9 is the highest.
  for (int32_t flags : {0, 2, 9}) {
    ASSERT_EQ(DbfOpen(&handle, name.c_str(), flags, &memo), kOk) << flags;
    EXPECT_EQ(Table(handle)->lock_dialect, flags == 0 ? 1 : flags);
    EXPECT_EQ(memo, 0u);
    EXPECT_EQ(DbfClose(handle), kOk);
  }
  std::vector<uint8_t> bytes = DbfBytes(kFields, {}, DbfOptions{0x8B});
  WriteFileBytes(dir_.Path("m.dbf"), bytes);
  name = dir_.Name("m.dbf");
  ASSERT_EQ(DbfOpen(&handle, name.c_str(), 2, &memo), kOk);
  // The caller gets the masked version bit itself, 0x8B & 8 = 8, not a 0 or 1.
  EXPECT_EQ(memo, 8u);
  EXPECT_EQ(DbfClose(handle), kOk);
}

// Covers what CompleteDescriptors works out for each field: upper-cased name and type, offset,
// width and largest value, with N fields at the edges of NumericLargest.
TEST_F(OpenTest, DescriptorsCompletedInMemory) {
  const std::vector<DbfField> fields = {
      {"name", 'c', 300},       {"SIX2", 'N', 6, 2},   {"SIX0", 'N', 6, 0},
      {"WIDE", 'N', 200},       {"ALLDEC", 'N', 3, 5}, {"FL", 'F', 12, 3},
      {"WIDEST", 'N', 255, 254}};
  WriteDbf(dir_.Path("t.dbf"), fields, {});
  StatusCode status = kOk;
  int32_t handle = Open("t.dbf", &status);
  ASSERT_GE(handle, 0) << status;
  TableFile* table = Table(handle);
  ASSERT_EQ(table->field_count, 7);
  const uint8_t* name = TableField(*table, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name)), "NAME");
  EXPECT_EQ(DescriptorType(name), 'C');
  // 300 does not fit the length byte, so it is stored as 44 with 1 in the decimals byte and put
  // together again as 44 + 256 * 1.
  EXPECT_EQ(DescriptorWidth(name), 300);
  EXPECT_EQ(DescriptorOffset(name), 1);
  // The first field starts at 1, after the flag byte, and takes 300 bytes.
  EXPECT_EQ(DescriptorOffset(TableField(*table, 1)), 301);
  // Six nines with the point at position 6 - 2 - 1 = 3 read as 999.99: the point takes the place
  // of a digit, so the text stays as wide as the field.
  EXPECT_EQ(DescriptorLargest(TableField(*table, 1)), 999.99);
  EXPECT_EQ(DescriptorLargest(TableField(*table, 2)), 999999.0);
  // Wider than the usual text buffer: still all nines, no overrun.
  EXPECT_DOUBLE_EQ(DescriptorLargest(TableField(*table, 3)), 1e200);
  // Decimals leaving no integer digit: the point takes the first place.
  EXPECT_EQ(DescriptorLargest(TableField(*table, 4)), 0.99);
  EXPECT_EQ(DescriptorLargest(TableField(*table, 5)), 1e308);
  // Width 255 with 254 decimals puts the point at position 0, followed by 254 nines. The nearest
  // double to that is 1.
  EXPECT_DOUBLE_EQ(DescriptorLargest(TableField(*table, 6)), 1.0);
  EXPECT_EQ(table->widest_field, 300);
  EXPECT_EQ(table->lock_dialect, 2);
  EXPECT_EQ(DbfClose(handle), kOk);
}

TEST_F(OpenTest, PaddedTerminatorSlotIsNoField) {
  DbfOptions options;
  options.padded_terminator = true;
  WriteDbf(dir_.Path("t.dbf"), kFields, SomeRecords(2), options);
  int32_t handle = Open("t.dbf");
  ASSERT_GE(handle, 0);
  TableFile* table = Table(handle);
  // The header has room for five slots, but the last begins with the terminator, so
  // CompleteDescriptors counts four fields. It also replaces the dialect taken from the open flags
  // with 9.
  EXPECT_EQ(table->field_count, 4);
  EXPECT_EQ(table->lock_dialect, 9);
  EXPECT_EQ(DbfRecordRead(handle, 2), kOk);
  // The record buffer starts with the flag byte, a space for a live record, so the name follows at
  // position 1.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(table->record), 3), " N2");
  EXPECT_EQ(DbfClose(handle), kOk);

  // A header whose only slot is the padded terminator has no field.
  WriteDbf(dir_.Path("none.dbf"), {}, {}, options);
  StatusCode status = kOk;
  EXPECT_EQ(Open("none.dbf", &status), -1);
  // The header is long enough for one slot and passes CheckHeader. The error comes later, when
  // dropping the terminator slot leaves a count of 0.
  EXPECT_EQ(status, kHeaderLengthError);
}

TEST_F(OpenTest, CacheCapacityFollowsTheRecordLength) {
  struct Case {
    uint32_t record_length;
    uint32_t capacity;
    uint32_t bytes;
  };
  // Eight records are the starting point. At length 10 they take 80 bytes, under 512, so 512 / 10
  // gives 51 places. At 2049 they take 16392, over 16384, so 7 fit. 2048 and 64 land exactly on
  // the limits and keep 8, and 20000 would give 0 places but is granted one.
  const Case cases[] = {{10, 51, 510}, {100, 8, 800},    {3000, 5, 15000},
                        {2, 256, 512}, {2048, 8, 16384}, {2049, 7, 14343},
                        {63, 8, 504},  {64, 8, 512},     {20000, 1, 20000}};
  for (const Case& c : cases) {
    // One byte of the record length is the flag, the rest is the single field.
    const std::vector<DbfField> text = {{"TEXT", 'C', c.record_length - 1}};
    WriteDbf(dir_.Path("t.dbf"), text,
             {DbfRecord(text, {"first"}), DbfRecord(text, {"second"})});
    int32_t handle = Open("t.dbf");
    ASSERT_GE(handle, 0) << c.record_length;
    TableFile* table = Table(handle);
    EXPECT_EQ(table->cache_capacity, c.capacity) << c.record_length;
    EXPECT_EQ(table->cache_bytes, c.bytes) << c.record_length;
    // The last place has the largest offset, so it would show an overflow of the 16-bit entries
    // first.
    EXPECT_EQ(table->cache_offsets[c.capacity - 1],
              (c.capacity - 1) * c.record_length);
    const size_t length = c.record_length;
    // Reading the second record and then the first goes backwards through the file. At length
    // 20000 the cache has one place, so it cannot hold both at once.
    EXPECT_EQ(DbfRecordRead(handle, 2), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table->record), length),
              DbfRecord(text, {"second"}))
        << length;
    EXPECT_EQ(DbfRecordRead(handle, 1), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table->record), length),
              DbfRecord(text, {"first"}))
        << length;
    EXPECT_EQ(DbfClose(handle), kOk);
  }
}

TEST_F(OpenTest, ReadingAndClosingLeavesTheFileUnchanged) {
  std::vector<uint8_t> variants[] = {
      DbfBytes(kFields, SomeRecords(20)),
      // One that opens with warning 207 is not repaired either.
      [] {
        // One byte beyond the end-of-file byte makes the size expected + 2, which matches none of
        // the accepted sizes.
        auto b = DbfBytes(kFields, SomeRecords(20));
        b.push_back('x');
        return b;
      }()};
  for (const auto& before : variants) {
    WriteFileBytes(dir_.Path("t.dbf"), before);
    int32_t handle = Open("t.dbf");
    ASSERT_GE(handle, 0);
    uint32_t count = 0;
    ASSERT_EQ(DbfRecordCount(handle, &count), kOk);
    // At 26 bytes a record the cache gets 512 / 26 = 19 places, so the 20 records do not all fit
    // at once. The unsigned counter stops at 1 and never goes below 0.
    for (uint32_t n = count; n >= 1; --n) {
      EXPECT_EQ(DbfRecordRead(handle, static_cast<int32_t>(n)), kOk);
    }
    EXPECT_EQ(DbfClose(handle), kOk);
    EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), before);
  }
}

// A header that counts more records than the file holds (a damaged count,
// one of 2^31 or more, a file cut short) opens with warning 207 and the
// count of the whole records there are: they all read, an append goes right
// after them, and only a changed table gets the true count written back.
TEST_F(OpenTest, CountPastTheFileIsBoundedByItsLength) {
  struct Case {
    const char* what;
    uint32_t count;
    size_t cut;  // bytes taken off the end
    uint32_t held;
  };
  // The held column is (size - 161) / 26 rounded down. Cutting 6 bytes from the 240-byte file
  // leaves 73 bytes of records, so 2 whole ones; cutting 79 leaves the header alone and 0.
  const Case cases[] = {
      {"one too many", 4, 0, 3},
      {"far too many", 1000000, 0, 3},
      {"2^31", 0x80000000u, 0, 3},
      {"all bits", 0xFFFFFFFFu, 0, 3},
      {"last record cut", 3, 1 + 5, 2},
      {"no record left", 3, 1 + 3 * kRecordLength, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = DbfBytes(kFields, SomeRecords(3));
    for (int i = 0; i < 4; ++i) {
      // The record count is the four bytes from offset 4, lowest byte first.
      bytes[4 + i] = static_cast<uint8_t>(c.count >> (8 * i));
    }
    bytes.resize(bytes.size() - c.cut);
    WriteFileBytes(dir_.Path("t.dbf"), bytes);
    // Only reading: nothing is written back.
    StatusCode status = kOk;
    int32_t handle = Open("t.dbf", &status);
    ASSERT_EQ(handle, 0) << c.what;
    EXPECT_EQ(status, kFileLengthIncorrect) << c.what;
    uint32_t count = 0;
    EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
    EXPECT_EQ(count, c.held) << c.what;
    for (uint32_t n = 1; n <= c.held; ++n) {
      EXPECT_EQ(DbfRecordRead(handle, static_cast<int32_t>(n)), kOk) << c.what;
    }
    // The bound applies to the count in memory, so the record after the last whole one is refused
    // even where the header on disk claims it.
    EXPECT_EQ(DbfRecordRead(handle, static_cast<int32_t>(c.held + 1)),
              kFilePointerRepositionFailed)
        << c.what;
    EXPECT_EQ(DbfClose(handle), kOk);
    EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), bytes) << c.what;
    // Appending: the file ends with the whole records, the new one and the
    // end-of-file byte, and its header counts them.
    handle = Open("t.dbf");
    ASSERT_EQ(handle, 0);
    uint32_t number = 0;
    EXPECT_EQ(DbfRecordPut(handle, nullptr, &number, kRecordPutAppend), kOk);
    EXPECT_EQ(number, c.held + 1) << c.what;
    EXPECT_EQ(DbfClose(handle), kOk);
    std::vector<uint8_t> after = ReadFileBytes(dir_.Path("t.dbf"));
    // For three held records this is 161 + 4 * 26 + 1 = 266. In the cut case the remains of the
    // broken record must be overwritten, or the size would not fit.
    EXPECT_EQ(after.size(), kHeaderLength + (c.held + 1) * kRecordLength + 1)
        << c.what;
    handle = Open("t.dbf", &status);
    // The warning is gone because the append made the table a changed one, and its true count went
    // into the header on disk.
    EXPECT_EQ(status, kOk) << c.what;
    EXPECT_EQ(DbfRecordCount(handle, &count), kOk);
    EXPECT_EQ(count, c.held + 1) << c.what;
    EXPECT_EQ(DbfClose(handle), kOk);
  }
}

TEST_F(OpenTest, SecondOpenFailsAndFirstHandleStaysUsable) {
  Good();
  int32_t first = Open("t.dbf");
  ASSERT_EQ(first, 0);
  StatusCode status = kOk;
  EXPECT_EQ(Open("t.dbf", &status), -1);
  // A read-write open is exclusive, so the second one fails at the file. DbfDiscard then frees
  // only the slot of the failed open, and the first table keeps its own.
  EXPECT_EQ(status, kCouldNotOpen);
  EXPECT_EQ(SysSlotsInUse(), 1);
  EXPECT_EQ(DbfRecordRead(first, 3), kOk);
  EXPECT_EQ(DbfClose(first), kOk);
}

// Reading only: any number of readers at once, and nothing that writes.
TEST_F(OpenTest, ReadOnlyOpensShareTheFileAndRefuseWrites) {
  Good();
  const std::vector<uint8_t> before = ReadFileBytes(dir_.Path("t.dbf"));
  std::u16string name = dir_.Name("t.dbf");
  // The read-only bit sits above the dialect byte, so it can be combined with a dialect. LoadTable
  // turns it into a shared, read-only file open, which lets both opens below succeed.
  const int32_t flags = kDbfOpenReadOnly | kLockDialectDriver;
  int32_t first = -1;
  int32_t second = -1;
  // The memo indication is optional: LoadTable writes it only through a pointer that is not null.
  ASSERT_EQ(DbfOpen(&first, name.c_str(), flags, nullptr), kOk);
  ASSERT_EQ(DbfOpen(&second, name.c_str(), flags, nullptr), kOk);
  EXPECT_EQ(DbfRecordRead(second, 2), kOk);
  uint32_t record = 0;
  EXPECT_EQ(DbfRecordPut(first, nullptr, &record, kRecordPutAppend), kReadOnly);
  record = 1;
  EXPECT_EQ(DbfRecordPut(first, nullptr, &record, kRecordPutUpdate), kReadOnly);
  EXPECT_EQ(DbfRecordSetDeleted(first, 1, '*'), kReadOnly);
  EXPECT_EQ(DbfZap(first, 0), kReadOnly);
  EXPECT_EQ(DbfClose(first), kOk);
  EXPECT_EQ(DbfClose(second), kOk);
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), before);
}

TEST_F(OpenTest, FailedOpenLeavesNoSlotOrMemory) {
  Good("a.dbf");
  Good("b.dbf");
  int32_t outstanding = SysAllocOutstanding();
  ASSERT_EQ(Open("a.dbf"), 0);
  std::vector<uint8_t> bad = DbfBytes(kFields, {});
  // Byte 43 is 32 + 11, the type of the first field. The open therefore fails in
  // CompleteDescriptors, when the file is open and all the blocks are allocated.
  bad[43] = 'X';
  WriteFileBytes(dir_.Path("bad.dbf"), bad);
  EXPECT_EQ(Open("missing.dbf"), -1);
  EXPECT_EQ(Open("bad.dbf"), -1);
  // Handle 1, not 3: the two failed opens have given their slots back.
  EXPECT_EQ(Open("b.dbf"), 1);
  EXPECT_EQ(DbfClose(0), kOk);
  EXPECT_EQ(Open("b.dbf"), -1);  // still open as handle 1
  EXPECT_EQ(Open("a.dbf"), 0);
  EXPECT_EQ(DbfClose(0), kOk);
  EXPECT_EQ(DbfClose(1), kOk);
  EXPECT_EQ(SysSlotsInUse(), 0);
  EXPECT_EQ(SysAllocOutstanding(), outstanding);
}

TEST_F(OpenTest, AllocationFailuresFailTheOpenCleanly) {
  Good();
  int32_t outstanding = SysAllocOutstanding();
  // Lets the first allocation of an open fail, then the second, and so on, until nth lies beyond
  // the last one and the open succeeds. New allocations in the open are covered without a change
  // here.
  for (uint32_t nth = 1;; ++nth) {
    SysAllocFailAt(nth);
    StatusCode status = kOk;
    int32_t handle = Open("t.dbf", &status);
    // Switches the failure off before anything else allocates and returns the number of
    // allocations made, which must be below nth once the open has succeeded.
    uint32_t made = SysAllocFailAt(0);
    if (handle >= 0) {
      EXPECT_EQ(status, kOk);
      EXPECT_EQ(DbfClose(handle), kOk);
      EXPECT_LT(made, nth);
      break;
    }
    EXPECT_EQ(status, kMemoryAllocationError) << nth;
    EXPECT_EQ(SysSlotsInUse(), 0) << nth;
    EXPECT_EQ(SysAllocOutstanding(), outstanding) << nth;
  }
}

// Each file call of an open may fail in turn: a status, the file closed
// again, no slot or memory left behind.
TEST_F(OpenTest, FaultLoopOverOpen) {
  Good();
  int32_t outstanding = SysAllocOutstanding();
  for (uint32_t nth = 1;; ++nth) {
    platform_.Reset();
    platform_.FailAtAny(nth);
    StatusCode status = kOk;
    int32_t handle = Open("t.dbf", &status);
    // Read before the platform is disarmed. If nothing was injected, nth is past the last call the
    // open makes, and the loop is done.
    bool injected = platform_.Injected() > 0;
    platform_.Disarm();
    if (!injected) {
      EXPECT_EQ(status, kOk);
      EXPECT_EQ(DbfClose(handle), kOk);
      break;
    }
    EXPECT_EQ(handle, -1) << nth;
    EXPECT_TRUE(status == kCouldNotOpen || status == kFileReadFailure ||
                status == kFilePositionError ||
                status == kFilePointerRepositionFailed)
        << nth << ": " << status;
    EXPECT_EQ(SysSlotsInUse(), 0) << nth;
    EXPECT_EQ(SysAllocOutstanding(), outstanding) << nth;
    // A file that was opened was closed again.
    uint32_t opened = platform_.Count(PlatformCall::kOpen) -
                      (status == kCouldNotOpen ? 1 : 0);
    EXPECT_EQ(platform_.Count(PlatformCall::kClose), opened) << nth;
    // Keeps the loop finite should an open go on meeting faults; an open needs far fewer than 50
    // calls.
    ASSERT_LT(nth, 50u);
  }
}

TEST_F(OpenTest, CloseAndSelectCheckTheHandle) {
  Good();
  int32_t handle = Open("t.dbf");
  // Below the range, a slot not in use, and far above. None of these calls may disturb the open
  // table.
  for (int32_t bad : {-1, 1, 5000}) {
    EXPECT_EQ(DbfClose(bad), kInvalidHandle) << bad;
    EXPECT_EQ(DbfSelect(bad), kInvalidHandle) << bad;
    EXPECT_EQ(DbfUnlock(bad), kInvalidHandle) << bad;
  }
  EXPECT_EQ(DbfCurrent(), Table(handle));
  EXPECT_EQ(DbfUnlock(handle), kOk);
  EXPECT_EQ(DbfClose(handle), kOk);
  EXPECT_EQ(DbfCurrent(), nullptr);
  // The slot was released, so a second close finds no block behind the handle.
  EXPECT_EQ(DbfClose(handle), kInvalidHandle);
}

TEST_F(OpenTest, ShutdownClosesOpenTables) {
  Good();
  ASSERT_EQ(Open("t.dbf"), 0);
  // DbfOpen registers DbfClose and DbfDiscard for table slots, which gives the shutdown the means
  // to close tables it finds open. A read-write open is exclusive, so the one below would fail on
  // a file left open.
  SysTerm();
  ASSERT_EQ(SysInit(2000, 0x100), kOk);
  EXPECT_EQ(Open("t.dbf"), 0);  // the file was closed
}

// A table whose write-back fails at shutdown is closed all the same: the
// failure is reported, nothing leaks and a new start can open it again.
TEST_F(OpenTest, ShutdownReleasesATableWhoseWriteBackFails) {
  Good();
  int32_t handle = Open("t.dbf");
  ASSERT_EQ(handle, 0);
  uint32_t number = 1;
  ASSERT_EQ(DbfRecordRead(handle, 1), kOk);
  // The put succeeds without reaching the disk for good: the change waits in the table, and the
  // write is left to DbfFlush on closing.
  ASSERT_EQ(DbfRecordPut(handle, nullptr, &number, kRecordPutUpdate), kOk);
  platform_.Reset();
  platform_.FailAt(PlatformCall::kWrite, 1);
  // DbfClose returns as soon as the flush fails, before the file is closed or a block freed, so
  // the slot and the unsaved change survive.
  EXPECT_EQ(DbfClose(handle), kFileWriteFailure);  // kept for a retry
  EXPECT_EQ(SysSlotsInUse(), 1);
  platform_.FailAt(PlatformCall::kWrite, 1);
  EXPECT_EQ(SysTerm(), kFileWriteFailure);
  // Counts from the Reset above, so the failed DbfClose adds nothing: the single close belongs to
  // the shutdown.
  EXPECT_EQ(platform_.Count(PlatformCall::kClose), 1u);
  EXPECT_EQ(SysAllocOutstanding(), 0);
  ASSERT_EQ(SysInit(2000, 0x100), kOk);
  EXPECT_EQ(Open("t.dbf"), 0);
}

// Damaged files: every byte of the header, the descriptors and the first
// records changed in several ways, the file cut at every length and
// extended. Each gives a status; an open table reads and closes cleanly.
TEST_F(OpenTest, DamagedFilesGiveAStatus) {
  // WIDE needs the decimals byte for its width of 260, so damage there changes a width. A record
  // is 1 + 10 + 6 + 10 + 260 = 287 bytes.
  const std::vector<DbfField> fields = {{"NAME", 'C', 10},
                                        {"AMOUNT", 'N', 6, 2},
                                        {"NOTE", 'M', 10},
                                        {"WIDE", 'C', 260}};
  std::vector<std::string> records;
  for (int i = 0; i < 3; ++i) records.push_back(DbfRecord(fields, {"x", "1"}));
  const std::vector<uint8_t> good = DbfBytes(fields, records);
  // The statuses a damaged file may be refused with. Another one means that a fault got past the
  // check meant for it.
  const std::set<StatusCode> refusals = {
      kInvalidVersion,   kHeaderLengthError,    kLastChangeDateError,
      kFieldNameInvalid, kInvalidFieldType,     kInvalidRecordLength,
      kFileReadFailure,  kMemoryAllocationError};
  int32_t outstanding = SysAllocOutstanding();
  int opened = 0;
  auto attempt = [&](const std::vector<uint8_t>& bytes,
                     const std::string& what) {
    WriteFileBytes(dir_.Path("d.dbf"), bytes);
    StatusCode status = kOk;
    int32_t handle = Open("d.dbf", &status);
    if (handle < 0) {
      EXPECT_TRUE(refusals.count(status)) << what << ": " << status;
    } else {
      ++opened;
      EXPECT_TRUE(status == kOk || status == kFileLengthIncorrect) << what;
      RecordInfo info{};
      ASSERT_EQ(DbfRecordInfo(handle, &info), kOk) << what;
      std::vector<FieldInfo> described(static_cast<size_t>(info.field_count));
      uint32_t widest = 0;
      ASSERT_EQ(DbfFieldInfoAll(handle, &widest, described.data()), kOk);
      // Repeats the sum of CompleteDescriptors from the outside: the flag byte and all widths must
      // fill the record exactly, or fields would reach past its buffer.
      int64_t end = 1;
      for (const FieldInfo& field : described) end += field.width;
      EXPECT_EQ(end, info.record_length) << what;
      uint32_t count = 0;
      ASSERT_EQ(DbfRecordCount(handle, &count), kOk);
      // A smaller count is read in full and a larger one only up to 5, which keeps the thousands
      // of attempts quick.
      int32_t last = static_cast<int32_t>(count > 5 ? 5 : count);
      // Starts at 0 and runs one past the last, so with a small count both ends outside the table
      // are tried.
      for (int32_t n = 0; n <= last + 1; ++n) {
        StatusCode read = DbfRecordRead(handle, n);
        EXPECT_TRUE(read == kOk || read == kRecordDeleted ||
                    read == kFilePointerRepositionFailed ||
                    read == kFileReadFailure || read == kFilePositionError)
            << what << ": " << read;
      }
      EXPECT_EQ(DbfClose(handle), kOk) << what;
      EXPECT_EQ(ReadFileBytes(dir_.Path("d.dbf")), bytes) << what;
    }
    EXPECT_EQ(SysSlotsInUse(), 0) << what;
    EXPECT_EQ(SysAllocOutstanding(), outstanding) << what;
  };
  // The 161 bytes of header and descriptors plus two records of 287, so 735 of the file's 1023
  // bytes are damaged in turn.
  const size_t span = 32 + 4 * 32 + 1 + 2 * (1 + 10 + 6 + 10 + 260);
  for (size_t at = 0; at < span && at < good.size(); ++at) {
    for (int form = 0; form < 5; ++form) {
      std::vector<uint8_t> bytes = good;
      const uint8_t values[] = {static_cast<uint8_t>(bytes[at] ^ 0xFF),
                                static_cast<uint8_t>(bytes[at] ^ 0x01), 0x00,
                                0x80, 0x0D};
      bytes[at] = values[form];
      attempt(bytes,
              "byte " + std::to_string(at) + " form " + std::to_string(form));
    }
  }
  // Lengths below 160 cut into the header or the descriptors and are refused. From 160 on the file
  // opens, with the count brought down to the whole records left.
  for (size_t length = 0; length < good.size(); ++length) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + length);
    attempt(bytes, "cut at " + std::to_string(length));
  }
  // The header and its three records take 1022 bytes. These sizes run from 1024 to 1063, between
  // the accepted 1023 and 1022 + 287, so they open with the warning.
  for (size_t extra = 1; extra <= 40; ++extra) {
    std::vector<uint8_t> bytes = good;
    bytes.insert(bytes.end(), extra, static_cast<uint8_t>(extra));
    attempt(bytes, "extended by " + std::to_string(extra));
  }
  // Guards against a test that passes because every file is refused: the cuts from 160 bytes up
  // alone give 863 opens.
  EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace xdb
