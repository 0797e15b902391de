// Writes the seed corpus of the fuzz targets: small valid tables, memo files
// of both layouts, expressions and date texts, made with the engine itself.
// Usage: xdb_fuzz_seeds <corpus directory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_engine.h"
#include "index/index.h"
#include "memo/memo.h"
#include "table/table.h"

namespace xdb::fuzz {
namespace {

std::string g_corpus;

// The memo type of the headed layout.
constexpr int32_t kHeadedType = 2;

void Save(const std::string& target, const std::string& file,
          const uint8_t* data, size_t size) {
  std::string path = g_corpus + "/" + target + "/" + file;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(data, 1, size, out) != size) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(out);
}

void SaveFile(MemoryPlatform& platform, const std::u16string& name,
              const std::string& target, const std::string& file) {
  std::vector<uint8_t> bytes;
  if (!platform.Get(name, &bytes)) std::exit(1);
  Save(target, file, bytes.data(), bytes.size());
}

void SaveText(const std::string& target, const std::string& file,
              const std::string& text) {
  Save(target, file, reinterpret_cast<const uint8_t*>(text.data()),
       text.size());
}

void Check(StatusCode status, const char* step) {
  if (IsFailure(status)) {
    std::fprintf(stderr, "%s: status %d\n", step, status);
    std::exit(1);
  }
}

// A table of every field type the engine creates, with a live, a deleted
// and a blank record.
void MakeTable(MemoryPlatform& platform, int32_t dialect, const char* file) {
  const char16_t name[] = u"seed.dbf";
  FieldShape shapes[] = {
      {"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 9, 2}, {"RATE", 'F', 8, 3},
      {"HIRED", 'D', 8, 0}, {"FLAG", 'L', 1, 0},   {"NOTES", 'M', 10, 0},
  };
  if (dialect != 2) shapes[2].type = 'N';  // F belongs to dialect 2
  Check(DbfCreate(name, 6, shapes, dialect), "create table");
  int32_t handle = -1;
  Check(DbfOpen(&handle, name, 2, nullptr), "open table");
  struct Row {
    const char* text;
    double amount;
    double rate;
    const char* date;
    uint8_t flag;
    int32_t memo;
  };
  const Row rows[] = {{"SMITH", 1234.5, 0.125, "01/31/99", 1, 1},
                      {"JONES", -12.25, 3.5, "12/31/98", 0, 0},
                      {"", 0, 0, "", '?', 0}};
  for (const Row& row : rows) {
    char text[13] = {};
    std::strncpy(text, row.text, 12);
    Check(DbfFieldPut(handle, 0, text), "put text");
    Check(DbfFieldPut(handle, 1, &row.amount), "put amount");
    Check(DbfFieldPut(handle, 2, &row.rate), "put rate");
    DbfFieldPut(handle, 3, row.date);
    Check(DbfFieldPut(handle, 4, &row.flag), "put flag");
    Check(DbfFieldPut(handle, 5, &row.memo), "put memo");
    uint32_t record = 0;
    Check(DbfRecordPut(handle, nullptr, &record, kRecordPutAppend), "append");
  }
  Check(DbfDelete(handle, 2), "delete");
  Check(DbfClose(handle), "close table");
  SaveFile(platform, name, "dbf_open_fuzz", file);
}

// A table with the binary field types, written byte by byte (creation does
// not offer them).
void MakeBinaryTable() {
  const uint8_t types[] = {1, 2, 3, 4, 5, 6, 'B'};
  const uint8_t widths[] = {8, 4, 4, 4, 2, 2, 10};
  const size_t fields = sizeof types;
  uint32_t record_length = 1;
  for (uint8_t width : widths) record_length += width;
  uint32_t header_length = 32 + 32 * fields + 1;
  std::vector<uint8_t> bytes(header_length, 0);
  bytes[0] = 0x03;
  bytes[1] = 124;
  bytes[2] = 3;
  bytes[3] = 5;
  bytes[4] = 2;
  bytes[8] = static_cast<uint8_t>(header_length);
  bytes[9] = static_cast<uint8_t>(header_length >> 8);
  bytes[10] = static_cast<uint8_t>(record_length);
  for (size_t i = 0; i < fields; ++i) {
    char field_name[] = "BIN0";
    field_name[3] = static_cast<char>('0' + i);
    std::memcpy(&bytes[32 + 32 * i], field_name, 4);
    bytes[32 + 32 * i + 11] = types[i];
    bytes[32 + 32 * i + 16] = widths[i];
  }
  bytes[header_length - 1] = 0x0D;
  for (int r = 0; r < 2; ++r) {
    bytes.push_back(' ');
    for (size_t i = 0; i < fields; ++i) {
      for (uint8_t b = 0; b < widths[i]; ++b) {
        bytes.push_back(types[i] == 'B' ? (b == widths[i] - 1 ? '3' : ' ')
                                        : static_cast<uint8_t>(r * 0x41 + b));
      }
    }
  }
  bytes.push_back(0x1A);
  Save("dbf_open_fuzz", "binary.dbf", bytes.data(), bytes.size());
}

void MakeMemo(MemoryPlatform& platform, int32_t type, int32_t blocks,
              const char* file) {
  const char16_t name[] = u"seed.dbt";
  Check(DbtCreate(name, blocks, type), "create memo");
  int32_t handle = -1;
  Check(DbtOpen(&handle, name, type), "open memo");
  const std::string texts[] = {"first memo", std::string(700, 'x'),
                               "soft wrapped text of several words here"};
  uint32_t first = 0;
  for (const std::string& text : texts) {
    uint32_t block = 0;
    uint16_t options = text[0] == 's' && type != kHeadedType ? 12 : 0;
    Check(DbtWriteText(handle, &block, text.c_str(), options), "write memo");
    if (first == 0) first = block;
  }
  // Replace the first with a longer text, leaving a free run behind.
  std::string longer(600, 'r');
  Check(DbtWriteText(handle, &first, longer.c_str(), kDbtWriteReplace),
        "replace memo");
  Check(DbtClose(handle), "close memo");
  SaveFile(platform, name, "dbt_read_fuzz", file);
}

// The key of n in a tag of this type, as the index write target makes them.
void SeedKey(int32_t key_type, int32_t key_length, uint32_t n, uint8_t* key) {
  std::memset(key, 0, kMdxKeyBufferSize);
  if (key_type == 'C') {
    std::memset(key, ' ', static_cast<size_t>(key_length));
    char text[16];
    int written = std::snprintf(text, sizeof text, "K%05u", n);
    std::memcpy(key, text, static_cast<size_t>(std::min(written, key_length)));
  } else if (key_type == 'N') {
    MdxNumKeyMake(key, static_cast<double>(n) - 40.0);
  } else if (key_type == 'D') {
    double day = 2451545.0 + n;
    std::memcpy(key, &day, sizeof day);
  }
}

struct SeedTag {
  const char* name;
  int32_t key_type;  // with kMdxTagUnique, kMdxTagDescending
  const char* expression;
  int32_t key_length;
  uint32_t keys;
};

// An index file with these tags and keys, saved behind a script (its first
// byte the script's length) for the index write target.
void MakeIndex(MemoryPlatform& platform, int32_t blocks_per_page,
               const std::vector<SeedTag>& tags,
               const std::vector<uint8_t>& script, const char* file) {
  const char16_t name[] = u"seed.mdx";
  Check(MdxCreate(name, blocks_per_page, kMdxCreateProduction), "create index");
  int32_t index = -1;
  Check(MdxOpen(&index, name, 0), "open index");
  for (const SeedTag& tag : tags) {
    Check(MdxTagCreate(index, tag.name, tag.key_type, tag.expression,
                       tag.key_length),
          "create tag");
    int32_t handle = -1;
    Check(MdxTagOpenByName(&handle, index, tag.name), "open tag");
    const int32_t type = tag.key_type & 0x7F;
    const int32_t length = type == 'C' ? tag.key_length : type == 'D' ? 8 : 12;
    for (uint32_t n = 0; n < tag.keys; ++n) {
      uint8_t key[kMdxKeyBufferSize];
      uint32_t value = (n * 37) % 1009;
      SeedKey(type, length, value, key);
      Check(MdxKeyAdd(handle, key, value + 1), "add key");
    }
    Check(MdxTagClose(handle), "close tag");
  }
  Check(MdxClose(index), "close index");
  std::vector<uint8_t> bytes;
  if (!platform.Get(name, &bytes)) std::exit(1);
  std::vector<uint8_t> input;
  input.push_back(static_cast<uint8_t>(script.size()));
  input.insert(input.end(), script.begin(), script.end());
  input.insert(input.end(), bytes.begin(), bytes.end());
  Save("mdx_write_fuzz", file, input.data(), input.size());
}

// A table with a memo field, its memo file and an index file with a tag
// over names and one over amounts, holding every record's keys: the input
// of the driver target (table size, memo size, control byte, the three
// files, then seek keys).
struct HostFiles {
  std::vector<uint8_t> table, memo, index;
};

HostFiles MakeHostFileBytes(MemoryPlatform& platform) {
  const char16_t table_name[] = u"host.dbf";
  const char16_t memo_name[] = u"host.dbt";
  const char16_t index_name[] = u"host.mdx";
  FieldShape shapes[] = {{"NAME", 'C', 12, 0},
                         {"AMOUNT", 'N', 9, 2},
                         {"HIRED", 'D', 8, 0},
                         {"FLAG", 'L', 1, 0},
                         {"NOTES", 'M', 10, 0}};
  Check(DbfCreate(table_name, 5, shapes, 2), "create table");
  Check(DbtCreate(memo_name, 1, kHeadedType), "create memo");
  Check(MdxCreate(index_name, 1, kMdxCreateProduction), "create index");
  int32_t table = -1;
  int32_t memo = -1;
  int32_t index = -1;
  Check(DbfOpen(&table, table_name, 2, nullptr), "open table");
  Check(DbtOpen(&memo, memo_name, kHeadedType), "open memo");
  Check(MdxOpen(&index, index_name, 0), "open index");
  Check(MdxTagCreate(index, "NAME", 'C', "NAME", 12), "create tag");
  Check(MdxTagCreate(index, "AMOUNT", 'N', "AMOUNT", 12), "create tag");
  int32_t tags[2] = {-1, -1};
  Check(MdxTagOpenByName(&tags[0], index, "NAME"), "open tag");
  Check(MdxTagOpenByName(&tags[1], index, "AMOUNT"), "open tag");
  for (int r = 0; r < 40; ++r) {
    char text[13] = {};
    std::snprintf(text, sizeof text, "NAME%02d", (r * 17) % 40);
    double amount = r * 3.25 - 20;
    char date[9] = {};
    std::snprintf(date, sizeof date, "%02d/%02d/9%d", r % 12 + 1, r % 28 + 1, r % 10);
    uint8_t flag = r % 3 == 0 ? 'T' : 'F';
    uint32_t block = 0;
    std::string notes = "notes of record " + std::to_string(r + 1);
    if (r % 4 == 0) notes += "\x8d\nwrapped\ttext";
    Check(DbtWriteText(memo, &block, notes.c_str(), 0), "write memo");
    int32_t memo_block = r % 5 == 4 ? 0 : static_cast<int32_t>(block);
    DbfFieldPut(table, 0, text);
    DbfFieldPut(table, 1, &amount);
    DbfFieldPut(table, 2, date);
    DbfFieldPut(table, 3, &flag);
    DbfFieldPut(table, 4, &memo_block);
    uint32_t record = 0;
    Check(DbfRecordPut(table, nullptr, &record, kRecordPutAppend), "append");
    for (int32_t tag : tags) {
      uint8_t* key = nullptr;
      Check(MdxKeyMake(table, tag, &key), "make key");
      Check(MdxKeyAdd(tag, key, record), "add key");
      SysFree(key);
    }
  }
  Check(DbfDelete(table, 3), "delete");
  Check(MdxClose(index), "close index");
  Check(DbtClose(memo), "close memo");
  Check(DbfClose(table), "close table");
  HostFiles files;
  if (!platform.Get(table_name, &files.table) ||
      !platform.Get(memo_name, &files.memo) ||
      !platform.Get(index_name, &files.index)) {
    std::exit(1);
  }
  return files;
}

void MakeHostFiles(MemoryPlatform& platform, uint8_t control,
                   const std::string& keys, const char* file) {
  HostFiles files = MakeHostFileBytes(platform);
  const std::vector<uint8_t>& table_bytes = files.table;
  const std::vector<uint8_t>& memo_bytes = files.memo;
  const std::vector<uint8_t>& index_bytes = files.index;
  std::vector<uint8_t> input = {
      static_cast<uint8_t>(table_bytes.size()),
      static_cast<uint8_t>(table_bytes.size() >> 8),
      static_cast<uint8_t>(memo_bytes.size()),
      static_cast<uint8_t>(memo_bytes.size() >> 8), control};
  input.insert(input.end(), table_bytes.begin(), table_bytes.end());
  input.insert(input.end(), memo_bytes.begin(), memo_bytes.end());
  input.insert(input.end(), index_bytes.begin(), index_bytes.end());
  input.insert(input.end(), keys.begin(), keys.end());
  Save("driver_read_fuzz", file, input.data(), input.size());
}

// Inputs of the driver write target: scripts over files the target makes
// itself (first byte 1), and the host files above with a script (first
// byte 0, then the three sizes). Steps (see fuzz/driver_write_fuzz.cpp):
// 0 append by field puts, 1 append an image with keys, 2 and 3 rewrite, 4
// delete through a key (200 and up: many), 5 close and reopen, 6 read
// back, 7 walk (200 and up: empty the table), 8 a put of raw bytes, 9 a
// memo text (200 and up: many appends).
void MakeWriteSeeds(MemoryPlatform& platform) {
  const std::vector<std::vector<uint8_t>> scripts = {
      {0, 0x45, 'A', 'B', 'A', 'C', 'B', 8, 0, 0,
       1, 0x53, 'B', 'B', 'A', 12, 0, 3, 4, 5, 2,
       1, 0x61, 'Z', 7, 0, 60, 'm', 6, 6,
       3, 0x42, 'A', 'A', 4, 0, 0, 1, 0,
       4, 0, 1, 0, 5, 6, 7, 0, 7, 0x11, 1},
      {1, 0x7C, 'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C',
       0x10, 0x27, 5, 3, 7, 200, 'k', 6,
       1, 0x43, 'A', 'B', 'A', 0x10, 0x27, 6,
       1, 0x43, 'A', 'B', 'A', 0x20, 0x4E, 2,
       2, 0x43, 'A', 'B', 'B', 0x10, 0x27, 1, 2,
       5, 4, 1, 3, 0, 6, 7, 0x10, 0,
       9, 3, 40, 8, 2, 4, 5, 'X', 'Y', 'Z', 'W', 'V', 6, 200},
      {0, 0x01, 'A', 1, 0, 0, 0, 0x01, 'A', 1, 0, 0, 0, 0x01, 'A', 1, 0, 0,
       0, 0x02, 'A', 'B', 1, 0, 1, 4, 0, 2, 0, 4, 0, 3, 0, 4, 1, 4, 0,
       5, 6, 2, 0x41, 'A', 'C', 0, 7, 'q', 1, 1, 6, 7, 0, 7, 1},
      // Many records at once (step 9 from 200), many deleted (4 from 200).
      {0xD1, 5, 0xD1, 9, 0xE6, 1, 2, 0, 6, 5, 0xD9, 0, 1, 0xD1, 0x30, 7, 7,
       0},
      // On disk, thousands of records at a time: a table and an index past
      // one mapped read window.
      {0xD1, 0xFA, 1, 0xD1, 0xFA, 2, 0xD1, 0xFA, 3, 6, 0xD1, 0xFA, 4, 6, 5, 6,
       0xCC, 0, 2, 1, 6, 0xCC, 1, 0, 0, 6, 7, 0, 0xD1, 0xFA, 5, 6, 9, 1, 1, 6},
  };
  for (size_t i = 0; i < scripts.size(); ++i) {
    std::vector<uint8_t> input = {1};
    input.insert(input.end(), scripts[i].begin(), scripts[i].end());
    Save("driver_write_fuzz", "made-" + std::to_string(i + 1), input.data(),
         input.size());
  }
  HostFiles files = MakeHostFileBytes(platform);
  std::vector<uint8_t> input = {0};
  for (const std::vector<uint8_t>* bytes : {&files.table, &files.memo, &files.index}) {
    input.push_back(static_cast<uint8_t>(bytes->size()));
    input.push_back(static_cast<uint8_t>(bytes->size() >> 8));
  }
  for (const std::vector<uint8_t>* bytes : {&files.table, &files.memo, &files.index}) {
    input.insert(input.end(), bytes->begin(), bytes->end());
  }
  input.insert(input.end(), scripts[0].begin(), scripts[0].end());
  Save("driver_write_fuzz", "host-files", input.data(), input.size());
}

}  // namespace
}  // namespace xdb::fuzz

