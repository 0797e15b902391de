// Tag removal: the entry taken out of the name-ordered tag table, then the
// tag header page and every page of the tag's tree pushed on the free list,
// each page once however the tree is damaged: the engine module MTERASE.
#include <cstdint>
#include <cstring>

#include "index/check.h"
#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "index/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr const char* kModule = kMdxTagEraseModule;

// Deeper trees than this are damaged: a tree of pages at least half full
// with 2 or more keys each stays far below it.
constexpr int32_t kTreeDepthLimit = 40;

uint32_t PageOrdinal(const IndexFile& file, uint32_t page) {
  return (page - kMdxFirstPageBlock) / static_cast<uint32_t>(file.blocks_per_page);
}

bool Visited(const uint8_t* visited, uint32_t ordinal) {
  return (visited[ordinal / 8] >> (ordinal % 8)) & 1;
}

void Visit(uint8_t* visited, uint32_t ordinal) {
  visited[ordinal / 8] = static_cast<uint8_t>(visited[ordinal / 8] | (1u << (ordinal % 8)));
}

// A page that may be freed: a valid page number not seen before (which it
// then becomes).
bool Claim(MdxVisitedPages* visited, uint32_t page) {
  const IndexFile& file = *MdxState().file;
  if (!MdxPageNumberValid(file, page)) return false;
  const uint32_t ordinal = PageOrdinal(file, page);
  if (ordinal >= visited->count || Visited(visited->bits, ordinal)) return false;
  Visit(visited->bits, ordinal);
  return true;
}

struct Frame {
  uint32_t page;
  int32_t count;
  int32_t next_child;
  uint8_t* buffer;
};

}  // namespace

