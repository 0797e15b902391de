// Test fixtures for index files that need no engine: .mdx bytes made in
// code (file header, tag table, tag headers and B-tree pages of one or more
// levels) and the keys that go into them.
#ifndef XDB_TESTS_SUPPORT_INDEX_BYTES_H_
#define XDB_TESTS_SUPPORT_INDEX_BYTES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xdb::testing {

// One entry of a tag: the key bytes (exactly the key length) and the
// record number.
using MdxEntry = std::pair<std::string, uint32_t>;

struct MdxTagShape {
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
  int32_t AddTag(const MdxTagShape& shape);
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
// A character key: the text padded with spaces (or cut) to length.
std::string CharKey(const std::string& text, uint32_t length);
// The date key of a day number.
std::string DateKey(double day_number);

// Entries for keys in order: record numbers from first on.
std::vector<MdxEntry> CharEntries(const std::vector<std::string>& texts,
                                  uint32_t length, uint32_t first = 1);

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_INDEX_BYTES_H_
