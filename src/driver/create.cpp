// XDBCreateTableNIndex: a new empty table with its memo file, its index file
// and one empty tag per key the host describes.
//
// Everything that can be refused (fields, tags, names, and an engine without
// a free handle for the index file: before start-up, after shutdown, or with
// every handle in use) is checked before the first file is touched. The
// files are then written in an order that never leaves a table that opens
// without its index: the table file is emptied first (an empty file does not
// open), then the memo file, the index file with its tags, and the table
// last. A creation that fails part-way leaves the table file empty, so that
// none of the files it began is taken for a table; the next creation
// replaces them all.
#include <cstring>

#include "driver/host_file_names.h"
#include "driver/host_name.h"
#include "driver/key_expression.h"
#include "index/index.h"
#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb {
namespace {

constexpr int32_t kDialect = 2;
constexpr int32_t kMemoBlocks = 1;
constexpr int32_t kMemoType = 2;
constexpr int32_t kIndexBlocksPerPage = 1;
constexpr int32_t kIndexOpenMode = 0;
// The index file header keeps at most this much of the file's name.
constexpr size_t kIndexBaseNameMax = 8;
constexpr int32_t kTagsMost = kMdxTagSlots - 1;
constexpr size_t kTagNameMax = kMdxTagNameSize - 1;
// A field list longer than this is refused by the checks in any case; the
// bound keeps the list's size within reach before they run.
constexpr int32_t kFieldsBound = 0xFFFF;

constexpr char kTableExtension[] = ".dbf";
constexpr char kMemoExtension[] = ".dbt";
constexpr char kIndexExtension[] = ".mdx";

// A tag as it will be created.
struct TagPlan {
  int32_t key_type;
  char* expression;
};

// What a creation has worked out before it writes anything.
struct CreationPlan {
  ~CreationPlan() {
    SysFree(shapes);
    for (int32_t i = 0; i < tag_count; ++i) SysFree(tags[i].expression);
    SysFree(tags);
    SysFree(table_file);
    SysFree(memo_file);
    SysFree(index_file);
  }
  FieldShape* shapes = nullptr;
  int32_t field_count = 0;
  TagPlan* tags = nullptr;
  int32_t tag_count = 0;
  char* table_file = nullptr;
  char* memo_file = nullptr;
  char* index_file = nullptr;
};

// The host's field list as the table's creation takes it, checked.
StatusCode PlanFields(int32_t count, XdbField** fields, CreationPlan* plan) {
  if (fields == nullptr) return SysStatusSet(kParameterNull);
  if (count < 1 || count > kFieldsBound) {
    return SysStatusSet(kInvalidFieldCount);
  }
  StatusCode status = SysAllocOf(&plan->shapes, static_cast<uint32_t>(count));
  if (status < 0) return status;
  plan->field_count = count;
  for (int32_t i = 0; i < count; ++i) {
    const XdbField* field = fields[i];
    if (field == nullptr || field->name == nullptr) {
      return SysStatusSet(kParameterNull);
    }
    FieldShape& shape = plan->shapes[i];
    size_t length = strnlen(field->name, kFieldNameMax + 1);
    if (length == 0 || length > kFieldNameMax) {
      return SysStatusSet(kFieldNameInvalid);
    }
    std::memcpy(shape.name, field->name, length);
    // The host's "T" is a whole number of width 20, an N field.
    shape.type = field->type == 'T' || field->type == 't'
                     ? 'n'
                     : static_cast<int32_t>(field->type);
    shape.width = static_cast<int32_t>(field->width);
    shape.decimals = static_cast<int32_t>(field->decimals);
  }
  return DbfCreateCheck(count, plan->shapes, kDialect);
}

StatusCode PlanTags(int32_t count, TagDef** tags, CreationPlan* plan) {
  if (count < 0) return SysStatusSet(kInvalidTagCount);
  if (count > kTagsMost) return SysStatusSet(kNoHandlesAvailable);
  if (count == 0) return SysStatusSet(kOk);
  if (tags == nullptr) return SysStatusSet(kParameterNull);
  StatusCode status = SysAllocOf(&plan->tags, static_cast<uint32_t>(count));
  if (status < 0) return status;
  plan->tag_count = count;
  for (int32_t i = 0; i < count; ++i) {
    const TagDef* tag = tags[i];
    if (tag == nullptr || tag->tagName == nullptr) {
      return SysStatusSet(kParameterNull);
    }
    size_t length = strnlen(tag->tagName, kTagNameMax + 1);
    if (length == 0 || length > kTagNameMax) {
      return SysStatusSet(kInvalidTagName);
    }
    TagPlan& planned = plan->tags[i];
    status = KeyExpressionCompose(*tag, plan->shapes, plan->field_count,
                                  &planned.key_type, &planned.expression);
    if (status < 0) return status;
    if (planned.key_type == 'C' &&
        (tag->keyLength < 1 || tag->keyLength > kMdxKeyMax)) {
      return SysStatusSet(kInvalidKeyLength);
    }
  }
  return SysStatusSet(kOk);
}

// The names of the three files: the table's base name (cut at a "." of its
// last path component) with each extension; the index name, when given, cut
// the same way in a copy.
StatusCode PlanNames(const char* table_name, const char* index_name,
                     CreationPlan* plan) {
  if (table_name == nullptr) return SysStatusSet(kParameterNull);
  size_t base = BaseNameLength(table_name);
  if (base == 0) return SysStatusSet(kInvalidFilename);
  StatusCode status =
      NameWithExtension(table_name, base, kTableExtension, &plan->table_file);
  if (status >= 0) {
    status =
        NameWithExtension(table_name, base, kMemoExtension, &plan->memo_file);
  }
  if (status >= 0) {
    const char* index_base = index_name != nullptr ? index_name : table_name;
    status = NameWithExtension(index_base, BaseNameLength(index_base),
                               kIndexExtension, &plan->index_file);
  }
  if (status < 0) return status;
  size_t stem =
      LastComponentStemLength(plan->index_file, std::strlen(plan->index_file));
  if (stem == 0 || stem > kIndexBaseNameMax) {
    return SysStatusSet(kInvalidFilename);
  }
  return SysStatusSet(kOk);
}

// Empties (or makes) a file, so that what it held no longer opens.
StatusCode EmptyFile(const char16_t* name) {
  FileHandle file = kInvalidFile;
  StatusCode status = SysFileCreate(&file, name);
  if (status < 0) return status;
  return SysHandleClose(file);
}

// Closes the new index file. A close whose writing failed leaves the file
// open; it is tried once more so that no handle stays held, and the first
// failure is what the creation reports.
StatusCode CloseIndex(int32_t index) {
  StatusCode status = MdxClose(index);
  if (status < 0) {
    MdxClose(index);
    SysStatusSet(status);
  }
  return status;
}

// The index file with its empty tags, closed again.
StatusCode CreateIndex(const char16_t* name, const CreationPlan& plan,
                       TagDef** tags) {
  StatusCode status =
      MdxCreate(name, kIndexBlocksPerPage, kMdxCreateProduction);
  if (status < 0) return status;
  int32_t index = -1;
  status = MdxOpen(&index, name, kIndexOpenMode);
  if (status < 0) return status;
  for (int32_t i = 0; i < plan.tag_count && status >= 0; ++i) {
    status = MdxTagCreate(index, tags[i]->tagName, plan.tags[i].key_type,
                          plan.tags[i].expression, tags[i]->keyLength);
  }
  StatusCode closed = CloseIndex(index);
  if (status < 0) return SysStatusSet(status);
  return closed;
}

StatusCode Create(const char* table_name, int32_t field_count,
                  XdbField** fields, const char* index_name, int32_t tag_count,
                  TagDef** tags, int16_t memo_flag) {
  // The index file is opened once the table file has been emptied: without
  // a handle for it, an existing table would be lost to a failed creation.
  if (!SysSlotAvailable()) return SysStatusSet(kNoHandlesAvailable);
  CreationPlan plan;
  StatusCode status = PlanNames(table_name, index_name, &plan);
  if (status >= 0) status = PlanFields(field_count, fields, &plan);
  if (status >= 0) status = PlanTags(tag_count, tags, &plan);
  if (status < 0) return status;

  EngineName table_file;
  EngineName memo_file;
  EngineName index_file;
  status = table_file.Convert(plan.table_file);
  if (status >= 0 && memo_flag != 0) status = memo_file.Convert(plan.memo_file);
  if (status >= 0) status = index_file.Convert(plan.index_file);
  if (status < 0) return status;

  status = EmptyFile(table_file.get());
  if (status < 0) return status;
  if (memo_flag != 0) {
    status = DbtCreate(memo_file.get(), kMemoBlocks, kMemoType);
    if (status < 0) return status;
  }
  status = CreateIndex(index_file.get(), plan, tags);
  if (status < 0) return status;
  // A table whose index file holds tags says so in its header, so that
  // other programs keep those tags up to date too.
  status = DbfCreate(table_file.get(), plan.field_count, plan.shapes, kDialect,
                     plan.tag_count > 0);
  if (status < 0) {
    // What the table's own creation left must not open either.
    EmptyFile(table_file.get());
    return SysStatusSet(status);
  }
  return status;
}

}  // namespace
}  // namespace xdb

extern "C" XDB_API StatusCode XDB_CALL XDBCreateTableNIndex(
    const char* tableName, int32_t fieldCount, XdbField** fields,
    const char* indexName, int32_t tagCount, TagDef** tags, int16_t memoFlag) {
  return xdb::Create(tableName, fieldCount, fields, indexName, tagCount, tags,
                     memoFlag);
}
