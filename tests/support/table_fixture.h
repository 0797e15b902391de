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
