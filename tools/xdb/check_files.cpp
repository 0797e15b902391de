// The table file's part of xdb check, read as bytes as they stand, and the
// memo blocks its records name, handed to the memo file's check.
#include "tools/xdb/check_files.h"

#include <cstdio>
#include <fstream>

#include "runtime/bytes.h"
#include "table/table_format.h"

namespace xdb::tool {
namespace {

// Reads a table file's raw bytes for faults in its length, deletion flags and end mark, then
// gathers the memo blocks its records name and passes them to the memo file's check. Both steps
// append findings to one vector, the table's first. The table's bytes come through a stream of
// their own, while the memo references come through record reads of the open table. At the end the
// findings go to the report, as notes or as problems.
void TableFinding(std::vector<FileFinding>* findings, const std::string& path,
                  uint32_t record, const std::string& text, bool note = false) {
  findings->push_back({"table", path, record, 0, text, note});
}

// The record count against the file's length, every deletion flag and the
// end mark after the last record.
void CheckTableFile(const std::string& path, std::vector<FileFinding>* findings) {
  std::ifstream file(SystemPath(path), std::ios::binary);
  uint8_t header[kHeaderSize] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  if (!file) {
    TableFinding(findings, path, 0, "the file is too short for a table header");
    return;
  }
  file.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  const uint32_t count = LoadU32(header + kHeaderRecordCount);
  const uint64_t header_length = LoadU16(header + kHeaderLength);
  const uint64_t length = LoadU16(header + kHeaderRecordLength);
  // A zero record length would divide by zero below, and a header length past the end of the file
  // would wrap the unsigned subtraction.
  if (length == 0 || header_length > size) {
    TableFinding(findings, path, 0, "the header's lengths do not fit the file");
    return;
  }
  // The division drops a partial last record: 500 bytes with a 97-byte header and 100-byte records
  // hold 403 / 100 = 4. If the header counts 5, that is a problem and only 4 records are read.
  const uint64_t whole = (size - header_length) / length;
  const uint64_t checked = whole < count ? whole : count;
  if (whole < count) {
    TableFinding(findings, path, 0,
                 "the header counts " + std::to_string(count) + " records; the file holds " +
                     std::to_string(whole));
  }
  std::vector<char> record(static_cast<size_t>(length));
  file.clear();
  file.seekg(static_cast<std::streamoff>(header_length));
  for (uint64_t r = 1; r <= checked; ++r) {
    if (!file.read(record.data(), static_cast<std::streamsize>(length))) break;
    const uint8_t flag = static_cast<uint8_t>(record[0]);
    if (flag != kFlagLive && flag != kFlagDeleted) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", flag);
      TableFinding(findings, path, static_cast<uint32_t>(r),
                   std::string("its deletion flag is ") + hex + ", neither ' ' nor '*'");
    }
  }
  // With records missing, the computed end would lie past the end of the file, so there is no end
  // mark to look for.
  if (whole < count) return;
  const uint64_t end = header_length + length * count;
  if (size == end) {
    // A table without records may end right after its header (a zap cuts
    // it there).
    if (count > 0) TableFinding(findings, path, 0, "no end mark follows the last record", true);
    return;
  }
  // size is greater than end here, so there is a byte to read at end.
  char mark = 0;
  file.clear();
  file.seekg(static_cast<std::streamoff>(end));
  file.get(mark);
  if (static_cast<uint8_t>(mark) != kEndOfFile) {
    TableFinding(findings, path, 0,
                 "the byte after the last record is not the end mark 0x1A");
  } else if (size > end + 1) {
    TableFinding(findings, path, 0,
                 std::to_string(size - end - 1) +
                     " bytes follow the end mark (records past the header's count, "
                     "as a program that did not close the table leaves them)",
                 true);
  }
}

void CheckTableAndMemoFiles(Table& table, std::vector<FileFinding>* findings) {
  CheckTableFile(table.path(), findings);
  std::vector<size_t> memo_fields;
  for (size_t f = 0; f < table.fields().size(); ++f) {
    if (table.fields()[f].IsMemo()) memo_fields.push_back(f);
  }
  if (memo_fields.empty()) return;
  // A missing memo file is told with the files the table names.
  if (FileSize(table.memo_path()) < 0) return;
  std::vector<MemoReference> references;
  const uint32_t records = table.RecordCount();
  for (uint32_t r = 1; r <= records; ++r) {
    bool deleted = false;
    // The deleted flag is not consulted, so memos of deleted records are checked too; a record
    // that cannot be read is skipped.
    if (!table.Read(r, &deleted)) continue;
    for (size_t f : memo_fields) {
      int64_t block = 0;
      // Block 0 means that the field names no memo.
      if (!table.MemoBlock(f, &block) || block == 0) continue;
      references.push_back({r, table.fields()[f].info.name, static_cast<uint32_t>(block)});
    }
  }
  CheckMemoFile(table.memo_path(), table.memo_type() == kMemoHeaded, references, findings);
}

}  // namespace

// Only the text and path of a note reach the report; a problem also keeps its kind, record and
// block.
void CheckTableAndMemo(Table& table, CheckReport* report) {
  std::vector<FileFinding> findings;
  CheckTableAndMemoFiles(table, &findings);
  for (const FileFinding& f : findings) {
    if (f.note) {
      report->Note(f.text, f.path);
    } else {
      report->FileProblem(f.kind, f.path, f.record, f.block, f.text);
    }
  }
}

}  // namespace xdb::tool
