// Index file bytes made in code for tests.
#include "tests/support/index_bytes.h"

#include <algorithm>
#include <cstring>

namespace xdb::testing {
namespace {

// Stores the low byte first whatever the host's byte order; bits above the lowest 16 are dropped.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The first 2048 bytes are blocks 0 to 3: the file header, then from byte 512 the tag table, 48
// slots of 32 bytes. The tag count and next free block stay zero here because adding tags changes
// them; Bytes() fills them in.
MdxBuilder::MdxBuilder(uint32_t blocks_per_page)
    : blocks_per_page_(blocks_per_page),
      page_size_(blocks_per_page * 512),
      bytes_(2048, 0) {
  bytes_[0] = 2;
  bytes_[1] = 124;
  bytes_[2] = 3;
  bytes_[3] = 5;
  std::memcpy(bytes_.data() + 4, "T", 1);
  Put16(bytes_.data() + 20, blocks_per_page);
  Put16(bytes_.data() + 22, page_size_);
  bytes_[25] = 48;
  bytes_[26] = 32;
}

// A page is known by its first block, so with two blocks per page successive numbers differ by 2.
// The resize may move the buffer, so a pointer from Page() must not be kept across this call.
uint32_t MdxBuilder::NewPage() {
  const uint32_t page = next_block_;
  next_block_ += blocks_per_page_;
  bytes_.resize(static_cast<size_t>(next_block_) * 512, 0);
  return page;
}

// Builds the tree from the leaves up. The header page is reserved first but filled last, once the
// root is known. Entries are laid down as given, so they must already be in tag order.
int32_t MdxBuilder::AddTag(const MdxTagShape& shape) {
  const uint32_t key_length = shape.key_length;
  uint32_t item = shape.item_length;
  if (item == 0) {
    // A character key is rounded up to four bytes before the 4-byte number is added: length 10
    // gives 12 + 4 = 16, and a 512-byte page then takes (512 - 12) / 16 = 31 keys.
    item =
        shape.key_type == 'C' ? (key_length + 3) / 4 * 4 + 4 : key_length + 4;
  }
  const uint32_t max_keys =
      shape.max_keys != 0 ? shape.max_keys : (page_size_ - 12) / item;
  const uint32_t per_leaf = shape.per_leaf != 0 ? shape.per_leaf : max_keys;
  // An interior page has one more child than keys. A shape that sets its own value needs at least
  // 2, or a level would never shrink to a single root.
  const uint32_t per_node = shape.per_node != 0 ? shape.per_node : max_keys + 1;

  header_page_ = NewPage();
  leaves_.clear();
  interiors_.clear();

  // Each node of the level being built: its page and its last key.
  struct Node {
    uint32_t page;
    std::string last;
  };
  std::vector<Node> level;
  size_t at = 0;
  // The body runs once even without entries, so an empty tag still gets a leaf, with count 0, as
  // its root.
  do {
    const uint32_t page = NewPage();
    leaves_.push_back(page);
    uint32_t n = 0;
    std::string last;
    for (; n < per_leaf && at < shape.entries.size(); ++n, ++at) {
      uint8_t* slot = Page(page) + 8 + n * item;
      Put32(slot, shape.entries[at].second);
      std::memcpy(slot + 4, shape.entries[at].first.data(),
                  std::min<size_t>(shape.entries[at].first.size(), key_length));
      last = shape.entries[at].first;
    }
    Put32(Page(page), n);
    level.push_back({page, last});
  } while (at < shape.entries.size());

  while (level.size() > 1) {
    std::vector<Node> upper;
    for (size_t i = 0; i < level.size(); i += per_node) {
      const size_t end = std::min(level.size(), i + per_node);
      const uint32_t page = NewPage();
      interiors_.push_back(page);
      uint32_t n = 0;
      for (size_t c = i; c < end; ++c, ++n) {
        uint8_t* slot = Page(page) + 8 + n * item;
        Put32(slot, level[c].page);
        // The last child gets a pointer but no key: three children give keys in slots 0 and 1 and
        // a stored count of 2.
        if (c + 1 < end) {
          std::memcpy(slot + 4, level[c].last.data(),
                      std::min<size_t>(level[c].last.size(), key_length));
        }
      }
      Put32(Page(page), n - 1);
      // The last key under this page is passed up although the page does not hold it, because the
      // level above needs it as a separator.
      upper.push_back({page, level[end - 1].last});
    }
    level = upper;
  }
  root_page_ = level[0].page;

  uint8_t* header = Page(header_page_);
  Put32(header, root_page_);
  header[8] = shape.key_format;
  header[9] = shape.key_type;
  Put16(header + 12, key_length);
  Put16(header + 14, max_keys);
  Put16(header + 16, shape.key_type == 'D' ? 1 : 0);
  Put16(header + 18, item);
  std::memcpy(header + 24, shape.expression.data(),
              std::min<size_t>(shape.expression.size(), 220));

  // Counting first keeps slot 0 free of tags; Bytes() uses it as the head of the links.
  ++tags_;
  uint8_t* entry = bytes_.data() + 512 + 32 * tags_;
  Put32(entry, header_page_);
  std::memcpy(entry + 4, shape.name.data(),
              std::min<size_t>(shape.name.size(), 10));
  entry[15] = shape.key_format & 0x10;
  entry[19] = 2;
  entry[20] = shape.key_type;
  return static_cast<int32_t>(tags_);
}

// Works on a copy, so more tags can be added afterwards and the bytes taken again.
std::vector<uint8_t> MdxBuilder::Bytes() const {
  std::vector<uint8_t> bytes = bytes_;
  Put16(bytes.data() + 28, tags_);
  Put32(bytes.data() + 32, next_block_);
  // The tag table's links in the order of the entries.
  for (uint32_t i = 0; i <= tags_; ++i) {
    // With two tags, byte 17 of slots 0 to 2 holds 1, 2, 0 and byte 18 holds 0, 0, 1.
    uint8_t* entry = bytes.data() + 512 + 32 * i;
    entry[17] = static_cast<uint8_t>(i < tags_ ? i + 1 : 0);
    entry[18] = static_cast<uint8_t>(i > 0 ? i - 1 : 0);
  }
  return bytes;
}

std::string CharKey(const std::string& text, uint32_t length) {
  std::string key = text.substr(0, length);
  key.resize(length, ' ');
  return key;
}

std::string DateKey(double day_number) {
  std::string key(8, '\0');
  std::memcpy(key.data(), &day_number, 8);
  return key;
}

std::vector<MdxEntry> CharEntries(const std::vector<std::string>& texts,
                                  uint32_t length, uint32_t first) {
  std::vector<MdxEntry> entries;
  for (const std::string& text : texts) {
    // Equal texts stay separate entries, told apart by their record numbers.
    entries.emplace_back(CharKey(text, length), first++);
  }
  return entries;
}

}  // namespace xdb::testing
