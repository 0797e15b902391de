// Rebuilding every tag of an index file from its table's records, as an open
// does for a file that the last program to change it never closed: the
// engine module MREBUILD. The fill of open tags from the records is here
// too: the rebuild and the tool's index building both enter keys through it.
//
// The tag definitions (tag table entries and tag headers) are the one thing
// a rebuild must never lose, so they are never overwritten while the tag
// table still names them: each is first copied, with an empty root, past
// every page the file may hold, and the tag table is pointed at the copies;
// then the definitions are written at the front of the file, the tag table
// is pointed there and the file is cut behind them. A program that dies
// midway leaves a file that is still marked and whose tag table names whole
// definitions, and the next open rebuilds it again.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "index/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MREBUILD";

// The tag table and the tag headers it names, held while the pages move.
struct Definitions {
  uint8_t table[kMdxTagTableSize];
  uint8_t* headers = nullptr;  // tags * kMdxTagHeaderSize bytes
  int32_t tags = 0;
  ~Definitions() { SysFree(headers); }
  uint8_t* Header(int32_t i) { return headers + (i - 1) * kMdxTagHeaderSize; }
};

uint32_t PageBlocks(const IndexFile& file) {
  return static_cast<uint32_t>(file.blocks_per_page);
}

// The first page bound at or after blocks.
uint64_t PageBound(const IndexFile& file, uint64_t blocks) {
  if (blocks <= kMdxFirstPageBlock) return kMdxFirstPageBlock;
  const uint64_t bpp = PageBlocks(file);
  return kMdxFirstPageBlock + (blocks - kMdxFirstPageBlock + bpp - 1) / bpp * bpp;
}

// Reads the tag table and every tag header it names.
StatusCode DefinitionsRead(const IndexFile& file, uint32_t size,
                           Definitions* defs) {
  defs->tags = file.tags_in_use;
  StatusCode status = MdxTagTableRead(kModule, defs->table);
  if (IsFailure(status)) return status;
  if (defs->tags == 0) return kOk;
  status = SysAllocOf(&defs->headers,
                      static_cast<uint32_t>(defs->tags) * kMdxTagHeaderSize);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const uint32_t bpp = PageBlocks(file);
  for (int32_t i = 1; i <= defs->tags; ++i) {
    const uint32_t page =
        LoadU32(defs->table + i * kMdxTagEntryLength + kMdxEntryHeaderPage);
    uint32_t offset = 0;
    if (page < kMdxFirstPageBlock || (page - kMdxFirstPageBlock) % bpp != 0 ||
        IsFailure(MdxBlockOffset(page, kMdxTagHeaderSize, &offset)) ||
        offset + kMdxTagHeaderSize > size) {
      return SysFail(kModule, __LINE__, kFileCorrupted);
    }
    status = MdxFileReadAt(offset, defs->Header(i), kMdxTagHeaderSize);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  }
  return kOk;
}

// Writes every definition with an empty root, tag i's header at first + 2
// (i - 1) pages and its root right behind, and points the tag table there.
StatusCode DefinitionsWrite(const IndexFile& file, uint32_t first,
                            Definitions* defs) {
  const uint32_t bpp = PageBlocks(file);
  const uint32_t page_size = static_cast<uint32_t>(file.page_size);
  for (int32_t i = 1; i <= defs->tags; ++i) {
    const uint32_t header_page = first + 2 * static_cast<uint32_t>(i - 1) * bpp;
    const uint32_t root_page = header_page + bpp;
    uint8_t* header = defs->Header(i);
    StoreU32(header + kMdxTagRoot, root_page);
    StatusCode status =
        MdxTagPagesWrite(header, header_page, root_page, page_size);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    StoreU32(defs->table + i * kMdxTagEntryLength + kMdxEntryHeaderPage,
             header_page);
  }
  return MdxTagTableWrite(kModule, defs->table);
}

void CacheForget(IndexFile* file) {
  for (int16_t e = 0; e < file->buffers_allocated; ++e) {
    file->cache[e].page = 0;
    file->cache[e].owner = kMdxNoOwner;
    file->cache[e].state = 0;
  }
  file->buffers_in_use = 0;
  for (PageView& view : MdxState().views) view = PageView{};
}

