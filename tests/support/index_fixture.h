// Test fixtures for index files: .mdx bytes made in code (file header, tag
// table, tag headers and B-tree pages of one or more levels), and the engine
// started around a test with short forms of open, seek and walk.
#ifndef XDB_TESTS_SUPPORT_INDEX_FIXTURE_H_
#define XDB_TESTS_SUPPORT_INDEX_FIXTURE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/status.h"
#include "tests/support/table_fixture.h"

namespace xdb::testing {

// One entry of a tag: the key bytes (exactly the key length) and the
// record number.
using MdxEntry = std::pair<std::string, uint32_t>;

struct MdxTagSpec {
  std::string name = "TAG";
  uint8_t key_type = 'C';      // tag header byte 9
  uint16_t key_length = 10;
  uint16_t item_length = 0;    // 0: as tag creation writes it
  uint16_t max_keys = 0;       // 0: (page size - 12) / item length
  uint8_t key_format = 0x10;   // 0x40 unique, 0x08 descending
  std::string expression = "NAME";
  std::vector<MdxEntry> entries;  // in tag order
  uint32_t per_leaf = 0;       // entries per leaf; 0: max keys
  uint32_t per_node = 0;       // children per interior page; 0: max + 1
};

// Builds an index file: tags are laid out one after another (tag header
// page, leaves, then each upper level, the root last).
class MdxBuilder {
 public:
  explicit MdxBuilder(uint32_t blocks_per_page = 1);

  // Adds a tag and its tree; returns the tag's table position (1 on).
  int32_t AddTag(const MdxTagSpec& spec);
  // The whole file, the counters set.
  std::vector<uint8_t> Bytes() const;

  uint32_t PageSize() const { return page_size_; }
  uint32_t NextBlock() const { return next_block_; }
  // Pages of the last tag added: its tag header page, root and leaves.
  uint32_t HeaderPage() const { return header_page_; }
  uint32_t RootPage() const { return root_page_; }
  const std::vector<uint32_t>& Leaves() const { return leaves_; }
  const std::vector<uint32_t>& Interiors() const { return interiors_; }

 private:
  uint32_t NewPage();
  uint8_t* Page(uint32_t page) { return bytes_.data() + page * 512; }

  uint32_t blocks_per_page_;
  uint32_t page_size_;
  uint32_t next_block_ = 4;
  uint32_t tags_ = 0;
  std::vector<uint8_t> bytes_;
  uint32_t header_page_ = 0;
  uint32_t root_page_ = 0;
  std::vector<uint32_t> leaves_;
  std::vector<uint32_t> interiors_;
};

// A character key: the text padded with spaces (or cut) to length.
std::string CharKey(const std::string& text, uint32_t length);
// The decimal key of a value and the date key of a day number.
std::string NumKey(double value);
std::string DateKey(double day_number);

// Entries for keys in order: record numbers from first on.
std::vector<MdxEntry> CharEntries(const std::vector<std::string>& texts,
                                  uint32_t length, uint32_t first = 1);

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
