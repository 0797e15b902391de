// Test data kept in the source tree.
#include "tests/support/test_data.h"

#include "tests/support/temp_dir.h"

namespace xdb::testing {

std::string TestDataPath(const std::string& relative) {
  return std::string(XDB_TEST_DATA_DIR) + "/" + relative;
}

bool CopyTestData(const std::string& from, const std::vector<std::string>& files,
                  const std::string& directory) {
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = ReadFileBytes(TestDataPath(from + "/" + file));
    // An empty file counts as unreadable too. Files copied before the failing one stay in the
    // directory, so a false result can leave a partial set behind.
    if (bytes.empty()) return false;
    WriteFileBytes(directory + "/" + file, bytes);
  }
  return true;
}

}  // namespace xdb::testing
