// Writing records for the host: append with the new record's key added to
// one tag or several, rewrite with the record's keys moved along, deletion
// with the key removed. A failure after the record was written is returned and
// the record stays written; rewriting the record (XDBUpdateRecord) adds its
// key again.
#include <cstring>

#include "driver/tag_keys.h"
#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb {
namespace {

// A tag handle below 0 names no tag: the record alone is written.
bool NamesTag(int32_t tag) { return tag >= 0; }

// Marks the index files of the tags open for writing before the table
// changes, so that a host that dies between a record and its keys leaves a
// mark the next open finds. A file that cannot be marked cannot take the
// keys either: its failure comes before anything changes.
StatusCode MarkTagFiles(const int32_t* tags, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (NamesTag(tags[i]) && MdxTagIsOpen(tags[i])) {
      StatusCode status = MdxOpenMark(tags[i] & 0xFFFF);
      if (status < 0) return status;
    }
  }
  return SysStatusSet(kOk);
}

// A copy of the table's record buffer, taken before a read replaces it and
// put back afterwards, so that values that field puts left there survive.
class RecordBufferKeeper {
 public:
  ~RecordBufferKeeper() { SysFree(copy_); }
  StatusCode Keep(int32_t table) {
    RecordInfo info;
    StatusCode status = DbfRecordInfo(table, &info);
    if (status < 0) return status;
    record_ = info.record;
    length_ = static_cast<uint32_t>(info.record_length);
    status = SysAllocOf(&copy_, length_);
    if (status < 0) return status;
    std::memcpy(copy_, record_, length_);
    return SysStatusSet(kOk);
  }
  void PutBack() {
    if (copy_ != nullptr) std::memcpy(record_, copy_, length_);
  }

 private:
  uint8_t* record_ = nullptr;
  uint8_t* copy_ = nullptr;
  uint32_t length_ = 0;
};

// The tags a rewrite keeps: every tag open on the same index file besides
// the one the host names, then that one. A host that keeps several tags
// rewrites a record once per tag; by the second call the record already
// holds its new values, so the other tags' keys move with the first rewrite,
// or their former keys would stay behind. A key that stays is left as it is
// in the other tags (the host adds keys where it wants them) and entered
// again in the named one.
void CollectTags(int32_t table, int32_t tag, KeyUpkeepSet* tags) {
  KeyUpkeepSetStart(tags, table, KeyRemoval::kExact, false);
  const int32_t index = MdxTagHandleIndex(tag);
  for (int32_t slot = 1; slot < kMdxTagSlots; ++slot) {
    const int32_t other = MdxTagHandle(slot, index);
    if (other != tag && MdxTagIsOpen(other)) {
      KeyUpkeepSetAppend(tags, other, true, KeyUnchanged::kLeave);
    }
  }
  KeyUpkeepSetAppend(tags, tag);
}

// The keys that record holds now in the tags. The read replaces the record
// buffer; a null image means the buffer is what is to be written, so it is
// kept and put back. A tag other than the named one whose key cannot be
// made over this table is left out. A record that is deleted may hold no
// entry where its key stays (its delete took the named tag's, and a rebuild
// enters none for deleted records): rewritten, it is entered again in every
// tag where its key is missing.
StatusCode FormerKeys(int32_t table, uint32_t record, bool keep_buffer,
                      KeyUpkeepSet* tags) {
  if (record > INT32_MAX) return SysStatusSet(kFilePointerRepositionFailed);
  RecordBufferKeeper keeper;
  if (keep_buffer) {
    StatusCode status = keeper.Keep(table);
    if (status < 0) return status;
  }
  StatusCode status = DbfRecordRead(table, static_cast<int32_t>(record));
  const bool deleted = status == kRecordDeleted;
  if (status >= 0) status = KeyUpkeepSetRemember(tags);
  keeper.PutBack();
  if (status >= 0 && deleted) {
    for (int32_t i = 0; i < tags->count; ++i) {
      tags->tags[i].unchanged = KeyUnchanged::kEnsure;
    }
  }
  return status;
}

