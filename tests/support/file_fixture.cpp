// Test fixtures that need no engine: temporary directories, whole files,
// table and memo file bytes.
#include "tests/support/file_fixture.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace xdb::testing {
namespace fs = std::filesystem;
namespace {

// Makes table and memo files as byte vectors and moves whole files to and from disk with the
// standard library alone. A table goes from field list and record strings through DbfBytes to
// WriteDbf. A memo file starts as HeadedFileBytes or TerminatedFileBytes, and the Put functions
// then place memos or free runs in that same vector, growing it when a block lies past its end.
// Numbers are stored low byte first whatever the host's order.
uint32_t RecordLength(const std::vector<DbfField>& fields) {
  uint32_t length = 1;
  for (const DbfField& field : fields) length += field.width;
  return length;
}

void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void StoreU16At(std::vector<uint8_t>* bytes, size_t offset, uint16_t value) {
  (*bytes)[offset] = static_cast<uint8_t>(value);
  (*bytes)[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Never shrinks the vector, so writing to an early block keeps the later ones.
void GrowTo(std::vector<uint8_t>* bytes, size_t size) {
  if (bytes->size() < size) bytes->resize(size, 0);
}

}  // namespace

TempDir::TempDir() {
  // Keeps names apart when two directories are made in one test at the same clock reading.
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const ::testing::TestInfo* info =
      ::testing::UnitTest::GetInstance()->current_test_info();
  // There is no current test while, for example, a suite-wide set-up runs, so a fixed name stands
  // in.
  std::string base = info != nullptr ? std::string(info->name()) : "test";
  for (char& c : base) {
    // Parameterized test names contain a slash, which would otherwise split the path into two
    // directories.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  fs::path path = fs::temp_directory_path() /
                  ("xdb-" + base.substr(0, 40) + "-" + std::to_string(stamp) +
                   "-" + std::to_string(counter++));
  fs::create_directories(path);
  dir_ = path.u8string();
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failure there instead of throwing a filesystem error
  // out of the destructor.
  std::error_code ignored;
  fs::remove_all(fs::u8path(dir_), ignored);
}

// Paths are kept as UTF-8 on every target (not the ANSI code page).
std::string TempDir::Path(const std::string& name) const {
  return (fs::u8path(dir_) / fs::u8path(name)).u8string();
}

std::u16string TempDir::Name(const std::string& name) const {
  return (fs::u8path(dir_) / fs::u8path(name)).u16string();
}

// Decodes by the lead byte, which gives the number of continuation bytes, then adds 6 bits from
// each. The bytes E2 82 AC become 0x20AC, one unit. The input is expected to be valid UTF-8, as
// nothing here rejects malformed sequences.
std::u16string Utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code = byte;
    size_t extra = 0;
    if (byte >= 0xF0) {
      code = byte & 0x07;
      extra = 3;
    } else if (byte >= 0xE0) {
      code = byte & 0x0F;
      extra = 2;
    } else if (byte >= 0xC0) {
      code = byte & 0x1F;
      extra = 1;
    }
    // The second condition stops a sequence cut off by the end of the text from reading past it.
    for (size_t k = 1; k <= extra && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += 1 + extra;
    if (code >= 0x10000) {
      // Splits the code into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits give 0xD83D
      // and lower 10 bits 0xDE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  // A file that cannot be opened yields an empty vector, the same as an empty file.
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                              std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path,
                    const std::vector<uint8_t>& bytes) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  // An error during the lookup also counts as not existing.
  std::error_code ignored;
  return fs::exists(fs::u8path(path), ignored);
}

std::string DbfRecord(const std::vector<DbfField>& fields,
                      const std::vector<std::string>& values, bool deleted) {
  std::string record(1, deleted ? '*' : ' ');
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string value = i < values.size() ? values[i] : "";
    size_t width = fields[i].width;
    // Cutting first keeps the pad length below from wrapping.
    if (value.size() > width) value.resize(width);
    std::string pad(width - value.size(), ' ');
    bool left = fields[i].type == 'C' || fields[i].type == 'D';
    record += left ? value + pad : pad + value;
  }
  return record;
}

std::vector<uint8_t> DbfBytes(const std::vector<DbfField>& fields,
                              const std::vector<std::string>& records,
                              const DbfOptions& options) {
  // With a padded terminator the 0x0D takes a whole descriptor slot. One field then gives a header
  // of 96 bytes instead of 65, with the 0x0D at offset 64 in both cases.
  uint32_t slots = static_cast<uint32_t>(fields.size()) +
                   (options.padded_terminator ? 1 : 0);
  uint32_t header_length =
      32 + 32 * slots + (options.padded_terminator ? 0 : 1);
  uint32_t record_length = RecordLength(fields);
  std::vector<uint8_t> bytes(header_length, 0);
  bytes[0] = options.version;
  bytes[1] = options.year;
  bytes[2] = options.month;
  bytes[3] = options.day;
  uint32_t count = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i)
    bytes[4 + i] = static_cast<uint8_t>(count >> (8 * i));
  PutU16(bytes, 8, header_length);
  PutU16(bytes, 10, record_length);
  for (size_t f = 0; f < fields.size(); ++f) {
    size_t at = 32 + 32 * f;
    const DbfField& field = fields[f];
    // A name of 11 bytes fills its area with no zero after it; shorter names end in the zero fill.
    for (size_t k = 0; k < field.name.size() && k < 11; ++k) {
      bytes[at + k] = static_cast<uint8_t>(field.name[k]);
    }
    bytes[at + 11] = static_cast<uint8_t>(field.type);
    bytes[at + 16] = static_cast<uint8_t>(field.width);
    // Character widths need both bytes: 300 becomes 0x2C at 16 and 0x01 at 17, and the field's
    // decimals are ignored.
    bool character = field.type == 'C' || field.type == 'c';
    bytes[at + 17] =
        static_cast<uint8_t>(character ? field.width >> 8 : field.decimals);
  }
  bytes[32 + 32 * fields.size()] = 0x0D;
  for (const std::string& record : records) {
    std::string fitted = record;
    // Every record must have exactly the length given in the header, or the ones after it would be
    // read from the wrong offset.
    fitted.resize(record_length, ' ');
    bytes.insert(bytes.end(), fitted.begin(), fitted.end());
  }
  if (options.end_of_file) bytes.push_back(0x1A);
  return bytes;
}

void WriteDbf(const std::string& path, const std::vector<DbfField>& fields,
              const std::vector<std::string>& records,
              const DbfOptions& options) {
  WriteFileBytes(path, DbfBytes(fields, records, options));
}

uint32_t BytesU32(const std::vector<uint8_t>& bytes, size_t offset) {
  // A read that would cross the end gives 0, so a test cannot tell it from a stored zero.
  if (offset + 4 > bytes.size()) return 0;
  return static_cast<uint32_t>(bytes[offset]) |
         static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t BytesU16(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Does not grow the vector: the four bytes at offset must already exist.
void StoreBytesU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

std::vector<uint8_t> HeadedFileBytes(uint32_t block_size, uint32_t next_free,
                                     uint32_t blocks) {
  std::vector<uint8_t> bytes(static_cast<size_t>(block_size) * blocks, 0);
  // The header fields reach byte 21, so the file gets at least 24 bytes even when the blocks give
  // fewer.
  GrowTo(&bytes, 24);
  StoreBytesU32(&bytes, 0, next_free);
  std::memcpy(bytes.data() + 8, "TEST", 4);
  bytes[18] = 2;
  bytes[19] = 1;
  StoreU16At(&bytes, 20, static_cast<uint16_t>(block_size));
  return bytes;
}

void PutHeadedMemo(std::vector<uint8_t>* bytes, uint32_t block_size,
                   uint32_t block, const std::string& text) {
  const size_t start = static_cast<size_t>(block) * block_size;
  const size_t need = text.size() + 8;
  // Rounds up to whole blocks, counting the 8-byte memo header: 600 characters need 608 bytes,
  // which is 2 blocks of 512.
  const size_t blocks = (need + block_size - 1) / block_size;
  GrowTo(bytes, start + blocks * block_size);
  // Clears what an earlier memo left in these blocks, so the padding is zero on reuse too.
  std::memset(bytes->data() + start, 0, blocks * block_size);
  StoreU16At(bytes, start, 0xFFFF);
  StoreU16At(bytes, start + 2, 8);
  // The stored length includes the memo header, so a text of 5 bytes is stored as 13.
  StoreBytesU32(bytes, start + 4, static_cast<uint32_t>(need));
  std::memcpy(bytes->data() + start + 8, text.data(), text.size());
}

void PutFreeRun(std::vector<uint8_t>* bytes, uint32_t block_size,
                uint32_t block, uint32_t next, uint32_t blocks) {
  const size_t start = static_cast<size_t>(block) * block_size;
  // Only the run's first 8 bytes are written; the rest of its blocks keep their old content, and
  // the file may end right after them.
  GrowTo(bytes, start + 8);
  StoreBytesU32(bytes, start, next);
  StoreBytesU32(bytes, start + 4, blocks);
}

std::vector<uint8_t> TerminatedFileBytes(uint32_t next_free, uint32_t blocks) {
  // The count includes block 0, which holds the next free block, so it must be at least 1.
  std::vector<uint8_t> bytes(static_cast<size_t>(512) * blocks, 0);
  StoreBytesU32(&bytes, 0, next_free);
  return bytes;
}

void PutTerminatedMemo(std::vector<uint8_t>* bytes, uint32_t block,
                       const std::string& text) {
  const size_t start = static_cast<size_t>(block) * 512;
  // Grows just to the end of the terminator, not to a block boundary, so the file can end in the
  // middle of a block.
  GrowTo(bytes, start + text.size() + 2);
  std::memcpy(bytes->data() + start, text.data(), text.size());
  (*bytes)[start + text.size()] = 0x1A;
  (*bytes)[start + text.size() + 1] = 0x1A;
}

}  // namespace xdb::testing
