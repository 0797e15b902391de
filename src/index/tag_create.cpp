// Tag creation: the tag header built from the key type and expression, the
// header and an empty root page taken from the free list or the end of the
// file, and the new entry put into the name-ordered tag table: the engine
// module MTNEW.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "index/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr const char* kModule = kMdxTagNewModule;

// Key type flags that tag creation clears and ignores.
constexpr int32_t kKeyTypeIgnored = 0x20 | 0x200;

struct KeyLayout {
  int32_t key_length;
  uint16_t type_code;
  int32_t item_length;
};

// The layout of a key type (flags cleared); false for a type that no tag
// can be created with.
bool LayoutOf(int32_t type, int32_t key_length, KeyLayout* layout,
              StatusCode* refusal) {
  *refusal = kInvalidKeyType;
  switch (type) {
    case 'C':
      if (key_length < kMdxKeyLengthMin || key_length > kMdxKeyLengthMax) {
        *refusal = kInvalidKeyLength;
        return false;
      }
      *layout = {key_length, 0, (key_length + 3) / 4 * 4 + 4};
      return true;
    case 'D':
    case kKeyBinaryDouble:
      *layout = {8, 1, 12};
      return true;
    case 'N':
    case 'F':
      *layout = {12, 0, 16};
      return true;
    case kKeyBinaryFloat:
    case kKeyBinaryU32:
    case kKeyBinaryI32:
      *layout = {4, static_cast<uint16_t>(type), 8};
      return true;
    case kKeyBinaryU16:
    case kKeyBinaryI16:
      *layout = {2, static_cast<uint16_t>(type), 6};
      return true;
    default:
      return false;
  }
}

// Writes count zero bytes at offset.
StatusCode WriteZerosAt(uint32_t offset, uint32_t count) {
  static const uint8_t kZeros[kMdxBlockSize] = {};
  while (count > 0) {
    const uint32_t piece = count < kMdxBlockSize ? count : kMdxBlockSize;
    StatusCode status = MdxFileWriteAt(offset, kZeros, piece);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    offset += piece;
    count -= piece;
  }
  return kOk;
}


// The key format bit that tag creation adds: set unless the expression
// holds one of the functions whose keys depend on more than the fields.
uint8_t CreatedFlag(const char* expression) {
  static const char* const kFunctions[] = {"RIGHT(", "LEFT(", "DTOC("};
  for (const char* function : kFunctions) {
    if (std::strstr(expression, function) != nullptr) return 0;
  }
  return kMdxKeyFormatCreated;
}

StatusCode CreateLocked(const char* name, uint8_t* header, int32_t key_type) {
  IndexFile* file = MdxState().file;
  StatusCode status = MdxCacheWriteBackAll(kModule);
  if (IsFailure(status)) return status;
  uint8_t table[kMdxTagTableSize];
  status = MdxTagTableRead(kModule, table);
  if (IsFailure(status)) return status;
  int32_t count = file->tags_in_use;
  const int32_t existing = MdxTagTableFind(table, count, name);
  if (existing == 0 && count >= kMdxMaxTags) {
    return SysFail(kModule, __LINE__, kNoHandlesAvailable);
  }
  if (existing != 0) {
    if (MdxTagNameOpen(name)) return SysFail(kModule, __LINE__, kTagInUse);
    status = MdxTagEraseLocked(name);
    // A damaged old tree may keep some of its pages; the tag itself is gone
    // from the table all the same.
    if (IsFailure(status) && status != kFileCorrupted) {
      return SysFail(kModule, __LINE__, status);
    }
    status = MdxTagTableRead(kModule, table);
    if (IsFailure(status)) return status;
    count = file->tags_in_use;
    if (MdxTagTableFind(table, count, name) != 0) {
      return SysFail(kModule, __LINE__, kFileCorrupted);
    }
  }

  const uint8_t flag = CreatedFlag(reinterpret_cast<const char*>(header) +
                                   kMdxTagExpression);
  header[kMdxTagKeyFormat] |= flag;
  uint32_t header_page = 0;
  uint32_t root_page = 0;
  status = MdxFileAllocate(kModule, &header_page);
  if (!IsFailure(status)) status = MdxFileAllocate(kModule, &root_page);
  if (IsFailure(status)) return status;
  StoreU32(header + kMdxTagRoot, root_page);
  const uint32_t page_size = static_cast<uint32_t>(file->page_size);
  status = MdxTagPagesWrite(header, header_page, root_page, page_size);
  if (IsFailure(status)) return status;
  // The counters take the pages off the free list before the table names
  // them, so that no page is ever both free and a tag's.
  status = MdxCountersWrite();
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  uint8_t* entry = table + (count + 1) * kMdxTagEntryLength;
  std::memset(entry, 0, kMdxTagEntryLength);
  StoreU32(entry + kMdxEntryHeaderPage, header_page);
  char upper[kMdxTagNameSize] = {};
  std::memcpy(upper, name, std::strlen(name));
  PlatformGet().AnsiUpper(upper);
  std::memcpy(entry + kMdxEntryName, upper, kMdxTagNameSize);
  entry[kMdxEntryKeyFormat] = flag;
  entry[kMdxEntryKeyType] = static_cast<uint8_t>(key_type);
  MdxTagTableOrder(table, count + 1);
  status = MdxTagTableWrite(kModule, table);
  if (IsFailure(status)) return status;
  file->tags_in_use = static_cast<int16_t>(count + 1);
  status = MdxCountersWrite();
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

}  // namespace

