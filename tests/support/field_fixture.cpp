// One-field tables for the field value tests.
#include "tests/support/field_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/sys.h"
#include "table/table.h"
#include "tests/support/table_fixture.h"

namespace xdb::testing {

// Builds a table of one field and one record for each OpenField call and keeps it open, with its
// width, for the accessors. Stored and Flag ask the engine for the record buffer on each call, so
// they show changes a test has made since the read.
std::string FormDouble(double value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(&bytes[0], &value, sizeof value);
  return bytes;
}

std::string FormInt32(int32_t value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(&bytes[0], &value, sizeof value);
  return bytes;
}

std::string FormText(const std::string& text) {
  return text + std::string(1, '\0');
}

void OneFieldTest::TearDown() {
  CloseField();
  EngineTest::TearDown();
}

void OneFieldTest::OpenField(char type, uint32_t width, uint32_t decimals,
                             const std::string& stored) {
  // Lets one test open several tables in turn without leaking the earlier handle.
  CloseField();
  // Must hold before the padding below, whose unsigned subtraction would wrap for a longer value.
  ASSERT_LE(stored.size(), width);
  std::vector<DbfField> fields = {{"VALUE", type, width, decimals}};
  std::string record = " " + stored + std::string(width - stored.size(), ' ');
  // The counter gives each table its own file: t0.dbf, then t1.dbf.
  std::string name = "t" + std::to_string(tables_++) + ".dbf";
  WriteDbf(dir_.Path(name), fields, {record});
  uint32_t memo = 0;
  ASSERT_EQ(DbfOpen(&handle_, dir_.Name(name).c_str(), 2, &memo), kOk);
  ASSERT_EQ(DbfRecordRead(handle_, 1), kOk);
  width_ = width;
}

void OneFieldTest::CloseField() {
  if (handle_ < 0) return;
  EXPECT_EQ(DbfClose(handle_), kOk);
  handle_ = -1;
}

std::string OneFieldTest::Stored() const {
  RecordInfo info{};
  EXPECT_EQ(DbfRecordInfo(handle_, &info), kOk);
  // Skips the deletion flag, which is byte 0 of the record.
  return std::string(reinterpret_cast<const char*>(info.record) + 1, width_);
}

uint8_t OneFieldTest::Flag() const {
  RecordInfo info{};
  EXPECT_EQ(DbfRecordInfo(handle_, &info), kOk);
  return info.record[0];
}

}  // namespace xdb::testing
