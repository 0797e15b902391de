// xdb create: a new empty table from NAME:TYPE[:WIDTH[:DECIMALS]] fields,
// with its memo file when a field needs one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "memo/memo.h"
#include "platform/platform.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "tools/xdb/code_page.h"
#include "tools/xdb/index_keep.h"
#include "tools/xdb/index_owner.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Tables are created as the driver creates them.
constexpr int32_t kCreateDialect = 2;
constexpr int32_t kMemoBlocks = 1;
constexpr int32_t kMemoType = 2;
// What a table created so holds: texts of 1 to 254 characters, numbers of 1
// to 20 with their decimals leaving room for a point and a digit.
constexpr int32_t kTextWidthMost = 254;
constexpr int32_t kNumberWidthMost = 20;
constexpr int32_t kDecimalsRoom = 2;

// True when no other program holds the file: it opens for reading and
// writing, exclusively, or there is no such file. (A file held that way
// cannot even be sized on Windows, so its size tells nothing.)
bool FileFree(const std::string& path) {
  FileHandle file = kInvalidFile;
  uint32_t control = 0;
  if (IsFailure(SysFileOpen(&file, EngineName(path).c_str(), 0, &control))) {
    SysStatusSet(kOk);
    return PlatformGet().FileLastFailure() == FileFailure::kNotFound;
  }
  SysHandleClose(file);
  return true;
}

