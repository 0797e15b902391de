/* The host interface of the xdb driver: the records a host passes in and the
   exported functions. Plain C, natural alignment. */
#ifndef XDB_XDB_H_
#define XDB_XDB_H_

#include <stdint.h>

#include "xdb/export.h"

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/* Declares the plain C interface through which a host works with tables, memos, indexes and tags.
   Apart from the message lookup, the functions return a StatusCode and hand results back through
   pointers, so the host supplies the variables and areas to be filled. Handles are 32-bit integers
   that some calls take by value and others by address, and their order differs between calls, so
   each prototype must be followed exactly. Fields, bindings, key parts and tags travel as arrays
   of pointers to the small records below. */
typedef int32_t StatusCode;

/* Three 32-bit numbers follow the pointer, so with natural alignment the record takes 16 bytes
   where pointers have 4 bytes and 24, the last 4 padding, where they have 8. A host that declares
   it by hand must match this. */
typedef struct XdbField {
  char *name;
  uint32_t type;
  uint32_t width;
  uint32_t decimals;
} XdbField;

/* The offset is 16 bits wide, so no binding can point beyond byte 65535 of an area. The reserved
   member keeps it 4 bytes after hostType and cannot be dropped. */
typedef struct FieldBinding {
  const char *name;
  uint16_t hostType;
  uint16_t reserved;
  uint16_t offset;
} FieldBinding;

/* Two padding bytes follow hostType, which puts width at byte 8 and keyOffset at byte 12. The size
   is 16 bytes whatever the pointer size. */
typedef struct KeyPart {
  uint32_t reserved;
  uint16_t hostType;
  uint32_t width;
  uint32_t keyOffset;
} KeyPart;

/* The parts are reached through an array of pointers, not laid end to end. With 8-byte pointers, 4
   padding bytes precede that array's address. */
typedef struct KeyDescription {
  int32_t partCount;
  KeyPart **parts;
} KeyDescription;

typedef struct TagDef {
  const char *tagName;
  int32_t keyLength;
  int32_t keyFieldCount;
  XdbField **keyFields;
} TagDef;

XDB_API StatusCode XDB_CALL XDBInitXbase(uint32_t reserved);
XDB_API StatusCode XDB_CALL XDBTermXbase(uint32_t reserved);
XDB_API StatusCode XDB_CALL XDBOpenForWriteAndRead(
    const char *tableName, const char *memoName, const char *indexName,
    const char *tagName, int32_t *tableHandle, int32_t *memoHandle,
    int32_t *indexHandle, int32_t *tagHandle, int32_t tagNumber,
    uint32_t reserved);
/* The index handle comes before the memo handle here, while XDBOpenForWriteAndRead has memo before
   index. All are int32_t pointers, so the compiler accepts a swapped pair without a word. */
XDB_API StatusCode XDB_CALL XDBCloseDataFile(int32_t *tableHandle,
                                             int32_t *indexHandle,
                                             int32_t *memoHandle,
                                             int32_t *tagHandle,
                                             uint32_t reserved);
XDB_API StatusCode XDB_CALL XDBUnlockFile(int32_t *tableHandle,
                                          uint32_t reserved);
XDB_API StatusCode XDB_CALL XDBOpenTag(const char *tagName,
                                       int32_t indexHandle,
                                       int32_t *tagHandle, int32_t tagNumber);
XDB_API StatusCode XDB_CALL XDBCloseTag(int32_t tagHandle);
/* The third pointer level lets the call store the address of a whole field array in the caller's
   variable. XDBFreeSavedDataInfo takes that array with one level less, and its count is signed. */
XDB_API StatusCode XDB_CALL XDBFetchDataFileInfo(int32_t *tableHandle,
                                                 uint32_t *fieldCount,
                                                 uint32_t *recordSize,
                                                 XdbField ***savedDataInfo,
                                                 uint32_t reserved);
XDB_API StatusCode XDB_CALL XDBFreeSavedDataInfo(int32_t fieldCount,
                                                 XdbField **savedDataInfo,
                                                 uint32_t reserved);
XDB_API StatusCode XDB_CALL XDBNRecurringRecordsToRead(int32_t tableHandle,
                                                       uint32_t *recordCount,
                                                       uint32_t reserved);
/* The found result is 16 bits wide, so the host must pass the address of a two-byte variable, not
   of a one-byte bool. */
XDB_API StatusCode XDB_CALL XDBReadRecordByRecnoOrKey(
    int32_t *tableHandle, uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4,
    uint32_t r5, uint8_t *recordArea, FieldBinding **bindings,
    uint16_t *emptyFlags, uint32_t *recordNumber, uint16_t *found);
XDB_API StatusCode XDB_CALL XDBReadOrSearchRecordByKey(
    int32_t *tableHandle, int32_t *tagHandle, void *keyArea, uint32_t reserved,
    int32_t mode, KeyDescription *keyDescription, uint16_t *keyFound,
    uint8_t *recordArea, FieldBinding **bindings, uint16_t *emptyFlags,
    uint32_t *recordNumber, uint16_t *recordFound, int16_t restart);
XDB_API StatusCode XDB_CALL XDBFetchPersistentMemoField(int32_t memoHandle,
                                                        int32_t fieldValue,
                                                        char **data,
                                                        char *lengthText);
/* Takes the address of the data pointer, unlike XDBFreeSavedDataInfo, which gets the array itself
   and so cannot change the caller's variable. */
XDB_API StatusCode XDB_CALL XDBFreePersistentMemoField(char **data,
                                                       uint32_t reserved,
                                                       uint32_t engineOwned);
XDB_API StatusCode XDB_CALL XDBCreateTableNIndex(
    const char *tableName, int32_t fieldCount, XdbField **fields,
    const char *indexName, int32_t tagCount, TagDef **tags, int16_t memoFlag);
XDB_API StatusCode XDB_CALL XDBPutFieldData(int32_t tableHandle,
                                            int32_t memoHandle,
                                            const void *value,
                                            int32_t fieldType,
                                            uint32_t fieldNumber,
                                            const char *fieldName,
                                            const char *lengthText);
XDB_API StatusCode XDB_CALL XDBInsertRecordAndTag(int32_t handle,
                                                  const void *recordOrMemo,
                                                  uint32_t *number,
                                                  int16_t memoFlag,
                                                  int32_t tagHandle,
                                                  uint32_t reserved);
/* Differs from XDBInsertRecordAndTag in taking an array of tag handles with its count, and in
   having no reserved parameter. */
XDB_API StatusCode XDB_CALL XDBInsertRecordAndTagsForZPH(
    int32_t handle, const void *recordOrMemo, uint32_t *number,
    int16_t memoFlag, int32_t *tagHandles, int32_t tagCount);
XDB_API StatusCode XDB_CALL XDBUpdateRecord(int32_t tableHandle,
                                            int32_t tagHandle,
                                            const void *recordImage,
                                            uint32_t *recordNumber,
                                            uint32_t reserved);
XDB_API StatusCode XDB_CALL XDBDeleteRecord(int32_t *tableHandle,
                                            int32_t *tagHandle,
                                            const void *key,
                                            uint32_t *recordNumber,
                                            uint32_t reserved);
XDB_API StatusCode XDB_CALL XDBDropTable(int32_t *tableHandle,
                                         uint32_t reserved);
/* The buffer holds 255 UTF-16 units on every target. */
XDB_API uint32_t XDB_CALL XDBGetMsgFromResource(uint32_t code,
                                                char16_t *buffer);

#ifdef __cplusplus
}
#endif

#endif /* XDB_XDB_H_ */
