// A tag's description for callers: name, key type and length, options and
// key expression: the engine module MTINFO.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MTINFO";

// The key type, key length and options of tag into info.
void KeyFormOf(const IndexTag& tag, TagInfo* info) {
  info->key_type = tag.key_type == kKeyNumericN ? kKeyNumeric : tag.key_type;
  info->key_length = tag.key_length;
  info->options = tag.options & (kMdxUnique | kMdxDescending);
  info->descending = (tag.options & kMdxDescending) ? 1 : 0;
}

}  // namespace

char MdxKeyTypeLetter(int32_t key_type) {
  switch (key_type) {
    case kKeyCharacter: return 'C';
    case kKeyNumeric:
    case kKeyNumericN: return 'N';
    case kKeyDate: return 'D';
    case kKeyLogical: return 'L';
    default: return 0;
  }
}

StatusCode MdxTagKeyForm(int32_t tag_handle, TagInfo* info) {
  if (info == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  StatusCode status = MdxSelectTag(tag_handle);
  if (IsFailure(status)) return status;
  KeyFormOf(*MdxState().tag, info);
  return SysStatusSet(kOk);
}

StatusCode MdxTagInfo(int32_t tag_handle, TagInfo* info) {
  if (info == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  StatusCode status = MdxSelectTag(tag_handle);
  if (IsFailure(status)) return status;
  const IndexTag& tag = *MdxState().tag;
  std::memset(info, 0, sizeof(*info));
  std::memcpy(info->name, tag.name, sizeof(tag.name));
  KeyFormOf(tag, info);
  const size_t length = std::strlen(tag.expression);
  info->expression_length = static_cast<int32_t>(length);
  // A long expression is cut to the field, without its terminator.
  std::memcpy(info->expression, tag.expression,
              length < sizeof(info->expression) ? length + 1
                                                : sizeof(info->expression));
  return SysStatusSet(kOk);
}

}  // namespace xdb
