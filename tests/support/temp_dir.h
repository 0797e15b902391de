// Test fixtures: a fresh directory per test and the engine started around it.
#ifndef XDB_TESTS_SUPPORT_TEMP_DIR_H_
#define XDB_TESTS_SUPPORT_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xdb::testing {

// A directory made for one test and removed with everything in it after.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of a file in the directory, as 8-bit text (UTF-8) and as the
  // engine's UTF-16 name.
  std::string Path(const std::string& name) const;
  std::u16string Name(const std::string& name) const;

 private:
  std::string dir_;
};

// UTF-8 to UTF-16 (for names made in tests).
std::u16string Utf16(const std::string& text);

// Whole-file helpers, through the standard library (not the engine).
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

// Starts the engine as the driver does (2000 handles, options 0x100) for each
// test and shuts it down after, with a temporary directory at hand.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempDir dir_;
};

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_TEMP_DIR_H_
