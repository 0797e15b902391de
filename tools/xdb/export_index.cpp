// The indexes of an export: reading the tags of the table's index file and
// turning those whose expression names plain columns into SQL indexes.
#include "tools/xdb/export_index.h"

namespace xdb::tool {
namespace {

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
  // The index file is read once the index family can describe its tags.
  (void)context;
  (void)table;
  (void)sql_table;
  (void)db;
  return true;
}

}  // namespace xdb::tool
