// Shared by the tests of the driver's write exports: the engine started as
// the driver starts it, tables made through XDBCreateTableNIndex, and short
// forms to open them and read back what was written.
#ifndef XDB_DRIVER_WRITE_FIXTURE_TEST_H_
#define XDB_DRIVER_WRITE_FIXTURE_TEST_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/table_fixture.h"
#include "xdb/xdb.h"

namespace xdb::testing {

// A host's field entry and tag description, kept alive for one creation.
struct HostField {
  std::string name;
  char type;
  uint32_t width = 0;
  uint32_t decimals = 0;
};
struct HostTag {
  std::string name;
  int32_t key_length;
  std::vector<std::string> key_fields;
};

// The handles of one open table.
struct OpenFiles {
  int32_t table = -1;
  int32_t memo = -1;
  int32_t index = -1;
  std::vector<int32_t> tags;
};

class WriteTest : public TableTest {
 protected:
  void SetUp() override;

  // XDBCreateTableNIndex with these fields and tags; name without
  // extension in the test directory.
  StatusCode Create(const std::string& name,
                    const std::vector<HostField>& fields,
                    const std::vector<HostTag>& tags, bool memo = true,
                    const char* index_name = nullptr);
  // Opens name.dbf, name.dbt (when present), name.mdx and the named tags as
  // the driver does; fails the test when one does not open.
  OpenFiles Open(const std::string& name,
                 const std::vector<std::string>& tags = {});
  void Close(OpenFiles* files);

  // A field's value of record n as text: C trimmed, N with %g, D as stored,
  // L as the byte, M and B as their memo's bytes; "<empty>" for an empty
  // field, "<status>" for a failure.
  std::string Value(const OpenFiles& files, uint32_t record,
                    const std::string& field);
  // Every key of a tag in key order as "key=record" (keys trimmed).
  std::vector<std::string> Keys(int32_t tag);

  std::string Path(const std::string& file) const { return dir_.Path(file); }
};

// A record image: the deletion flag, then each field's caller form in a
// slot of the image's layout (C width + 1, D 11, N and F 8, L 1, M 4).
class Image {
 public:
  Image& Text(const std::string& text, uint32_t width);
  Image& Date(const std::string& text);
  Image& Number(double value);
  Image& Logical(char value);
  Image& Memo(uint32_t block);
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_{' '};
};

}  // namespace xdb::testing

#endif  // XDB_DRIVER_WRITE_FIXTURE_TEST_H_