// Plain ASCII ranges rather than isalpha: the answer does not depend on the locale, and a byte of
// a UTF-8 character, which may be negative as a char, is simply no letter. So "É" cannot stand in
// a field name.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A letter, then letters, digits and underscores (the length is the
// engine's to judge).
bool IsFieldName(const std::string& name) {
  // The empty test must come first, since name[0] is read right after it. "_ID" and "1ST" fail
  // here, though every character of theirs would pass the loop.
  if (name.empty() || !IsLetter(name[0])) return false;
  for (char c : name) {
    if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// Writes the code page into the new table: its language driver byte, or a
// .cpg file beside it for a code page without one (UTF-8). A .cpg file of
// an earlier table of that name goes.
bool WriteCodePage(Context& context, const std::string& path,
                   uint32_t code_page) {
  std::string cpg = SiblingPath(path, ".cpg");
  uint8_t driver = DriverByteOfCodePage(code_page);
  // UTF-8 takes this branch: its driver byte is 0 but it is not kCodePageNone. The header is left
  // alone and the .cpg file beside it carries the name, the six bytes "UTF-8\n".
  if (code_page != kCodePageNone && driver == 0) {
    std::FILE* file = OpenFile(cpg, "wb");
    std::string name = CodePageName(code_page) + "\n";
    bool ok = file != nullptr &&
              std::fwrite(name.data(), 1, name.size(), file) == name.size();
    // fclose writes out what is still buffered, so a full disk may show only here, after fwrite
    // has counted every byte as written. It runs even after a short write, to release the file.
    if (file != nullptr && std::fclose(file) != 0) ok = false;
    if (!ok) Fail(context, cpg, "cannot write the file");
    return ok;
  }
  if (FileSize(cpg) >= 0) RemoveFile(cpg);
  // With no code page chosen there is nothing to record: the header keeps the byte DbfCreate gave
  // it.
  if (driver == 0) return true;
  // "r+b" opens the table without emptying it, so that just the one byte at kHeaderLanguageDriver
  // is replaced (0x02 for 850). "wb" would wipe the header that DbfCreate has written, which is
  // also why the table must exist before this function runs.
  std::FILE* file = OpenFile(path, "r+b");
  bool ok = file != nullptr &&
            std::fseek(file, kHeaderLanguageDriver, SEEK_SET) == 0 &&
            std::fputc(driver, file) != EOF;
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok) Fail(context, path, "cannot write the code page into the header");
  return ok;
}

// The widths and decimals a table as the tool creates it holds, named
// when a field asks for more.
bool WithinLimits(Context& context, const std::string& text,
                  const FieldShape& field) {
  const char type = static_cast<char>(field.type);
  const bool number = type == 'N' || type == 'F';
  if (type != 'C' && !number) return true;
  const int32_t most = type == 'C' ? kTextWidthMost : kNumberWidthMost;
  if (field.width < 1 || field.width > most) {
    UsageError(context, "field '" + text + "': " + (number ? "an " : "a ") +
                            std::string(1, type) + " field is 1 to " +
                            std::to_string(most) + " characters wide");
    return false;
  }
  const int32_t decimals_most = field.width - kDecimalsRoom;
  if (number && field.decimals > 0 && field.decimals > decimals_most) {
    UsageError(context, "field '" + text + "': " +
                            (decimals_most < 1
                                 ? "a field " + std::to_string(field.width) +
                                       " wide has no room for decimals"
                                 : "a field " + std::to_string(field.width) +
                                       " wide has at most " + std::to_string(decimals_most) +
                                       " decimals"));
    return false;
  }
  return true;
}

bool ParseFieldShape(Context& context, const std::string& text,
                     FieldShape* field) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 4 || parts[0].empty() ||
      parts[1].size() != 1) {
    UsageError(context,
               "field '" + text + "' is not NAME:TYPE[:WIDTH[:DECIMALS]]");
    return false;
  }
  if (!IsFieldName(parts[0])) {
    UsageError(context, "field name '" + parts[0] +
                            "' is not a letter followed by letters, digits "
                            "and underscores");
    return false;
  }
  if (parts[0].size() > kFieldNameMax) {
    UsageError(context, "field name '" + parts[0] + "' is longer than " +
                            std::to_string(kFieldNameMax) + " characters");
    return false;
  }
  *field = FieldShape{};
  // The table creation judges the name: a longer one keeps its first 11
  // characters here, which it refuses.
  size_t room = sizeof field->name - 1;
  std::memcpy(field->name, parts[0].data(), std::min(parts[0].size(), room));
  char type = Upper(parts[1])[0];
  field->type = static_cast<unsigned char>(type);
  bool sized = type == 'C' || type == 'N' || type == 'F';
  int64_t numbers[2] = {0, 0};
  for (size_t i = 2; i < parts.size(); ++i) {
    if (!ParseInteger(parts[i], &numbers[i - 2]) || numbers[i - 2] < 0 ||
        numbers[i - 2] > 0xFFFF) {
      UsageError(context, "field '" + text + "': '" + parts[i] +
                              "' is not a width or decimal count");
      return false;
    }
  }
  if (sized && parts.size() < 3) {
    UsageError(context, "field '" + text + "' needs a width (" + parts[0] +
                            ":" + parts[1] + ":WIDTH)");
    return false;
  }
  field->width = static_cast<int32_t>(numbers[0]);
  field->decimals = static_cast<int32_t>(numbers[1]);
  return WithinLimits(context, text, *field);
}

