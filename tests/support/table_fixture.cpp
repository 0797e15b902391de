// Table files made in code for tests.
#include "tests/support/table_fixture.h"

#include "table/table.h"

namespace xdb::testing {
namespace {

uint32_t RecordLength(const std::vector<DbfField>& fields) {
  uint32_t length = 1;
  for (const DbfField& field : fields) length += field.width;
  return length;
}

void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::string DbfRecord(const std::vector<DbfField>& fields,
                      const std::vector<std::string>& values, bool deleted) {
  std::string record(1, deleted ? '*' : ' ');
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string value = i < values.size() ? values[i] : "";
    size_t width = fields[i].width;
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
    for (size_t k = 0; k < field.name.size() && k < 11; ++k) {
      bytes[at + k] = static_cast<uint8_t>(field.name[k]);
    }
    bytes[at + 11] = static_cast<uint8_t>(field.type);
    bytes[at + 16] = static_cast<uint8_t>(field.width);
    bool character = field.type == 'C' || field.type == 'c';
    bytes[at + 17] =
        static_cast<uint8_t>(character ? field.width >> 8 : field.decimals);
  }
  bytes[32 + 32 * fields.size()] = 0x0D;
  for (const std::string& record : records) {
    std::string fitted = record;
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

bool FixedDayPlatform::LocalToday(LocalDate* date) {
  // Counted and faulted as the real clock would be.
  LocalDate ignored{};
  if (!FaultPlatform::LocalToday(&ignored)) return false;
  *date = today_;
  return true;
}

int32_t TableTest::Open(const std::string& file, StatusCode* status) {
  int32_t handle = -1;
  std::u16string name = dir_.Name(file);
  StatusCode result = DbfOpen(&handle, name.c_str(), 2, nullptr);
  if (status != nullptr) *status = result;
  return handle;
}

}  // namespace xdb::testing
