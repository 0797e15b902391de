// XDBOpenForWriteAndRead and XDBCloseDataFile: a table with its memo file,
// its index file and one tag, opened and closed together; XDBOpenTag and
// XDBCloseTag for further tags; XDBUnlockFile.
#include "driver/host_name.h"
#include "driver/open_tables.h"
#include "index/index.h"
#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb {
namespace {

// How the driver opens every file: exclusive, read and write, cached; lock
// dialect 2 for tables, memo type 2 for memo files.
constexpr int32_t kTableOpenFlags = kLockDialectDriver;
constexpr int32_t kMemoOpenFlags = 2;
constexpr int32_t kIndexOpenFlags = 0;

// Handles the host keeps lie in 0 to this; others name no file to close.
constexpr int32_t kHostHandleMax = 2000;

bool HostHandle(int32_t handle) {
  return handle >= 0 && handle <= kHostHandleMax;
}

// Opens the index file, the given one or the table's default, rebuilds its
// tags when it was not closed cleanly, and then opens the tag by name, else
// by number when that is 0 or more.
StatusCode OpenIndexAndTag(int32_t table, const char* table_name,
                           const char* index_name,
                           const char* tag_name, int32_t tag_number,
                           int32_t* index_handle, int32_t* tag_handle) {
  char* default_name = nullptr;
  if (index_name == nullptr) {
    // Cut in a copy: the host's text stays as it is.
    StatusCode status = DefaultIndexName(table_name, &default_name);
    if (IsFailure(status)) return status;
    index_name = default_name;
  }
  EngineName name;
  StatusCode status = name.Convert(index_name);
  SysFree(default_name);
  if (IsFailure(status)) return status;
  status = MdxOpen(index_handle, name.get(), kIndexOpenFlags);
  if (IsFailure(status)) return status;
  const bool mended = MdxFoundUnclean(*index_handle);
  if (mended) {
    // The program that last changed the file did not close it: its tags
    // may lack keys or name the wrong records. They are made anew from the
    // records, and the host learns that the file was mended.
    status = MdxRebuild(table, *index_handle, nullptr);
    if (IsFailure(status)) return status;
    status = SysStatusSet(kFileLengthIncorrect);
  }
  if (tag_name != nullptr) {
    status = MdxTagOpenByName(tag_handle, *index_handle, tag_name);
  } else if (tag_number >= 0) {
    status = MdxTagOpenByNumber(tag_handle, *index_handle, tag_number);
  }
  // A mended file's warning outlives the tag open's success.
  if (status == kOk && mended) {
    status = SysStatusSet(kFileLengthIncorrect);
  }
  return status;
}

}  // namespace

extern "C" XDB_API StatusCode XDB_CALL XDBOpenForWriteAndRead(
    const char* tableName, const char* memoName, const char* indexName,
    const char* tagName, int32_t* tableHandle, int32_t* memoHandle,
    int32_t* indexHandle, int32_t* tagHandle, int32_t tagNumber,
    uint32_t /*reserved*/) {
  if (tableName == nullptr || tableHandle == nullptr ||
      memoHandle == nullptr || indexHandle == nullptr ||
      tagHandle == nullptr) {
    return kParameterNull;
  }
  // Whatever is not opened below stays -1, so that closing never touches a
  // slot that this open did not take.
  *tableHandle = -1;
  *memoHandle = -1;
  *indexHandle = -1;
  *tagHandle = -1;

  EngineName name;
  StatusCode status = name.Convert(tableName);
  if (IsFailure(status)) return status;
  status = DbfOpen(tableHandle, name.get(), kTableOpenFlags, nullptr);
  if (IsFailure(status)) return status;

  if (memoName != nullptr) {
    status = name.Convert(memoName);
    if (IsFailure(status)) return status;
    status = DbtOpen(memoHandle, name.get(), kMemoOpenFlags);
    if (IsFailure(status)) return status;
  }
  status = OpenIndexAndTag(*tableHandle, tableName, indexName, tagName,
                           tagNumber, indexHandle, tagHandle);
  if (*indexHandle >= 0) OpenTableIndexSet(*tableHandle, *indexHandle);
  return status;
}

extern "C" XDB_API StatusCode XDB_CALL XDBCloseDataFile(int32_t* tableHandle,
                                                        int32_t* indexHandle,
                                                        int32_t* memoHandle,
                                                        int32_t* tagHandle,
                                                        uint32_t /*reserved*/) {
  if (tableHandle == nullptr || indexHandle == nullptr ||
      memoHandle == nullptr || tagHandle == nullptr) {
    return kParameterNull;
  }
  StatusCode status = kOk;
  if (HostHandle(*tableHandle)) {
    status = DbfClose(*tableHandle);
    if (IsFailure(status)) return status;
    OpenTableForget(*tableHandle);
  }
  if (*tagHandle > 0) {
    status = MdxTagClose(*tagHandle);
    if (IsFailure(status)) return status;
  }
  if (HostHandle(*indexHandle)) {
    status = MdxClose(*indexHandle);
    if (IsFailure(status)) return status;
    OpenTableForgetIndex(*indexHandle);
  }
  if (HostHandle(*memoHandle)) {
    status = DbtClose(*memoHandle);
    if (IsFailure(status)) return status;
  }
  return status;
}

extern "C" XDB_API StatusCode XDB_CALL XDBOpenTag(const char* tagName,
                                                  int32_t indexHandle,
                                                  int32_t* tagHandle,
                                                  int32_t tagNumber) {
  if (tagName == nullptr && tagNumber < 0) return kOk;
  if (tagHandle == nullptr) return kParameterNull;
  if (tagName != nullptr) {
    return MdxTagOpenByName(tagHandle, indexHandle, tagName);
  }
  return MdxTagOpenByNumber(tagHandle, indexHandle, tagNumber);
}

extern "C" XDB_API StatusCode XDB_CALL XDBCloseTag(int32_t tagHandle) {
  if (tagHandle < 0) return kOk;
  return MdxTagClose(tagHandle);
}

extern "C" XDB_API StatusCode XDB_CALL XDBUnlockFile(int32_t* tableHandle,
                                                     uint32_t /*reserved*/) {
  if (tableHandle == nullptr) return kParameterNull;
  return DbfUnlock(*tableHandle);
}

}  // namespace xdb