int RunCreate(Context& context, const Args& args) {
  std::string path = TablePath(args.positional[0]);
  std::vector<FieldShape> fields(args.positional.size() - 1);
  std::set<std::string> names;
  bool has_memo = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!ParseFieldShape(context, args.positional[i + 1], &fields[i])) {
      return kExitUsage;
    }
    std::string name = Upper(fields[i].name);
    if (!names.insert(name).second) {
      return UsageError(context, "field " + name + " is given twice");
    }
    has_memo = has_memo || fields[i].type == 'M' || fields[i].type == 'B';
  }
  uint32_t code_page = kCodePageNone;
  if (args.Has("encoding")) {
    code_page = CodePageOfName(args.Get("encoding", ""));
    if (code_page == kCodePageNone) {
      return UsageError(context, "unknown encoding '" +
                                     args.Get("encoding", "") +
                                     "' (a code page such as 1252, 850 or "
                                     "UTF-8)");
    }
  }
  std::string memo_path = SiblingPath(path, ".dbt");
  // An index file beside the table would be opened and kept with the new
  // table: its tags belong to the old one.
  std::string index_path = TableIndexPath(path);
  if (!args.Has("force")) {
    for (const std::string& file : {path, memo_path, index_path}) {
      if (FileSize(file) >= 0 && (file != memo_path || has_memo)) {
        return Fail(context, file, "the file exists (--force replaces it)");
      }
    }
  }
  // A file that another program holds open must not lose its neighbours:
  // every file to replace is tried first, before any is removed.
  for (const std::string& file : {path, memo_path, index_path}) {
    if (!FileFree(file)) {
      return Fail(context, file,
                  "the file is in use by another program (or cannot be written); "
                  "nothing was replaced");
    }
  }
  if (FileSize(index_path) >= 0 && !RemoveFile(index_path)) {
    return Fail(context, index_path, "cannot remove the old index file");
  }
  std::u16string name = EngineName(path);
  StatusCode status =
      DbfCreate(name.c_str(), static_cast<int32_t>(fields.size()), fields.data(),
                kCreateDialect);
  if (Report(context, path, status)) return kExitFailure;
  if (has_memo) {
    status = DbtCreate(EngineName(memo_path).c_str(), kMemoBlocks, kMemoType);
    if (Report(context, memo_path, status)) return kExitFailure;
  } else if (args.Has("force") && FileSize(memo_path) >= 0 &&
             !RemoveFile(memo_path)) {
    // The old table's memos belong to no field of the new one.
    return Fail(context, memo_path, "cannot remove the old memo file");
  }
  if (!WriteCodePage(context, path, code_page)) return kExitFailure;
  // Said now rather than at the first xdb index create.
  const std::string long_name = IndexNameProblem(path);
  if (!long_name.empty()) {
    context.err.Write("xdb: warning: " + path + ": " + long_name +
                      ": the table can have no index file (xdb index create refuses it)\n");
  }
  return kExitOk;
}

}  // namespace

const Command& CreateCommand() {
  static const Command command = {
      "create",
      "make a new empty table",
      "Usage: xdb create [--force] TABLE FIELD...\n"
      "Make a new empty table. Each FIELD is NAME:TYPE[:WIDTH[:DECIMALS]]:\n"
      "  C:WIDTH           text, 1 to 254 characters\n"
      "  N:WIDTH[:DEC]     number, 1 to 20 characters with DEC decimals\n"
      "  F:WIDTH[:DEC]     floating number, as N\n"
      "  D                 date\n"
      "  L                 logical\n"
      "  M                 memo text (kept in TABLE.dbt)\n"
      "  B                 binary memo (kept in TABLE.dbt)\n"
      "Names have 1 to 10 characters, a letter followed by letters, digits\n"
      "and underscores, and are stored in upper case. With a\n"
      "memo field the memo file is made too. TABLE gets the extension .dbf\n"
      "when it has none. Its index file takes its name, of at most 8\n"
      "characters: create warns of a longer one.\n\n"
      "Options:\n"
      "  --force   replace an existing table (and memo file; an old memo\n"
      "            file goes when the new table has no memo field, and an\n"
      "            old index file goes with its tags)\n"
      "  --encoding NAME   the code page of the table's texts (437, 850,\n"
      "            852, 865, 866, 1250, 1251, 1252: in the header; UTF-8,\n"
      "            ISO-8859-1: in a .cpg file beside the table). Without it\n"
      "            the table records none and its texts are ISO-8859-1\n\n"
      "Example: xdb create people NAME:C:20 AMOUNT:N:10:2 HIRED:D ACTIVE:L\n",
      {{"force", false}, {"encoding", true}},
      2,
      -1,
      RunCreate,
  };
  return command;
}

}  // namespace xdb::tool