int main(int argc, char** argv) {
  using namespace xdb::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: xdb_fuzz_seeds <corpus directory>\n");
    return 2;
  }
  g_corpus = argv[1];
  MemoryPlatform& platform = Engine();
  MakeTable(platform, 2, "people.dbf");
  MakeTable(platform, 9, "people-dialect9.dbf");
  MakeBinaryTable();
  MakeMemo(platform, 1, 1, "terminated.dbt");
  MakeMemo(platform, kHeadedType, 1, "headed-512.dbt");
  MakeMemo(platform, kHeadedType, 2, "headed-1024.dbt");

  const char* const expressions[] = {
      "NAME+CITY",
      "DTOC(HIRED)+STR(AMOUNT,10,2)",
      "SUBSTR(NAME,2,3)+LEFT(CITY,3)-RIGHT(WIDE,2)",
      "STR(TAX)+DTOC(HIRED,1)",
      "AMOUNT+TAX-DBL1",
      "BIN2+BIN5",
      "LEFT(SUBSTR(NAME+CITY,3),4)+ABC+12.5",
  };
  int n = 0;
  for (const char* expression : expressions) {
    SaveText("expr_fuzz", "expr" + std::to_string(++n), expression);
  }
  const char* const dates[] = {"01/31/99", "1999.01.31", "31.01.1999",
                               "19990131", "31-01-99",   "1999/031",
                               "310199",   "02/29/2000", "  /  /  "};
  n = 0;
  for (const char* date : dates) {
    SaveText("date_fuzz", "date" + std::to_string(++n), date);
  }
  // Scripts of the index write target: a mode byte, then steps (see
  // fuzz/mdx_write_fuzz.cpp): add 0, add run 1, delete 2, delete run 3,
  // make key 4, tag create 5, erase 6, open 7, close 8, reopen 9, check 10,
  // seek 11, walk 12, tag info 13.
  MakeIndex(platform, 1,
            {{"NAME", 'C', "NAME", 10, 300},
             {"AMOUNT", 'N', "AMOUNT", 12, 40},
             {"HIRED", 'D', "HIRED", 8, 5}},
            {0, 1, 0, 200, 3, 5, 3, 0, 150, 1, 9, 1, 3, 1, 40, 2, 4, 2, 3, 0,
             4, 9, 0, 10, 12, 0, 0, 11, 0, 5, 1, 7, 3, 2, 60, 0},
            "three-tags.mdx");
  MakeIndex(platform, 2,
            {{"NAME", 'C' | xdb::kMdxTagUnique | xdb::kMdxTagDescending, "NAME", 10,
              200}},
            {1, 1, 0, 120, 1, 9, 3, 0, 100, 1, 5, 3, 2, 0, 6, 0, 5, 0, 0, 0,
             4, 1, 5, 0, 1, 1, 0, 1, 3, 5, 10},
            "unique-descending.mdx");
  // Four keys a page: a deep tree whose deletions cascade to the root.
  MakeIndex(platform, 1,
            {{"NAME", 'C', "NAME", 100, 150},
             {"AMOUNT", 'N' | xdb::kMdxTagUnique | xdb::kMdxTagDescending,
              "AMOUNT", 12, 60}},
            {2, 3, 0, 100, 2, 3, 1, 40, 1, 0, 9, 1, 11, 0, 0, 30, 12, 0, 5,
             3, 0, 60, 1, 1, 1, 80, 2, 5, 10},
            "deep.mdx");
  MakeIndex(platform, 1, {},
            {0, 5, 0, 0, 0, 5, 2, 2, 1, 7, 0, 1, 7, 0, 1, 50, 3, 0, 1, 1, 60,
             2, 9, 9, 4, 1, 5, 0, 4, 2, 6, 0, 3, 1, 0, 30, 2, 10},
            "empty.mdx");
  // Control bytes: tag by name with 16 bytes of keys; tag 2 (amounts) with
  // 64 bytes of keys and 64-bit floats.
  std::string keys(16, '\0');
  keys[0] = 6;
  std::memcpy(&keys[1], "NAME17", 6);
  keys[7] = 5;
  keys[8] = 4;
  std::memcpy(&keys[9], "NAME", 4);
  keys[13] = 1;
  MakeHostFiles(platform, 0x40, keys, "by-name");
  std::string amounts(64, ' ');
  MakeHostFiles(platform, 0x80 | 0x10 | 2, amounts, "by-amount");
  MakeWriteSeeds(platform);
  return 0;
}
