// Test fixture for field values: a table of one field and one record, made
// in code and opened with that record in the record buffer.
#ifndef XDB_TESTS_SUPPORT_FIELD_FIXTURE_H_
#define XDB_TESTS_SUPPORT_FIELD_FIXTURE_H_

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

namespace xdb::testing {

// The bytes of a caller form, for tables of expected values.
std::string FormDouble(double value);
std::string FormInt32(int32_t value);
std::string FormText(const std::string& text);  // with its zero byte

class OneFieldTest : public EngineTest {
 protected:
  void TearDown() override;

  // Writes and opens a table whose only field has this type and width (and
  // decimals), with one record whose field holds stored (padded with blanks
  // to the width), and reads that record. The field is the last bytes of
  // the record buffer, so a sanitizer sees any access past it.
  void OpenField(char type, uint32_t width, uint32_t decimals,
                 const std::string& stored);
  // Closes the table if one is open.
  void CloseField();
  // The field's bytes as the record buffer holds them now.
  std::string Stored() const;
  // The record buffer's deletion flag byte.
  uint8_t Flag() const;

  int32_t handle_ = -1;
  uint32_t width_ = 0;
  int tables_ = 0;
};

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_FIELD_FIXTURE_H_