StatusCode MdxPageFree(uint32_t page) {
  IndexFile* file = MdxState().file;
  uint32_t offset = 0;
  StatusCode status = MdxBlockOffset(page, kMdxPageHeaderSize, &offset);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  uint8_t head[kMdxPageHeaderSize] = {};
  StoreU32(head + kMdxPageNextFree, file->first_free_page);
  status = MdxFileWriteAt(offset, head, sizeof(head));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  file->first_free_page = page;
  ++file->free_page_count;
  uint8_t list[kMdxFreeListSize];
  StoreU32(list, file->first_free_page);
  StoreU32(list + 4, file->free_page_count);
  status = MdxFileWriteAt(kMdxHeaderFirstFree, list, sizeof(list));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

StatusCode MdxPageTreeFree(uint32_t root, int32_t item_length,
                           MdxVisitedPages* visited) {
  const IndexFile& file = *MdxState().file;
  const uint32_t page_size = static_cast<uint32_t>(file.page_size);
  if (item_length <= static_cast<int32_t>(kMdxItemKey) ||
      static_cast<uint32_t>(item_length) > page_size) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  const int32_t max_items =
      static_cast<int32_t>((page_size - kMdxPageReserve) / static_cast<uint32_t>(item_length));
  uint8_t* buffers = nullptr;
  StatusCode status =
      SysAllocOf(&buffers, static_cast<uint32_t>(kTreeDepthLimit) * page_size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  Frame frames[kTreeDepthLimit];
  int32_t depth = 0;
  bool damaged = false;
  auto enter = [&](uint32_t page) -> StatusCode {
    if (!Claim(visited, page) || depth >= kTreeDepthLimit) {
      damaged = true;
      return kOk;
    }
    Frame& frame = frames[depth];
    frame.page = page;
    frame.buffer = buffers + static_cast<size_t>(depth) * page_size;
    frame.next_child = 0;
    StatusCode read = MdxPageRead(page, frame.buffer, page_size);
    if (IsFailure(read)) return read;
    frame.count = static_cast<int32_t>(PageKeyCount(frame.buffer));
    if (frame.count < 0 || frame.count > max_items) {
      // The page is the tag's, but its items cannot be trusted.
      damaged = true;
      frame.count = -1;
    } else if (ItemPointer(frame.buffer + kMdxPageFirstItem +
                           static_cast<size_t>(frame.count) * item_length) == 0) {
      frame.count = -1;  // a leaf: nothing below it
    }
    ++depth;
    return kOk;
  };
  status = enter(root);
  while (!IsFailure(status) && depth > 0) {
    Frame& frame = frames[depth - 1];
    if (frame.next_child <= frame.count) {
      const uint32_t child = ItemPointer(frame.buffer + kMdxPageFirstItem +
                                         static_cast<size_t>(frame.next_child) * item_length);
      ++frame.next_child;
      status = enter(child);
      continue;
    }
    status = MdxPageFree(frame.page);
    --depth;
  }
  SysFree(buffers);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  if (damaged) return SysFail(kModule, __LINE__, kFileCorrupted);
  return kOk;
}

StatusCode MdxTagEraseLocked(const char* name) {
  IndexFile* file = MdxState().file;
  StatusCode status = MdxCacheWriteBackAll(kModule);
  if (IsFailure(status)) return status;
  uint8_t table[kMdxTagTableSize];
  status = MdxTagTableRead(kModule, table);
  if (IsFailure(status)) return status;
  const int32_t count = file->tags_in_use;
  const int32_t i = MdxTagTableFind(table, count, name);
  if (i == 0) return SysFail(kModule, __LINE__, kInvalidTagName);
  if (MdxTagNameOpen(name)) return SysFail(kModule, __LINE__, kTagInUse);
  // The pages go on the free list, so it must be sound before anything
  // changes.
  status = MdxFreeListVerify(kModule);
  if (IsFailure(status)) return status;

  const uint32_t header_page =
      LoadU32(table + i * kMdxTagEntryLength + kMdxEntryHeaderPage);
  if (i != count) {
    std::memcpy(table + i * kMdxTagEntryLength,
                table + count * kMdxTagEntryLength, kMdxTagEntryLength);
  }
  MdxTagTableOrder(table, count - 1);
  status = MdxTagTableWrite(kModule, table);
  if (IsFailure(status)) return status;
  file->tags_in_use = static_cast<int16_t>(count - 1);
  uint8_t tags[2];
  StoreU16(tags, static_cast<uint16_t>(count - 1));
  status = MdxFileWriteAt(kMdxHeaderTagsInUse, tags, sizeof(tags));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  // From here on the tag is gone; its pages are freed as far as they can
  // be trusted.
  if (!MdxPageNumberValid(*file, header_page)) {
    return SysFail(kModule, __LINE__, kFileCorrupted);
  }
  uint8_t fields[kMdxTagItemLength + 2];
  status = MdxPageRead(header_page, fields, sizeof(fields));
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const uint32_t root = LoadU32(fields + kMdxTagRoot);
  const int32_t item_length = static_cast<int8_t>(fields[kMdxTagItemLength]);

  uint32_t pages = 0;
  status = MdxFilePages(kModule, &pages);
  if (IsFailure(status)) return status;
  MdxVisitedPages visited = {nullptr, pages};
  status = SysAllocOf(&visited.bits, pages / 8 + 1);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // Pages of the free list and of the other tags are never freed, however
  // the removed tree points into them.
  status = MdxPagesReached(visited.bits);
  bool header_freed = false;
  if (!IsFailure(status) && Claim(&visited, header_page)) {
    header_freed = true;
    status = MdxPageFree(header_page);
  }
  if (!IsFailure(status)) status = MdxPageTreeFree(root, item_length, &visited);
  if (!IsFailure(status) && !header_freed) status = kFileCorrupted;
  SysFree(visited.bits);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

StatusCode MdxTagErase(int32_t index_handle, const char* name) {
  StatusCode status = MdxTagNameCheck(kModule, name);
  if (IsFailure(status)) return status;
  status = MdxSelectFile(index_handle);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  bool locked = false;
  status = MdxChangeBegin(kModule, &locked);
  if (IsFailure(status)) return status;
  status = MdxTagEraseLocked(name);
  return MdxChangeEnd(locked, status);
}

}  // namespace xdb
