// Opening and closing tags: finding a tag table entry by name or position,
// checking the tag header and building the IndexTag. Part of the engine
// module MOPEN.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MOPEN";

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length of a zero-terminated text within at most limit bytes.
uint32_t BoundedLength(const char* text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

// Whether a tag name (zero-terminated, at most 10 characters) equals an
// entry's or a tag's name field, ignoring the case of ASCII letters.
bool NameEquals(const char* name, const char* field, uint32_t field_size) {
  const uint32_t length = BoundedLength(name, kMdxTagNameMax + 1);
  const uint32_t other = BoundedLength(field, field_size);
  if (length != other) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if (UpperAscii(name[i]) != UpperAscii(field[i])) return false;
  }
  return true;
}

// The name field of a tag table entry, cut at its terminator or at the end
// of its field.
void EntryName(const uint8_t* entry, char* name) {
  const char* field = reinterpret_cast<const char*>(entry + kMdxEntryName);
  const uint32_t length = BoundedLength(field, kMdxTagNameMax);
  std::memcpy(name, field, length);
  name[length] = '\0';
}

bool NameIsOpen(const IndexFile& index, const char* name) {
  for (int32_t slot = 1; slot <= kMdxMaxTags; ++slot) {
    const IndexTag* tag = index.tags[slot];
    if (tag != nullptr && NameEquals(name, tag->name, kMdxTagNameSize)) {
      return true;
    }
  }
  return false;
}

int32_t FreeSlot(const IndexFile& index) {
  for (int32_t slot = 1; slot <= kMdxMaxTags; ++slot) {
    if (index.tags[slot] == nullptr) return slot;
  }
  return 0;
}

void TagFree(IndexTag* tag) {
  if (tag == nullptr) return;
  SysFree(tag->found_key);
  SysFree(tag->item_offsets);
  SysFree(tag->path);
  SysFree(tag->expression);
  SysFree(tag);
}

// The key type byte of a tag header as the tag holds it; kInvalidKeyType for an
// unknown one, kItemLengthIncorrect for an item length that does not fit the
// key.
StatusCode KeyTypeOf(uint8_t stored, int32_t key_length, int32_t item_length,
                     uint8_t* key_type) {
  if (stored == 'C') {
    // Other writers round the item length; it must still hold the key and
    // the pointer.
    if (item_length < key_length + static_cast<int32_t>(kMdxItemKey)) {
      return kItemLengthIncorrect;
    }
    *key_type = kKeyCharacter;
    return kOk;
  }
  const bool known = stored == kKeyDate || stored == kKeyLogical ||
                     stored == kKeyNumeric || stored == kKeyNumericN ||
                     (stored >= kKeyBinaryDouble && stored <= kKeyBinaryI16);
  if (!known) return kInvalidKeyType;
  if (item_length != key_length + static_cast<int32_t>(kMdxItemKey)) {
    return kItemLengthIncorrect;
  }
  *key_type = stored == kKeyNumericN ? kKeyNumeric : stored;
  return kOk;
}

