// The indexes of an export: reading the tags of the table's index file and
// turning those whose expression names plain columns into SQL indexes.
#include "tools/xdb/export_index.h"

#include "index/index.h"
#include "runtime/sys.h"
#include "tools/xdb/index_owner.h"

namespace xdb::tool {
namespace {

// The index file is only read, and may be open elsewhere meanwhile.
constexpr int32_t kIndexOpenMode =
    kMdxKindMultiple | kMdxOpenReadOnly | kMdxOpenShared;
// The tag table's positions run from 1; an index file holds at most 47.
constexpr int32_t kMaxTagPosition = 47;

struct TagSummary {
  std::string name;
  std::string expression;
  bool descending;
  bool expression_cut;  // longer than a description holds
};

std::string StatusLine(StatusCode status) {
  return StatusText(status) + " (" + std::to_string(status) + ")";
}

// The tags of the index file at path, in tag table order. False (warned
// about) when the file cannot be read.
bool ReadTags(Context& context, const std::string& path,
              std::vector<TagSummary>* tags) {
  int32_t index = -1;
  StatusCode status = MdxOpen(&index, EngineName(path).c_str(), kIndexOpenMode);
  if (IsFailure(status)) {
    context.err.Write("xdb: warning: " + path + ": " + StatusLine(status) +
                      "; no indexes made\n");
    SysStatusSet(kOk);
    return false;
  }
  Report(context, path, status);  // a file of unexpected length is told
  bool ok = true;
  for (int32_t position = 1; position <= kMaxTagPosition; ++position) {
    int32_t tag = -1;
    status = MdxTagOpenByNumber(&tag, index, position);
    if (status == kInvalidTagName) break;  // past the last tag
    TagInfo info = {};
    if (!IsFailure(status)) {
      status = MdxTagInfo(tag, &info);
      MdxTagClose(tag);
    }
    if (IsFailure(status)) {
      context.err.Write("xdb: warning: " + path + ": tag " +
                        std::to_string(position) + ": " + StatusLine(status) +
                        "; no indexes made\n");
      ok = false;
      break;
    }
    info.name[sizeof info.name - 1] = '\0';
    size_t length = 0;
    while (length < sizeof info.expression && info.expression[length] != 0) {
      ++length;
    }
    tags->push_back({info.name, std::string(info.expression, length),
                     info.descending != 0,
                     info.expression_length >
                         static_cast<int32_t>(sizeof info.expression)});
  }
  MdxClose(index);
  SysStatusSet(kOk);
  return ok;
}

// An index is named as its tag, unless that name is the table's or one
// that SQLite keeps for itself.
std::string IndexName(const std::string& tag, const std::string& table) {
  std::string upper = Upper(tag);
  if (upper == Upper(table) || upper.rfind("SQLITE_", 0) == 0) {
    return table + "_" + tag;
  }
  return tag;
}

bool IsNameCharacter(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsNameCharacter(text[i], i == 0)) return false;
  }
  return true;
}

}  // namespace

bool IndexColumns(const std::string& expression,
                  const std::vector<Field>& fields,
                  std::vector<std::string>* columns) {
  columns->clear();
  std::vector<const Field*> named;
  size_t start = 0;
  while (true) {
    size_t plus = expression.find('+', start);
    std::string part = Trim(expression.substr(start, plus - start));
    if (!IsName(part)) return false;
    const Field* found = nullptr;
    for (const Field& field : fields) {
      if (Upper(field.info.name) == Upper(part)) found = &field;
    }
    if (found == nullptr || found->IsMemo()) return false;
    named.push_back(found);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (named.size() > 1) {
    for (const Field* field : named) {
      if (field->type() != 'C') return false;
    }
  }
  for (const Field* field : named) columns->push_back(field->info.name);
  return true;
}

bool ExportIndexes(Context& context, Table& table, const std::string& sql_table,
                   SqliteWriter& db) {
  std::string path = SiblingPath(table.path(), ".mdx");
  if (FileSize(path) < 0) return true;  // no index file: no indexes
  AcceptIndexOwner(context, path, table.path(), IndexUse::kRead);
  std::vector<TagSummary> tags;
  if (!ReadTags(context, path, &tags)) return true;
  for (const TagSummary& tag : tags) {
    std::vector<std::string> columns;
    if (tag.expression_cut || !IndexColumns(tag.expression, table.fields(),
                                            &columns)) {
      context.err.Write("xdb: " + path + ": tag " + tag.name +
                        " skipped: its expression " + tag.expression +
                        (tag.expression_cut ? "..." : "") +
                        " is not a field or a sum of character fields\n");
      continue;
    }
    std::string list;
    for (const std::string& column : columns) {
      if (!list.empty()) list += ", ";
      list += SqliteWriter::Quote(column) + (tag.descending ? " DESC" : "");
    }
    if (!db.Execute("CREATE INDEX " +
                    SqliteWriter::Quote(IndexName(tag.name, sql_table)) +
                    " ON " + SqliteWriter::Quote(sql_table) + " (" + list +
                    ")")) {
      Fail(context, path + ": tag " + tag.name, db.error());
      return false;
    }
  }
  return true;
}

}  // namespace xdb::tool