// Lays the current file out anew: the tag definitions at the front, each
// tag with an empty root, no free pages, nothing behind.
StatusCode Relayout(IndexFile* file) {
  uint32_t size = 0;
  StatusCode status = SysFileSize(file->file, &size);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  Definitions defs;
  status = DefinitionsRead(*file, size, &defs);
  if (IsFailure(status)) return status;
  // Nothing cached may be written over the new layout.
  CacheForget(file);
  const uint64_t span =
      2 * static_cast<uint64_t>(defs.tags) * PageBlocks(*file);
  const uint64_t held = size >> kMdxBlockShift;
  uint64_t copies = PageBound(*file, held > file->next_block ? held : file->next_block);
  if (copies < kMdxFirstPageBlock + span) copies = kMdxFirstPageBlock + span;
  if ((copies + span) * kMdxBlockSize >= kMdxFileOffsetLimit) {
    return SysFail(kModule, __LINE__, kFilePointerRepositionFailed);
  }
  if (defs.tags > 0) {
    status = DefinitionsWrite(*file, static_cast<uint32_t>(copies), &defs);
    if (IsFailure(status)) return status;
    status = DefinitionsWrite(*file, kMdxFirstPageBlock, &defs);
    if (IsFailure(status)) return status;
  }
  file->next_block = static_cast<uint32_t>(kMdxFirstPageBlock + span);
  file->first_free_page = 0;
  file->free_page_count = 0;
  status = MdxCountersWrite();
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const uint32_t length = file->next_block * kMdxBlockSize;
  status = SysFileTruncate(file->file, length);
  if (IsFailure(status)) {
    file->length_known = 0;
    return SysFail(kModule, __LINE__, status);
  }
  file->length = length;
  file->header_changed = 0;
  file->free_list_checked = 1;
  file->opened_blocks = file->next_block;
  file->opened_next_block = file->next_block;
  return kOk;
}

// Every tag of the file (positions 1 to tags) opened, filled from the
// records and closed again.
StatusCode Fill(int32_t table, int32_t handle, int32_t tags) {
  int32_t opened[kMdxTagSlots];
  int32_t count = 0;
  StatusCode status = kOk;
  for (int32_t position = 1; position <= tags && !IsFailure(status); ++position) {
    status = MdxTagOpenByNumber(&opened[count], handle, position);
    if (!IsFailure(status)) ++count;
  }
  if (!IsFailure(status)) {
    status = MdxTagsFill(table, opened, count, nullptr, nullptr);
  }
  for (int32_t t = 0; t < count; ++t) {
    StatusCode closed = MdxTagClose(opened[t]);
    if (IsFailure(closed) && !IsFailure(status)) status = closed;
  }
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

}  // namespace

StatusCode MdxTagsFill(int32_t table, const int32_t* tags, int32_t count,
                       MdxFillResult* result, const MdxFillWatch* watch) {
  MdxFillResult local;
  MdxFillResult& out = result != nullptr ? *result : local;
  out = MdxFillResult{};
  if (count < 0 || count > kMdxTagSlots || (count > 0 && tags == nullptr)) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  uint32_t records = 0;
  StatusCode status = DbfRecordCount(table, &records);
  // The caller's record buffer (values put and not yet written) outlives
  // the reads.
  RecordInfo info = {};
  uint8_t* kept = nullptr;
  if (!IsFailure(status)) status = DbfRecordInfo(table, &info);
  if (!IsFailure(status) && info.record_length > 0) {
    status = SysAllocOf(&kept, static_cast<uint32_t>(info.record_length));
    if (!IsFailure(status)) {
      std::memcpy(kept, info.record, static_cast<size_t>(info.record_length));
    }
  }
  for (uint32_t r = 1; r <= records && !IsFailure(status); ++r) {
    if (watch != nullptr && watch->go_on != nullptr &&
        !watch->go_on(watch->context)) {
      out.stopped = true;
      break;
    }
    status = DbfRecordRead(table, static_cast<int32_t>(r));
    if (IsFailure(status)) {
      out.record = r;
      break;
    }
    if (status == kRecordDeleted) continue;
    for (int32_t t = 0; t < count && !IsFailure(status); ++t) {
      uint8_t* key = nullptr;
      status = MdxKeyMake(table, tags[t], &key);
      if (!IsFailure(status)) status = MdxKeyAdd(tags[t], key, r);
      SysFree(key);
      if (IsFailure(status)) {
        out.record = r;
        out.failed_tag = t;
      } else if (status == kAlreadyExists) {
        ++out.repeated[t];
      } else {
        ++out.added[t];
      }
    }
    if (!IsFailure(status) && watch != nullptr && watch->done != nullptr) {
      watch->done(watch->context, r, records);
    }
  }
  if (IsFailure(status)) SysTrace(kModule, __LINE__, status);
  if (kept != nullptr) {
    std::memcpy(info.record, kept, static_cast<size_t>(info.record_length));
    SysFree(kept);
  }
  if (IsFailure(status)) return status;
  return SysStatusSet(kOk);
}

StatusCode MdxRebuild(int32_t table, int32_t handle, int32_t* tags) {
  if (tags != nullptr) *tags = 0;
  StatusCode status = MdxSelectFile(handle);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  IndexFile* file = MdxState().file;
  for (int32_t slot = 1; slot < kMdxTagSlots; ++slot) {
    if (file->tags[slot] != nullptr) return SysFail(kModule, __LINE__, kTagInUse);
  }
  bool locked = false;
  status = MdxChangeBegin(kModule, &locked);
  if (IsFailure(status)) return status;
  status = Relayout(file);
  const int32_t count = file->tags_in_use;
  if (!IsFailure(status)) status = Fill(table, handle, count);
  MdxSelectFile(handle);
  status = MdxChangeEnd(locked, status);
  if (IsFailure(status)) return status;
  file->found_unclean = 0;
  if (tags != nullptr) *tags = count;
  return SysStatusSet(kOk);
}

}  // namespace xdb