// Reads and checks the tag header of the entry into tag.
StatusCode TagHeaderRead(IndexTag* tag) {
  const IndexFile& index = *MdxState().file;
  if (tag->header_page < kMdxFirstPageBlock ||
      tag->header_page >= index.next_block) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  uint32_t offset = 0;
  StatusCode status =
      MdxBlockOffset(tag->header_page, kMdxTagHeaderReadSize, &offset);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  uint8_t header[kMdxTagHeaderReadSize];
  status = MdxFileReadAt(offset, header, sizeof(header));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  const uint32_t root = LoadU32(header + kMdxTagRoot);
  const int32_t key_length =
      static_cast<int16_t>(LoadU16(header + kMdxTagKeyLength));
  const int32_t max_keys = LoadU16(header + kMdxTagMaxKeys);
  const int32_t item_length = static_cast<int8_t>(header[kMdxTagItemLength]);
  const uint8_t key_format = header[kMdxTagKeyFormat];
  const char* expression =
      reinterpret_cast<const char*>(header + kMdxTagExpression);
  const uint32_t expression_length =
      BoundedLength(expression, kMdxTagExpressionSize);

  if (key_length < kMdxKeyLengthMin || key_length > kMdxKeyLengthMax) {
    return SysFail(kModule, __LINE__, kInvalidKeyLength);
  }
  if (expression_length >= kMdxTagExpressionSize) {
    return SysFail(kModule, __LINE__, kBadKeyExpression);
  }
  if (root < kMdxFirstPageBlock || root >= index.next_block) {
    return SysFail(kModule, __LINE__, kInvalidRootPage);
  }
  if (max_keys < kMdxMaxKeysMin || item_length <= 0 ||
      max_keys * item_length >
          index.page_size - static_cast<int32_t>(kMdxPageReserve)) {
    return SysFail(kModule, __LINE__, kBadMaxKeysPerPage);
  }
  if (key_format & kMdxKeyFormatUnknownMask) {
    return SysFail(kModule, __LINE__, kUnknownKeyFormat);
  }
  status = KeyTypeOf(header[kMdxTagKeyType], key_length, item_length,
                     &tag->key_type);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  tag->root_page = root;
  tag->key_length = static_cast<int16_t>(key_length);
  tag->max_keys = static_cast<int16_t>(max_keys);
  tag->item_length = static_cast<int16_t>(item_length);
  tag->options = 0;
  if (key_format & kMdxKeyFormatUnique) tag->options |= kMdxUnique;
  if (key_format & kMdxKeyFormatDescending) tag->options |= kMdxDescending;

  status = SysAllocOf(&tag->expression, kMdxExpressionSize);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Held as tag creation stores an expression (the field ends within it,
  // so it always fits).
  status = MdxTagExpressionStored(expression, tag->expression);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

// The deepest tree a tag can need for 2^31 - 1 keys, its pages below the
// root holding at least half (the tag's min_keys) each.
int16_t MaxDepth(int32_t half) {
  int32_t depth = 1;
  int64_t reach = 1;
  while (reach < 2147483647 / (half + 1)) {
    reach *= half + 1;
    ++depth;
  }
  return static_cast<int16_t>(depth);
}

// Builds the tag's layout tables and position.
StatusCode TagLayoutBuild(IndexTag* tag) {
  StatusCode status =
      SysAllocOf(&tag->found_key, static_cast<uint32_t>(tag->key_length) + 1);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  status = SysAllocOf(&tag->item_offsets,
                      static_cast<uint32_t>(tag->max_keys) + 1);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  for (int32_t i = 0; i <= tag->max_keys; ++i) {
    tag->item_offsets[i] =
        static_cast<int16_t>(kMdxPageFirstItem + i * tag->item_length);
  }
  tag->min_keys = static_cast<int16_t>(tag->max_keys >> 1);
  tag->split_at = static_cast<int16_t>(tag->max_keys - tag->min_keys);
  tag->max_depth = MaxDepth(tag->min_keys);
  status = SysAllocOf(&tag->path, static_cast<uint32_t>(tag->max_depth));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  tag->level = -1;
  tag->continue_flag = 0;
  tag->found_record = 0;
  tag->changed = 0;
  return kOk;
}

// Reads the tag table of the current file.
StatusCode TagTableRead(uint8_t* table) {
  StatusCode status = MdxFileReadAt(kMdxTagTable, table, kMdxTagTableSize);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

// Loads the entry into the lowest free slot and hands out its tag handle.
StatusCode TagOpenEntry(int32_t* out, int32_t index_handle,
                        const uint8_t* entry) {
  const int32_t slot = FreeSlot(*MdxState().file);
  if (slot == 0) return SysFail(kModule, __LINE__, kNoHandlesAvailable);
  StatusCode status = MdxTagLoad(slot, entry);
  if (IsFailure(status)) {
    *out = -1;
    return SysFail(kModule, __LINE__, status);
  }
  *out = MdxTagHandle(slot, index_handle);
  return SysStatusSet(kOk);
}

}  // namespace

StatusCode MdxTagLoad(int32_t slot, const uint8_t* entry) {
  IndexState& state = MdxState();
  IndexFile* index = state.file;
  IndexTag* tag = nullptr;
  StatusCode status = SysAllocOf(&tag, 1);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  tag->header_page = LoadU32(entry + kMdxEntryHeaderPage);
  EntryName(entry, tag->name);
  tag->slot = static_cast<uint16_t>(slot);
  status = TagHeaderRead(tag);
  if (!IsFailure(status)) status = TagLayoutBuild(tag);
  if (IsFailure(status)) {
    TagFree(tag);
    return SysFail(kModule, __LINE__, status);
  }
  index->tags[slot] = tag;
  state.tag = tag;
  state.tag_slot = slot;
  return SysStatusSet(kOk);
}

StatusCode MdxTagOpenByName(int32_t* out, int32_t index_handle,
                            const char* name) {
  if (out == nullptr || name == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  const uint32_t length = BoundedLength(name, kMdxTagNameMax + 1);
  if (length < 1 || length > kMdxTagNameMax) {
    return SysFail(kModule, __LINE__, kInvalidTagName);
  }
  StatusCode status = MdxSelectFile(index_handle);
  if (IsFailure(status)) return status;
  IndexFile* index = MdxState().file;
  if (NameIsOpen(*index, name)) return SysFail(kModule, __LINE__, kTagInUse);
  uint8_t table[kMdxTagTableSize];
  status = TagTableRead(table);
  if (IsFailure(status)) return status;
  // Other writers keep the table in creation order: look at every entry.
  for (int32_t i = 1; i <= index->tags_in_use; ++i) {
    const uint8_t* entry = table + i * kMdxTagEntryLength;
    if (NameEquals(name, reinterpret_cast<const char*>(entry + kMdxEntryName),
                   kMdxTagNameMax)) {
      return TagOpenEntry(out, index_handle, entry);
    }
  }
  return SysFail(kModule, __LINE__, kInvalidTagName);
}

StatusCode MdxTagOpenByNumber(int32_t* out, int32_t index_handle,
                              int32_t position) {
  if (out == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  StatusCode status = MdxSelectFile(index_handle);
  if (IsFailure(status)) return status;
  IndexFile* index = MdxState().file;
  if (position < 1 || position > index->tags_in_use) {
    return SysFail(kModule, __LINE__, kInvalidTagName);
  }
  uint8_t table[kMdxTagTableSize];
  status = TagTableRead(table);
  if (IsFailure(status)) return status;
  const uint8_t* entry = table + position * kMdxTagEntryLength;
  char name[kMdxTagNameSize];
  EntryName(entry, name);
  if (NameIsOpen(*index, name)) return SysFail(kModule, __LINE__, kTagInUse);
  return TagOpenEntry(out, index_handle, entry);
}

void MdxTagFreeAll(IndexFile* index) {
  for (int32_t slot = 1; slot <= kMdxMaxTags; ++slot) {
    TagFree(index->tags[slot]);
    index->tags[slot] = nullptr;
  }
}

StatusCode MdxTagClose(int32_t tag_handle) {
  StatusCode status = MdxSelectTag(tag_handle);
  if (IsFailure(status)) return status;
  IndexState& state = MdxState();
  IndexFile* index = state.file;
  const int32_t slot = state.tag_slot;
  if (!(index->flags & kMdxWriteThrough)) {
    status = MdxTagFlush();
    if (IsFailure(status)) {
      // The tag stays open and keeps its changed pages for a later try.
      return SysFail(kModule, __LINE__, status);
    }
  }
  MdxCacheDropOwner(static_cast<uint16_t>(slot));
  TagFree(index->tags[slot]);
  index->tags[slot] = nullptr;
  state.tag = nullptr;
  state.tag_slot = 0;
  return SysStatusSet(kOk);
}

}  // namespace xdb
