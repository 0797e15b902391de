// The tag table as tag creation and removal change it: reading and writing
// it whole, keeping its entries in name order with their link bytes, and
// finding a tag by name.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "index/write_internal.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// A tag name as names are compared: upper case, zero-terminated, at most
// kMdxTagNameMax characters (a longer text is cut, so that it matches no
// stored name of the right length).
void NameKey(const char* name, char* out) {
  std::memset(out, 0, kMdxTagNameSize + 1);
  for (uint32_t i = 0; i < kMdxTagNameSize && name[i] != 0; ++i) {
    out[i] = name[i];
  }
  PlatformGet().AnsiUpper(out);
}

bool SameName(const char* a, const char* b) {
  char left[kMdxTagNameSize + 1];
  char right[kMdxTagNameSize + 1];
  NameKey(a, left);
  NameKey(b, right);
  return std::strcmp(left, right) == 0;
}

}  // namespace

int MdxTagNameCompare(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a + kMdxEntryName, b + kMdxEntryName,
                     kMdxEntryNameCompared);
}

StatusCode MdxTagTableRead(const char* module, uint8_t* table) {
  StatusCode status = MdxFileReadAt(kMdxTagTable, table, kMdxTagTableSize);
  if (IsFailure(status)) return SysFail(module, __LINE__, status);
  return kOk;
}

StatusCode MdxTagTableWrite(const char* module, const uint8_t* table) {
  StatusCode status = MdxFileWriteAt(kMdxTagTable, table, kMdxTagTableSize);
  if (IsFailure(status)) return SysFail(module, __LINE__, status);
  return kOk;
}

void MdxTagTableOrder(uint8_t* table, int32_t last) {
  // Insertion sort of entries 1 to last: stable, and the head stays first
  // whatever another writer left in its name field.
  uint8_t held[kMdxTagEntryLength];
  for (int32_t i = 2; i <= last; ++i) {
    std::memcpy(held, table + i * kMdxTagEntryLength, kMdxTagEntryLength);
    int32_t j = i;
    while (j > 1 &&
           MdxTagNameCompare(table + (j - 1) * kMdxTagEntryLength, held) > 0) {
      std::memcpy(table + j * kMdxTagEntryLength,
                  table + (j - 1) * kMdxTagEntryLength, kMdxTagEntryLength);
      --j;
    }
    std::memcpy(table + j * kMdxTagEntryLength, held, kMdxTagEntryLength);
  }
  for (int32_t i = 0; i <= last; ++i) {
    uint8_t* entry = table + i * kMdxTagEntryLength;
    entry[kMdxEntryZero] = 0;
    entry[kMdxEntryNext] = static_cast<uint8_t>(i == last ? 0 : i + 1);
    entry[kMdxEntryPrevious] = static_cast<uint8_t>(i == 0 ? 0 : i - 1);
    entry[kMdxEntryMark] = kMdxEntryMarkValue;
  }
}

int32_t MdxTagTableFind(const uint8_t* table, int32_t count, const char* name) {
  for (int32_t i = 1; i <= count && i < kMdxMaxTagEntries; ++i) {
    char stored[kMdxTagNameSize + 1] = {};
    std::memcpy(stored, table + i * kMdxTagEntryLength + kMdxEntryName,
                kMdxEntryNameSize);
    if (SameName(stored, name)) return i;
  }
  return 0;
}

bool MdxTagNameOpen(const char* name) {
  const IndexFile& file = *MdxState().file;
  for (int32_t slot = 1; slot < kMdxTagSlots; ++slot) {
    if (file.tags[slot] != nullptr && SameName(file.tags[slot]->name, name)) {
      return true;
    }
  }
  return false;
}

StatusCode MdxTagNameCheck(const char* module, const char* name) {
  if (name == nullptr) return SysFail(module, __LINE__, kParameterNull);
  size_t length = 0;
  while (length <= kMdxTagNameMax && name[length] != 0) ++length;
  if (length < 1 || length > kMdxTagNameMax) {
    return SysFail(module, __LINE__, kInvalidTagName);
  }
  return kOk;
}

}  // namespace xdb
