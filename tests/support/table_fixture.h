// Test fixtures for tables: .dbf files made in code from a field list and
// records, and a platform whose clock stands still.
#ifndef XDB_TESTS_SUPPORT_TABLE_FIXTURE_H_
#define XDB_TESTS_SUPPORT_TABLE_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "runtime/status.h"
#include "tests/support/temp_dir.h"

namespace xdb::testing {

struct DbfField {
  std::string name;
  char type;       // letter or binary type byte
  uint32_t width;  // for C above 255 the high byte goes to the decimals
  uint32_t decimals = 0;
};

struct DbfOptions {
  uint8_t version = 0x03;
  // Date of last change as stored: year - 1900, month, day.
  uint8_t year = 99;
  uint8_t month = 1;
  uint8_t day = 31;
  bool end_of_file = true;         // 0x1A after the records
  bool padded_terminator = false;  // terminator as a whole 32-byte slot
};

// One record: the deletion flag, then each value fitted to its field's
// width (C and D left-aligned, others right-aligned, cut when too long);
// missing values are blank.
std::string DbfRecord(const std::vector<DbfField>& fields,
                      const std::vector<std::string>& values,
                      bool deleted = false);

// The bytes of a table file with these fields and records (each record is
// padded with blanks or cut to the record length).
std::vector<uint8_t> DbfBytes(const std::vector<DbfField>& fields,
                              const std::vector<std::string>& records,
                              const DbfOptions& options = {});

void WriteDbf(const std::string& path, const std::vector<DbfField>& fields,
              const std::vector<std::string>& records,
              const DbfOptions& options = {});

// Little-endian numbers at an offset of file bytes.
uint32_t BytesU32(const std::vector<uint8_t>& bytes, size_t offset);
uint16_t BytesU16(const std::vector<uint8_t>& bytes, size_t offset);

// The fault platform with a clock that always gives the same day.
class FixedDayPlatform : public FaultPlatform {
 public:
  explicit FixedDayPlatform(LocalDate today = {2024, 3, 5, 2})
      : today_(today) {}
  bool LocalToday(LocalDate* date) override;

 private:
  LocalDate today_;
};

// The engine started around a test with a FixedDayPlatform in force.
class TableTest : public EngineTest {
 protected:
  // Opens a file of the test directory as the driver does (open flags 2);
  // returns the handle (-1 on failure) and the status through *status.
  int32_t Open(const std::string& file, StatusCode* status = nullptr);

  FixedDayPlatform platform_;

 private:
  ScopedPlatform scoped_{&platform_};
};

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_TABLE_FIXTURE_H_
