// Test data kept in the source tree (tests/data/): files written by other
// programs, used as they are.
#ifndef XDB_TESTS_SUPPORT_TEST_DATA_H_
#define XDB_TESTS_SUPPORT_TEST_DATA_H_

#include <string>
#include <vector>

namespace xdb::testing {

// The path of a file below tests/data/.
std::string TestDataPath(const std::string& relative);

// Copies the named files of a tests/data/ directory into directory (a test's
// temporary one), keeping their names; false when one cannot be read.
bool CopyTestData(const std::string& from, const std::vector<std::string>& files,
                  const std::string& directory);

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_TEST_DATA_H_
