// A host program for the tests of unclean ends: it works on DIR/t.dbf (NAME,
// CITY and a memo, tags BYNAME and BYCITY) through the library's exports
// only, and ends either by closing or by dying without a close.
//   unclean_host DIR create COUNT            a new table with COUNT rows
//   unclean_host DIR append FIRST COUNT exit|close
//                                           rows FIRST.. appended, then an
//                                           _exit without closing, or a close
//   unclean_host DIR work SEED STEPS [DIE]   random appends, rewrites,
//                                           deletions and memos, then a close
//                                           (the test kills it on the way, or
//                                           it dies before step DIE);
//                                           DIR/ready is made once the files
//                                           are open
// Exit status 0, or 1 with the failing step's status on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xdb/xdb.h"


namespace {

constexpr uint32_t kWidth = 10;
// The record image: the deletion flag, NAME and CITY as C slots (width + 1)
// and the memo's block number.
constexpr size_t kNameAt = 1;
constexpr size_t kCityAt = kNameAt + kWidth + 1;
constexpr size_t kMemoAt = kCityAt + kWidth + 1;
constexpr size_t kImageSize = kMemoAt + 4;

struct Files {
  int32_t table = -1, memo = -1, index = -1, tag = -1;
  int32_t tags[2] = {-1, -1};
};

int Failed(const char* what, StatusCode status) {
  std::fprintf(stderr, "unclean_host: %s: %d\n", what, static_cast<int>(status));
  return 1;
}

std::string Name(uint32_t row) { return "N" + std::to_string(row); }
std::string City(uint32_t row) { return "C" + std::to_string(row * 7919 % 10007); }

std::vector<uint8_t> Image(const std::string& name, const std::string& city,
                           uint32_t memo) {
  std::vector<uint8_t> image(kImageSize, 0);
  image[0] = ' ';
  std::memcpy(&image[kNameAt], name.c_str(), name.size());
  std::memcpy(&image[kCityAt], city.c_str(), city.size());
  std::memcpy(&image[kMemoAt], &memo, sizeof memo);
  return image;
}

StatusCode Open(const std::string& dir, Files* files) {
  const std::string table = dir + "/t.dbf";
  const std::string memo = dir + "/t.dbt";
  StatusCode status = XDBOpenForWriteAndRead(
      table.c_str(), memo.c_str(), nullptr, "BYNAME", &files->table,
      &files->memo, &files->index, &files->tag, -1, 0);
  if (status < 0) return status;
  files->tags[0] = files->tag;
  return XDBOpenTag("BYCITY", files->index, &files->tags[1], -1);
}

StatusCode Close(Files* files) {
  StatusCode status = XDBCloseTag(files->tags[1]);
  if (status < 0) return status;
  return XDBCloseDataFile(&files->table, &files->index, &files->memo,
                          &files->tag, 0);
}

StatusCode Append(Files* files, uint32_t row, const std::string& note) {
  uint32_t block = 0;
  if (!note.empty()) {
    StatusCode status =
        XDBInsertRecordAndTag(files->memo, note.c_str(), &block, 1, -1, 0);
    if (status < 0) return status;
  }
  std::vector<uint8_t> image = Image(Name(row), City(row), block);
  uint32_t record = 0;
  return XDBInsertRecordAndTagsForZPH(files->table, image.data(), &record, 0,
                                      files->tags, 2);
}

int Create(const std::string& dir, uint32_t count) {
  char name[] = "NAME", city[] = "CITY", notes[] = "NOTES";
  XdbField fields[] = {{name, 'C', kWidth, 0}, {city, 'C', kWidth, 0},
                       {notes, 'M', 10, 0}};
  XdbField* field_list[] = {&fields[0], &fields[1], &fields[2]};
  XdbField* by_name[] = {&fields[0]};
  XdbField* by_city[] = {&fields[1]};
  TagDef tags[] = {{"BYNAME", kWidth, 1, by_name}, {"BYCITY", kWidth, 1, by_city}};
  TagDef* tag_list[] = {&tags[0], &tags[1]};
  const std::string table = dir + "/t.dbf";
  StatusCode status =
      XDBCreateTableNIndex(table.c_str(), 3, field_list, nullptr, 2, tag_list, 1);
  if (status < 0) return Failed("create", status);
  Files files;
  status = Open(dir, &files);
  if (status < 0) return Failed("open", status);
  for (uint32_t row = 1; row <= count; ++row) {
    status = Append(&files, row, row % 10 == 0 ? "note " + Name(row) : "");
    if (status < 0) return Failed("append", status);
  }
  status = Close(&files);
  return status < 0 ? Failed("close", status) : 0;
}

int AppendRows(const std::string& dir, uint32_t first, uint32_t count,
               bool close) {
  Files files;
  StatusCode status = Open(dir, &files);
  if (status < 0) return Failed("open", status);
  for (uint32_t row = first; row < first + count; ++row) {
    status = Append(&files, row, "");
    if (status < 0) return Failed("append", status);
  }
  if (!close) std::_Exit(0);  // dies with everything unwritten
  status = Close(&files);
  return status < 0 ? Failed("close", status) : 0;
}

// A small generator of its own, the same on every target.
uint32_t Next(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 8;
}

int Work(const std::string& dir, uint32_t seed, uint32_t steps, uint32_t die_at) {
  Files files;
  StatusCode status = Open(dir, &files);
  if (status < 0) return Failed("open", status);
  // Tells the test that the work begins: its kill falls within the work,
  // however long the start took.
  if (std::FILE* ready = std::fopen((dir + "/ready").c_str(), "wb")) std::fclose(ready);
  uint32_t count = 0;
  status = XDBNRecurringRecordsToRead(files.table, &count, 0);
  if (status < 0) return Failed("count", status);
  uint32_t state = seed;
  for (uint32_t step = 0; step < steps; ++step) {
    if (step == die_at) std::_Exit(0);  // dies with everything unwritten
    const uint32_t choice = Next(&state) % 10;
    const uint32_t row = 100000 + seed % 1000 * 1000 + step;
    if (choice < 6 || count == 0) {
      status = Append(&files, row, choice == 0 ? std::string(700, 'm') : "");
      if (status < 0) return Failed("append", status);
      ++count;
    } else if (choice < 9) {
      uint32_t record = 1 + Next(&state) % count;
      std::vector<uint8_t> image = Image(Name(row), City(row), 0);
      status = XDBUpdateRecord(files.table, files.tags[Next(&state) % 2],
                               image.data(), &record, 0);
      if (status < 0) return Failed("update", status);
    } else {
      // Removes the record's key from BYNAME; BYCITY keeps its own.
      uint32_t record = 1 + Next(&state) % count;
      uint8_t area[48] = {};
      char key[kWidth + 1] = {};
      FieldBinding fields[] = {{"NAME", 11, 0, 0}, {"CITY", 11, 0, 16},
                               {"NOTES", 4, 0, 32}};
      FieldBinding* bindings[] = {&fields[0], &fields[1], &fields[2]};
      uint16_t empty[3] = {};
      uint32_t number = record;
      uint16_t found = 0;
      status = XDBReadRecordByRecnoOrKey(&files.table, 0, 0, 0, 0, 0, area,
                                         bindings, empty, &number, &found);
      if (status < 0) return Failed("read", status);
      std::memcpy(key, area, kWidth);
      status = XDBDeleteRecord(&files.table, &files.tags[0], key, &record, 0);
      if (status < 0) return Failed("delete", status);
    }
  }
  status = Close(&files);
  return status < 0 ? Failed("close", status) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: unclean_host DIR create|append|work ...\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string step = argv[2];
  StatusCode status = XDBInitXbase(0);
  if (status < 0) return Failed("start", status);
  int result = 2;
  if (step == "create") {
    result = Create(dir, static_cast<uint32_t>(std::atoi(argv[3])));
  } else if (step == "append" && argc == 6) {
    result = AppendRows(dir, static_cast<uint32_t>(std::atoi(argv[3])),
                        static_cast<uint32_t>(std::atoi(argv[4])),
                        std::string(argv[5]) == "close");
  } else if (step == "work" && (argc == 5 || argc == 6)) {
    result = Work(dir, static_cast<uint32_t>(std::atoi(argv[3])),
                  static_cast<uint32_t>(std::atoi(argv[4])),
                  argc == 6 ? static_cast<uint32_t>(std::atoi(argv[5])) : UINT32_MAX);
  }
  XDBTermXbase(0);
  return result;
}
