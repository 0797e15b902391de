// The table name an index file's header records, compared with the table
// that opens it.
#include "tools/xdb/index_owner.h"

#include <cstdio>

#include "index/index_format.h"

namespace xdb::tool {
namespace {

// Compares the table name in an index file's header with the name of the table beside it, and
// decides what a command may do when they differ. IndexOwnerProblem reads the recorded name,
// brings the table's base name into the same byte form and returns a message, or an empty string
// when there is no conflict. AcceptIndexOwner turns that message into a warning or a refusal
// according to the use.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameCharacter(char a, char b) {
  // The casts matter where char is signed: 0xD6 would be negative there and fail the test for a
  // byte beyond ASCII.
  if (static_cast<unsigned char>(a) >= 0x80 || static_cast<unsigned char>(b) >= 0x80) {
    return true;
  }
  return AsciiUpper(a) == AsciiUpper(b);
}

// The base name as the engine writes it into a new index file: UTF-16
// units below 0x100 as bytes, others as '_'.
std::string AsRecorded(const std::string& base) {
  std::string bytes;
  for (char16_t unit : EngineName(base)) {
    // Each unit gives exactly one byte, so the lengths compared in NamesAnotherTable count UTF-16
    // units and not the bytes of the path's own encoding.
    bytes += unit < 0x100 ? static_cast<char>(unit) : '_';
  }
  return bytes.empty() ? base : bytes;
}

}  // namespace

std::string IndexRecordedName(const std::string& index_path) {
  std::FILE* file = OpenFile(index_path, "rb");
  if (file == nullptr) return "";
  char name[kMdxHeaderBaseNameSize] = {};
  const bool read = std::fseek(file, kMdxHeaderBaseName, SEEK_SET) == 0 &&
                    std::fread(name, 1, sizeof name, file) == sizeof name;
  std::fclose(file);
  // A file too short to hold the whole field counts as recording no name, and so raises no
  // conflict.
  if (!read) return "";
  // A name may fill the field without a zero byte, so the scan is bounded by the field's size as
  // well.
  size_t length = 0;
  while (length < sizeof name && name[length] != '\0') ++length;
  return TrimRight(std::string(name, length));
}

std::string TableBaseName(const std::string& table_path) {
  // The directory goes first, so that a dot in it is not taken for the extension's:
  // "/a/b.c/people" gives "people". Only the last dot of the file name counts, so "a.b.dbf" gives
  // "a.b".
  const size_t slash = table_path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? table_path : table_path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool NamesAnotherTable(const std::string& recorded, const std::string& base) {
  if (recorded.empty()) return false;
  // CUSTOMER fills all 8 places and may stand for "customers", while CUST against "customers" has
  // room left and so names another table.
  const bool cut = recorded.size() == kMdxBaseNameMax && base.size() > recorded.size();
  if (recorded.size() != base.size() && !cut) return true;
  // base[i] stays in range: past the length test base is as long as the recorded name or longer.
  for (size_t i = 0; i < recorded.size(); ++i) {
    if (!SameCharacter(recorded[i], base[i])) return true;
  }
  return false;
}

std::string IndexOwnerProblem(const std::string& index_path,
                              const std::string& table_path) {
  const std::string recorded = IndexRecordedName(index_path);
  const std::string base = TableBaseName(table_path);
  if (!NamesAnotherTable(recorded, AsRecorded(base))) return "";
  return "its header names the table " + ToUtf8(recorded) + ", not " + Upper(base);
}

std::string IndexNameProblem(const std::string& path) {
  const std::string base = TableBaseName(path);
  // Counts the engine's UTF-16 units, not bytes, which is what the header field is filled from.
  if (EngineName(base).size() <= kMdxBaseNameMax) return "";
  return "the index file name " + Upper(base) + " is longer than " +
         std::to_string(kMdxBaseNameMax) + " characters";
}

bool IndexNameFits(Context& context, const std::string& index_path) {
  const std::string problem = IndexNameProblem(index_path);
  if (problem.empty()) return true;
  Fail(context, index_path, problem);
  return false;
}

std::string IndexOwnerWarning(const std::string& index_path, const std::string& table_path) {
  const std::string problem = IndexOwnerProblem(index_path, table_path);
  if (problem.empty()) return "";
  return "xdb: warning: " + index_path + ": " + problem +
         ": it may be another table's index, whose tags name other records\n";
}

bool AcceptIndexOwner(Context& context, const std::string& index_path,
                      const std::string& table_path, IndexUse use) {
  const std::string problem = IndexOwnerProblem(index_path, table_path);
  if (problem.empty()) return true;
  const std::string what = index_path + ": " + problem + ": it may be another table's index";
  // Reading and forced writing warn and go on; a plain write leaves the switch for the refusal
  // below it.
  switch (use) {
    case IndexUse::kRead:
      context.err.Write(IndexOwnerWarning(index_path, table_path));
      return true;
    case IndexUse::kForcedWrite:
      context.err.Write("xdb: warning: " + what + "; kept up to date all the same (--force)\n");
      return true;
    case IndexUse::kWrite:
      break;
  }
  Fail(context, index_path,
       problem + ": it may be another table's index; without --force nothing is written "
                 "(`xdb reindex --force` makes it anew for this table)");
  return false;
}

}  // namespace xdb::tool
