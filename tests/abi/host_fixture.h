// A host around each test: the driver started through its exports, files
// made in a fresh directory, and record areas laid out the way a host lays
// them out.
#ifndef XDB_TESTS_ABI_HOST_FIXTURE_H_
#define XDB_TESTS_ABI_HOST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/file_fixture.h"
#include "xdb/xdb.h"

namespace xdb::testing {

// The four handles a host keeps for an open table.
struct HostHandles {
  int32_t table = -1;
  int32_t memo = -1;
  int32_t index = -1;
  int32_t tag = -1;
};

// A record area with one binding per field, each slot big enough for any
// delivery, and the empty flags.
class HostArea {
 public:
  static constexpr uint16_t kSlotSize = 300;

  // One binding per field; host types by field (the rest 0).
  explicit HostArea(size_t fields, const std::vector<uint16_t>& host_types = {},
                    const char* first_name = "FIELD");

  FieldBinding** bindings() { return pointers_.data(); }
  uint8_t* area() { return area_.data(); }
  uint16_t* empty() { return empty_.data(); }
  FieldBinding& binding(size_t i) { return bindings_[i]; }

  // The slot of field i as text and as numbers.
  std::string Text(size_t i) const {
    return reinterpret_cast<const char*>(area_.data() + i * kSlotSize);
  }
  template <typename T>
  T Value(size_t i) const {
    T value;
    std::memcpy(&value, area_.data() + i * kSlotSize, sizeof value);
    return value;
  }
  // Fills every slot with a byte, to see what a delivery leaves untouched.
  void Fill(uint8_t byte) {
    std::memset(area_.data(), byte, area_.size());
    for (uint16_t& flag : empty_) flag = 7;
  }

 private:
  std::vector<FieldBinding> bindings_;
  std::vector<FieldBinding*> pointers_;
  std::vector<uint8_t> area_;
  std::vector<uint16_t> empty_;
  std::string first_name_;
};

// The driver started for each test (and stopped after), with a directory.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& file) const { return dir_.Path(file); }
  // Writes a table and, beside it, an index file of the same base name
  // without tags.
  void WriteTable(const std::string& file, const std::vector<DbfField>& fields,
                  const std::vector<std::vector<std::string>>& records,
                  const std::vector<bool>& deleted = {});
  void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
    WriteFileBytes(Path(file), bytes);
  }

  // Opens a table of the directory with an optional memo file; the handles,
  // the status in *status.
  HostHandles Open(const std::string& table, const char* memo = nullptr,
                   StatusCode* status = nullptr);
  // The same with an index file (a path of the directory, or null for the
  // default) and a tag by name (or null) or by number.
  HostHandles OpenIndexed(const std::string& table, const char* index,
                          const char* tag, int32_t number,
                          StatusCode* status = nullptr);
  StatusCode Close(HostHandles& handles);

  // Reads record n into area; *found as the driver sets it.
  StatusCode Read(const HostHandles& handles, uint32_t n, HostArea& area,
                  uint16_t* found);

  TempDir dir_;
  bool started_ = false;
};

}  // namespace xdb::testing

#endif  // XDB_TESTS_ABI_HOST_FIXTURE_H_
