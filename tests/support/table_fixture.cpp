// Table files made in code for tests.
#include "tests/support/table_fixture.h"

#include "table/table.h"

namespace xdb::testing {
bool FixedDayPlatform::LocalToday(LocalDate* date) {
  // Counted and faulted as the real clock would be.
  LocalDate ignored{};
  if (!FaultPlatform::LocalToday(&ignored)) return false;
  *date = today_;
  return true;
}

int32_t TableTest::Open(const std::string& file, StatusCode* status) {
  int32_t handle = -1;
  std::u16string name = dir_.Name(file);
  StatusCode result = DbfOpen(&handle, name.c_str(), 2, nullptr);
  if (status != nullptr) *status = result;
  return handle;
}

}  // namespace xdb::testing
