// Test fixtures that need no engine: temporary directories, whole files,
// and the bytes of table and memo files made in code. Tests that drive the
// built library through its exports use these alone.
#ifndef XDB_TESTS_SUPPORT_FILE_FIXTURE_H_
#define XDB_TESTS_SUPPORT_FILE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xdb::testing {

// A directory made for one test and removed with everything in it after.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of a file in the directory, as 8-bit text (UTF-8) and as the
  // engine's UTF-16 name.
  std::string Path(const std::string& name) const;
  std::u16string Name(const std::string& name) const;

 private:
  std::string dir_;
};

// UTF-8 to UTF-16 (for names made in tests).
std::u16string Utf16(const std::string& text);

// Whole-file helpers, through the standard library (not the engine).
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

struct DbfField {
  std::string name;
  char type;       // letter or binary type byte
  uint32_t width;  // for C above 255 the high byte goes to the decimals
  uint32_t decimals = 0;
};

struct DbfOptions {
  uint8_t version = 0x03;
  // Date of last change as stored: year - 1900, month, day.
  uint8_t year = 99;
  uint8_t month = 1;
  uint8_t day = 31;
  bool end_of_file = true;         // 0x1A after the records
  bool padded_terminator = false;  // terminator as a whole 32-byte slot
};

// One record: the deletion flag, then each value fitted to its field's
// width (C and D left-aligned, others right-aligned, cut when too long);
// missing values are blank.
std::string DbfRecord(const std::vector<DbfField>& fields,
                      const std::vector<std::string>& values,
                      bool deleted = false);

// The bytes of a table file with these fields and records (each record is
// padded with blanks or cut to the record length).
std::vector<uint8_t> DbfBytes(const std::vector<DbfField>& fields,
                              const std::vector<std::string>& records,
                              const DbfOptions& options = {});

void WriteDbf(const std::string& path, const std::vector<DbfField>& fields,
              const std::vector<std::string>& records,
              const DbfOptions& options = {});

// Little-endian numbers at an offset of file bytes.
uint32_t BytesU32(const std::vector<uint8_t>& bytes, size_t offset);
uint16_t BytesU16(const std::vector<uint8_t>& bytes, size_t offset);

// A headed (type 2) file of `blocks` blocks, block 0 its header with this
// block size and next free block; the other blocks zero.
std::vector<uint8_t> HeadedFileBytes(uint32_t block_size, uint32_t next_free,
                                     uint32_t blocks);
// Puts a headed memo at block (block header, text, zero padding to its last
// block), growing the bytes as needed.
void PutHeadedMemo(std::vector<uint8_t>* bytes, uint32_t block_size,
                   uint32_t block, const std::string& text);
// Puts a free run header at block.
void PutFreeRun(std::vector<uint8_t>* bytes, uint32_t block_size,
                uint32_t block, uint32_t next, uint32_t blocks);

// A terminated file of `blocks` 512-byte blocks with this next free block.
std::vector<uint8_t> TerminatedFileBytes(uint32_t next_free, uint32_t blocks);
// Puts text and the terminator 0x1A 0x1A at block, growing the bytes.
void PutTerminatedMemo(std::vector<uint8_t>* bytes, uint32_t block,
                       const std::string& text);

// Little-endian number stored in file bytes.
void StoreBytesU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value);

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_FILE_FIXTURE_H_
