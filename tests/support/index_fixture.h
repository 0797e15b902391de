// Test fixtures for index files: the engine started around a test with short
// forms of open, seek and walk (the file bytes are in index_bytes.h).
#ifndef XDB_TESTS_SUPPORT_INDEX_FIXTURE_H_
#define XDB_TESTS_SUPPORT_INDEX_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "tests/support/index_bytes.h"
#include "tests/support/table_fixture.h"

namespace xdb::testing {

// The decimal key of a value (made by the engine).
std::string NumKey(double value);

// The engine around a test, with index files in its directory.
class IndexTest : public TableTest {
 protected:
  void WriteIndex(const std::string& file, const std::vector<uint8_t>& bytes) {
    WriteFileBytes(dir_.Path(file), bytes);
  }
  // Opens an index file of the test directory; -1 on failure.
  int32_t OpenIndex(const std::string& file, int32_t mode = 0,
                    StatusCode* status = nullptr);
  // Opens the tag at position (1 on) of an open index; -1 on failure.
  int32_t OpenTag(int32_t index, int32_t position,
                  StatusCode* status = nullptr);
  // Writes the bytes, opens the file and its first tag.
  int32_t OpenBuilt(const MdxBuilder& builder, int32_t mode = 0,
                    const std::string& file = "t.mdx");

  // Every entry of the tag, first to last by next (reverse: last to first
  // by previous), as "key/record" with character keys' blanks cut, and the
  // status that ended the walk in *end.
  std::vector<std::string> Walk(int32_t tag, bool reverse = false,
                                StatusCode* end = nullptr);

  // A seek: "key/record" of the entry reached ("" for 202) and the status.
  struct Seek {
    StatusCode status;
    std::string entry;
  };
  Seek SeekKey(int32_t tag, const std::string& key, int32_t mode,
               uint32_t record = 0);
};

// "key/record" of an entry with the key's trailing blanks cut.
std::string EntryText(const uint8_t* key, uint32_t length, uint32_t record);

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_INDEX_FIXTURE_H_