StatusCode MdxTagPagesWrite(const uint8_t* header, uint32_t header_page,
                            uint32_t root_page, uint32_t page_size) {
  uint32_t offset = 0;
  StatusCode status = MdxBlockOffset(header_page, page_size, &offset);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = MdxFileWriteAt(offset, header, kMdxTagHeaderSize);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = WriteZerosAt(offset + kMdxTagHeaderSize, page_size - kMdxTagHeaderSize);
  if (IsFailure(status)) return status;
  status = MdxBlockOffset(root_page, page_size, &offset);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return WriteZerosAt(offset, page_size);
}

StatusCode MdxTagExpressionStored(const char* expression, char* stored) {
  if (expression == nullptr || stored == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  size_t length = 0;
  for (const char* c = expression; *c != 0; ++c) {
    if (*c == ' ') continue;
    if (length >= static_cast<size_t>(kMdxExpressionMax)) {
      stored[0] = '\0';
      return SysFail(kModule, __LINE__, kBadKeyExpression);
    }
    stored[length++] = *c;
  }
  std::memset(stored + length, 0, kMdxTagExpressionSize - length);
  PlatformGet().AnsiUpper(stored);
  return kOk;
}

StatusCode MdxTagHeaderBuild(int32_t* key_type, const char* expression,
                             int32_t key_length, int32_t kind,
                             int32_t page_size, uint8_t* header) {
  if (key_type == nullptr || expression == nullptr || header == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  char stored[kMdxTagExpressionSize] = {};
  StatusCode status = MdxTagExpressionStored(expression, stored);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const size_t length = std::strlen(stored);
  std::memset(header, 0, kMdxTagHeaderSize);
  int32_t type = *key_type;
  if (type & kMdxTagUnique) {
    type &= ~kMdxTagUnique;
    header[kMdxTagKeyFormat] |= kMdxKeyFormatUnique;
  }
  type &= ~kKeyTypeIgnored;
  if (type & kMdxTagDescending) {
    type &= ~kMdxTagDescending;
    header[kMdxTagKeyFormat] |= kMdxKeyFormatDescending;
  }
  *key_type = type;
  KeyLayout layout = {};
  StatusCode refusal = kOk;
  if (kind != kMdxKindMultiple || !LayoutOf(type, key_length, &layout, &refusal)) {
    return SysFail(kModule, __LINE__, refusal);
  }
  header[kMdxTagKeyType] = static_cast<uint8_t>(type);
  StoreU16(header + kMdxTagKeyLength, static_cast<uint16_t>(layout.key_length));
  StoreU16(header + kMdxTagTypeCode, layout.type_code);
  StoreU16(header + kMdxTagItemLength, static_cast<uint16_t>(layout.item_length));
  const int32_t max_keys =
      (page_size - static_cast<int32_t>(kMdxPageReserve)) / layout.item_length;
  if (max_keys < kMdxMaxKeysMin) {
    return SysFail(kModule, __LINE__, kBadMaxKeysPerPage);
  }
  StoreU16(header + kMdxTagMaxKeys, static_cast<uint16_t>(max_keys));
  std::memcpy(header + kMdxTagExpression, stored, length + 1);
  return kOk;
}

StatusCode MdxTagCreate(int32_t index_handle, const char* name,
                        int32_t key_type, const char* expression,
                        int32_t key_length) {
  if (name == nullptr || expression == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  StatusCode status = MdxTagNameCheck(kModule, name);
  if (IsFailure(status)) return status;
  status = MdxSelectFile(index_handle);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // The new tag is checked whole before anything, an old tag of the same
  // name above all, is touched.
  uint8_t header[kMdxTagHeaderSize];
  int32_t type = key_type;
  status = MdxTagHeaderBuild(&type, expression, key_length, kMdxKindMultiple,
                             MdxState().file->page_size, header);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  bool locked = false;
  status = MdxChangeBegin(kModule, &locked);
  if (IsFailure(status)) return status;
  status = CreateLocked(name, header, type);
  return MdxChangeEnd(locked, status);
}

}  // namespace xdb