// Appends the record and adds its key to each of count tags, stopping at the
// first failure.
StatusCode AppendWithKeys(int32_t table, const void* image, uint32_t* record,
                          const int32_t* tags, int32_t count) {
  StatusCode status = MarkTagFiles(tags, count);
  if (status < 0) return status;
  status = DbfRecordPut(table, static_cast<const uint8_t*>(image), record,
                        kRecordPutAppend);
  if (status < 0) return status;
  for (int32_t i = 0; i < count; ++i) {
    if (!NamesTag(tags[i])) continue;
    KeyBuffer key;
    status = KeyUpkeepMake(table, tags[i], &key);
    if (status < 0) return status;
    status = KeyUpkeepAdd(tags[i], key, *record);
    if (status < 0) return status;
  }
  return status;
}

}  // namespace

// The exports are defined in the engine's namespace; C linkage makes them
// the functions that xdb/xdb.h declares.

extern "C" XDB_API StatusCode XDB_CALL XDBInsertRecordAndTag(
    int32_t handle, const void* recordOrMemo, uint32_t* number,
    int16_t memoFlag, int32_t tagHandle, uint32_t /*reserved*/) {
  if (memoFlag != 0) {
    return DbtWriteText(handle, number, static_cast<const char*>(recordOrMemo),
                        kDbtWriteNew);
  }
  return AppendWithKeys(handle, recordOrMemo, number, &tagHandle, 1);
}

extern "C" XDB_API StatusCode XDB_CALL XDBInsertRecordAndTagsForZPH(
    int32_t handle, const void* recordOrMemo, uint32_t* number,
    int16_t memoFlag, int32_t* tagHandles, int32_t tagCount) {
  if (memoFlag != 0) {
    return DbtWriteText(handle, number, static_cast<const char*>(recordOrMemo),
                        kDbtWriteNew);
  }
  if (tagCount < 0) return SysStatusSet(kInvalidTagCount);
  if (tagCount > 0 && tagHandles == nullptr) {
    return SysStatusSet(kParameterNull);
  }
  return AppendWithKeys(handle, recordOrMemo, number, tagHandles, tagCount);
}

extern "C" XDB_API StatusCode XDB_CALL XDBUpdateRecord(int32_t tableHandle,
                                                       int32_t tagHandle,
                                                       const void* recordImage,
                                                       uint32_t* recordNumber,
                                                       uint32_t /*reserved*/) {
  const auto* image = static_cast<const uint8_t*>(recordImage);
  if (recordNumber == nullptr) return SysStatusSet(kParameterNull);
  if (!NamesTag(tagHandle)) {
    return DbfRecordPut(tableHandle, image, recordNumber, kRecordPutUpdate);
  }
  uint32_t record = *recordNumber;
  KeyUpkeepSet tags;
  CollectTags(tableHandle, tagHandle, &tags);
  StatusCode status = FormerKeys(tableHandle, record, image == nullptr, &tags);
  if (status < 0) return status;
  for (int32_t i = 0; i < tags.count && status >= 0; ++i) {
    status = MarkTagFiles(&tags.tags[i].handle, 1);
  }
  if (status < 0) return status;
  status = DbfRecordPut(tableHandle, image, recordNumber, kRecordPutUpdate);
  if (status < 0) return status;
  return KeyUpkeepSetMove(&tags, record, false);
}

extern "C" XDB_API StatusCode XDB_CALL XDBDeleteRecord(int32_t* tableHandle,
                                                       int32_t* tagHandle,
                                                       const void* key,
                                                       uint32_t* recordNumber,
                                                       uint32_t /*reserved*/) {
  if (tableHandle == nullptr || tagHandle == nullptr ||
      recordNumber == nullptr) {
    return SysStatusSet(kParameterNull);
  }
  KeyBuffer host_key;
  bool names_tag = NamesTag(*tagHandle);
  if (names_tag) {
    // The key is taken before anything changes, so a key that cannot be
    // read leaves the record as it was.
    StatusCode status = TagKeyFromHost(*tagHandle, key, &host_key);
    if (status < 0) return status;
  }
  StatusCode status = names_tag ? MarkTagFiles(tagHandle, 1) : kOk;
  if (status < 0) return status;
  status = DbfDelete(*tableHandle, *recordNumber);
  if (status < 0 || !names_tag) return status;
  return KeyUpkeepRemove(*tagHandle, host_key, *recordNumber,
                         KeyRemoval::kExact);
}

}  // namespace xdb
