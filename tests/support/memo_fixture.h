// Test fixtures for memo files: .dbt bytes of both layouts made in code, and
// the engine started around a test with short forms of open, read and write.
#ifndef XDB_TESTS_SUPPORT_MEMO_FIXTURE_H_
#define XDB_TESTS_SUPPORT_MEMO_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "tests/support/temp_dir.h"

namespace xdb::testing {

// The engine around a test, with memo files in its directory.
class MemoTest : public EngineTest {
 protected:
  void SetUp() override;
  // Blocks allocated since the engine started (the handle table and lock
  // list not counted).
  int32_t Outstanding() const;

  std::string Path(const std::string& file) const { return dir_.Path(file); }
  void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
    WriteFileBytes(Path(file), bytes);
  }
  std::vector<uint8_t> FileBytes(const std::string& file) const {
    return ReadFileBytes(Path(file));
  }

  // The bytes of an open memo file, read through its own handle (another
  // open of a file held exclusively fails on Windows).
  std::vector<uint8_t> HandleBytes(int32_t handle) const;

  // Opens a memo file of the test directory; -1 on failure, the status in
  // *status.
  int32_t Open(const std::string& file, int32_t flags = 2,
               StatusCode* status = nullptr);
  // Reads the memo at block; the text (empty after a failure) with its
  // length as read, the status in *status.
  std::string Read(int32_t handle, int32_t block, StatusCode* status = nullptr,
                   int32_t option = 0);
  // Writes bytes of text; returns the block (in: block to replace).
  uint32_t Write(int32_t handle, const std::string& text, uint16_t options = 0,
                 uint32_t block = 0, StatusCode* status = nullptr);

 private:
  int32_t baseline_ = 0;
};

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_MEMO_FIXTURE_H_
