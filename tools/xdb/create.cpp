// xdb create: a new empty table from NAME:TYPE[:WIDTH[:DECIMALS]] fields,
// with its memo file when a field needs one.
#include <algorithm>
#include <cstring>
#include <set>

#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Tables are created as the driver creates them.
constexpr int32_t kCreateDialect = 2;
constexpr int32_t kMemoBlocks = 1;
constexpr int32_t kMemoType = 2;

bool ParseFieldSpec(Context& context, const std::string& text,
                    FieldSpec* field) {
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
  *field = FieldSpec{};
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
  return true;
}

int RunCreate(Context& context, const Args& args) {
  std::string path = TablePath(args.positional[0]);
  std::vector<FieldSpec> fields(args.positional.size() - 1);
  std::set<std::string> names;
  bool has_memo = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!ParseFieldSpec(context, args.positional[i + 1], &fields[i])) {
      return kExitUsage;
    }
    std::string name = Upper(fields[i].name);
    if (!names.insert(name).second) {
      return UsageError(context, "field " + name + " is given twice");
    }
    has_memo = has_memo || fields[i].type == 'M' || fields[i].type == 'B';
  }
  std::string memo_path = SiblingPath(path, ".dbt");
  if (!args.Has("force")) {
    for (const std::string& file : {path, memo_path}) {
      if (FileSize(file) >= 0 && (file == path || has_memo)) {
        return Fail(context, file, "the file exists (--force replaces it)");
      }
    }
  }
  std::u16string name = EngineName(path);
  StatusCode status =
      DbfCreate(name.c_str(), static_cast<int32_t>(fields.size()), fields.data(),
                kCreateDialect);
  if (Report(context, path, status)) return kExitFailure;
  if (has_memo) {
    status = DbtCreate(EngineName(memo_path).c_str(), kMemoBlocks, kMemoType);
    if (Report(context, memo_path, status)) return kExitFailure;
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
      "Names have 1 to 10 characters and are stored in upper case. With a\n"
      "memo field the memo file is made too. TABLE gets the extension .dbf\n"
      "when it has none.\n\n"
      "Options:\n"
      "  --force   replace an existing table (and memo file)\n\n"
      "Example: xdb create people NAME:C:20 AMOUNT:N:10:2 HIRED:D ACTIVE:L\n",
      {{"force", false}},
      2,
      -1,
      RunCreate,
  };
  return command;
}

}  // namespace xdb::tool
