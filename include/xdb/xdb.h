/* The host interface of the xdb driver: the records a host passes in, the
   constants it passes, and the exported functions. Plain C, natural
   alignment; on 32-bit Windows every function uses the stdcall convention
   (xdb/export.h).

   Every function returns a StatusCode: 0 success, 201 to 213 success with a
   warning, -201 to -285 failure (XDBGetMsgFromResource gives the text).

   A host's usual sequence:

     XDBInitXbase                          once, before anything else
     XDBOpenForWriteAndRead                table, memo file, index file, tag
     XDBFetchDataFileInfo                  the fields; lay out a record area
     XDBReadRecordByRecnoOrKey             records 1, 2, ... until found is 0
     XDBReadOrSearchRecordByKey            walk a tag or seek a key
     XDBFetchPersistentMemoField           a memo's text, then
     XDBFreePersistentMemoField            give it back
     XDBPutFieldData + XDBInsertRecordAndTag   append a record with its key
     XDBUpdateRecord, XDBDeleteRecord      rewrite, delete
     XDBFreeSavedDataInfo, XDBCloseDataFile
     XDBTermXbase                          once per XDBInitXbase

   Traps:
   - Bindings: pass one FieldBinding per field of the table, in field order.
     The driver reads as many bindings as the table has fields; a shorter
     array makes it read past the host's array.
   - The record buffer: each open table has one record buffer. A read fills
     it with the record read, a field put changes one field in it, and an
     append or update with a null image writes it. A host that appends row
     after row must put every field of every row, memo fields included, or
     the previous row's value (and its memo block number) is written again.
     To change some fields of a record, read that record first, then put
     the fields and update it with a null image.
   - A failed open can leave files open: XDBOpenForWriteAndRead sets each
     handle it opened (the others to -1); call XDBCloseDataFile with them
     whatever the status.
   - A table without an index file opens with a negative status (-246) and
     its table handle set.
   - A negative status stays the engine's last status and holds back every
     read until the next table operation succeeds (XDBNRecurringRecordsToRead
     on an open table is one).
   - Before XDBInitXbase (and after the last XDBTermXbase) no file can be
     opened or created (-208, "No handles available") and handles name
     nothing (-213); only XDBGetMsgFromResource works.
   - Threads: the engine is not thread-safe. One engine per process; call it
     from one thread at a time.
   - Diagnosis: with XDB_TRACE=FILE in the environment when the engine
     starts (the first XDBInitXbase), the engine appends one line per step
     of every failure to FILE ("module<TAB>line<TAB>status"). FILE is taken
     relative to the working directory and must be shorter than 30
     characters; a longer name gives no trace. */
#ifndef XDB_XDB_H_
#define XDB_XDB_H_

#include <stdint.h>

#include "xdb/export.h"

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

typedef int32_t StatusCode;

/* ---- Constants ---------------------------------------------------------- */

/* Host types: the binary form a numeric field (N, F) is delivered in
   (FieldBinding.hostType), and the form of a key part (KeyPart.hostType).
   Every value has a form; those not named here are 16-bit integers.

   type   read by number (XDBReadRecordByRecnoOrKey)   read by key
   0, 1   8-bit integer, truncated                      16-bit integer
   4, 5   32-bit integer, truncated                     32-bit integer
   6, 7   64-bit double: the value x 100.0              the same
   10     32-bit integer; -1.0 also sets the empty flag 16-bit integer
   other  16-bit integer, truncated                     16-bit integer

   A value beyond the slot's integer keeps to the values its signed or
   unsigned reading holds (300 in an 8-bit slot arrives as 255). */
#define XDB_HOST_INT8 0
#define XDB_HOST_INT8_OTHER 1
#define XDB_HOST_INT16 2
#define XDB_HOST_INT32 4
#define XDB_HOST_INT32_OTHER 5
#define XDB_HOST_DOUBLE_X100 6
#define XDB_HOST_DOUBLE_X100_OTHER 7
#define XDB_HOST_INT32_MINUS_ONE_EMPTY 10
/* A key part that is text (zero-terminated in the key area). */
#define XDB_HOST_TEXT 11

/* Modes of XDBReadOrSearchRecordByKey. The two walks step through the tag
   in key order; 13 with restart set puts the tag on its first key first and
   then seeks as XDB_SEEK_EQUAL_OR_LESS; every other mode is a seek mode. */
#define XDB_MODE_WALK_BY_KEY 65    /* 'A': read the record each key names */
#define XDB_MODE_WALK_BY_RECORD 66 /* 'B': read the record after the current one */
#define XDB_MODE_RESTART_SEEK 13

/* Seek modes: where a seek of a key leaves the tag, and the record read.
   For a character tag a shorter key text matches every key it begins
   (except in XDB_SEEK_EXACT). "Before" and "less" are in key order. */
#define XDB_SEEK_EQUAL_OR_BEFORE 1   /* the first equal key, else the one before */
#define XDB_SEEK_EXACT 2             /* equal key and equal record number */
#define XDB_SEEK_LESS 11             /* the greatest key less than the key */
#define XDB_SEEK_LESS_OR_EQUAL 12    /* equal, else the greatest key less */
#define XDB_SEEK_EQUAL_OR_LESS 13    /* as 12; in a descending tag 204 when not equal */
#define XDB_SEEK_GREATER_OR_EQUAL 14 /* the least key not less than the key */
#define XDB_SEEK_GREATER 15          /* the least key greater than the key */
/* Added to a seek mode: the walk steps that follow (mode 65, restart 0)
   report 204 at the first key that differs from the one sought. */
#define XDB_SEEK_CONTINUE 64

/* Field type letters (XdbField.type; also XDBPutFieldData's field type).
   A field described as "T" is an N field of width 20 without decimals. */
#define XDB_FIELD_CHARACTER 'C'
#define XDB_FIELD_NUMERIC 'N'
#define XDB_FIELD_FLOAT 'F'
#define XDB_FIELD_DATE 'D'
#define XDB_FIELD_LOGICAL 'L'
#define XDB_FIELD_MEMO 'M'
#define XDB_FIELD_BINARY 'B'
#define XDB_FIELD_GENERAL 'G'
#define XDB_FIELD_WHOLE_NUMBER 'T'

/* The memo flag of XDBCreateTableNIndex (create a memo file), and of
   XDBInsertRecordAndTag and XDBInsertRecordAndTagsForZPH (the call writes a
   memo text, not a record). */
#define XDB_MEMO 1
#define XDB_NO_MEMO 0

/* XDBFreePersistentMemoField's third argument: what the host fetched. */
#define XDB_FREE_MEMO_TEXT 0
#define XDB_FREE_BINARY_MEMO 1

/* A handle variable that names no file. */
#define XDB_NO_HANDLE (-1)
/* Binding 0 with this name (in any letter case) skips field 0. */
#define XDB_RECORD_NUMBER_BINDING "RecordNum"
/* Room of a message buffer, in UTF-16 units, and of a memo length text. */
#define XDB_MESSAGE_SIZE 255
#define XDB_LENGTH_TEXT_SIZE 12

/* ---- Records ------------------------------------------------------------ */

/* A field: an entry of the description XDBFetchDataFileInfo hands out
   (driver-owned), or a field the host describes to XDBCreateTableNIndex
   (host-owned). */
typedef struct XdbField {
  char *name;        /* zero-terminated, at most 10 characters */
  uint32_t type;     /* a type letter (XDB_FIELD_...) */
  uint32_t width;    /* the field's width in the table */
  uint32_t decimals; /* decimal places; 0 in a description */
} XdbField;

/* Where one field of a record goes in the host's record area; host-made,
   one per field in field order. */
typedef struct FieldBinding {
  const char *name;  /* read for binding 0 only: XDB_RECORD_NUMBER_BINDING */
  uint16_t hostType; /* the form of a numeric field (XDB_HOST_...) */
  uint16_t reserved; /* not read */
  uint16_t offset;   /* byte offset of the field's slot in the record area */
} FieldBinding;

/* One part of a key, as the host holds it in its key area; host-made. */
typedef struct KeyPart {
  uint32_t reserved; /* not read */
  uint16_t hostType; /* XDB_HOST_TEXT, XDB_HOST_INT32 (or _OTHER) for a
                        32-bit integer, any other for a 16-bit integer */
  uint32_t width;    /* the part's width in a seek key of several parts
                        (its low 16 bits) */
  uint32_t keyOffset; /* byte offset of the part's value in the key area */
} KeyPart;

/* A key: its parts in key order; host-made. */
typedef struct KeyDescription {
  int32_t partCount;
  KeyPart **parts; /* partCount pointers */
} KeyDescription;

/* A tag to create: its key is made of the fields named, in order (a
   numeric field as STR(name,width,decimals), in keys of several fields a
   date field as DTOC(name)); host-made. */
typedef struct TagDef {
  const char *tagName;  /* 1 to 10 characters */
  int32_t keyLength;    /* the key length of a character key, 1 to 100 */
  int32_t keyFieldCount;
  XdbField **keyFields; /* keyFieldCount fields of the table */
} TagDef;

/* ---- Start-up and shutdown ---------------------------------------------- */

/* Starts the driver, or counts one more user of it: the first call starts
   the engine (and reads XDB_TRACE), every call sets the date format the
   host's values use. reserved: ignored. Returns 0, or the engine's start
   failure (-203, -213), after which nothing is counted and a later call
   starts afresh. */
XDB_API StatusCode XDB_CALL XDBInitXbase(uint32_t reserved);

/* Counts one user less; the last closes every table, memo and index file
   still open (writing back what changed) and stops the engine. A call with
   no user left does nothing. Returns 0, or the failure of writing back a
   file left open (each file is closed and released all the same). */
XDB_API StatusCode XDB_CALL XDBTermXbase(uint32_t reserved);

/* ---- Open tables -------------------------------------------------------- */

/* Opens a table exclusively for reading and writing, with its memo file (if
   memoName is given), its index file and one tag.
   tableName: the table file, in the ANSI code page. memoName: its memo
   file, or NULL for none. indexName: the index file, or NULL for the
   table's name with its last extension replaced by ".mdx". tagName: a tag
   to open by name, or NULL; then tagNumber >= 0 opens the tag of that
   place (0 the first), tagNumber < 0 no tag.
   Out: *tableHandle, *memoHandle, *indexHandle, *tagHandle: each handle
   opened, XDB_NO_HANDLE for each file not opened (a tag handle is the
   tag's slot x 65536 + the index handle).
   Returns the status of the last step: 0 or a warning (207 when a file's
   length is not what its header says); -221 for a NULL name or handle
   pointer; -246 for a file missing or in use (also a missing index file);
   -218 to -232 for a damaged table header; -250 for a tag not found;
   -208 before XDBInitXbase.
   An index file that the program which last changed it never closed (it
   died, or its close failed) is found marked: every tag of it is rebuilt
   from the table's records before the tag opens, and the open returns 207;
   a rebuild that fails returns its status and the file stays marked.
   After a failure the files opened before it stay open, their handles set:
   close them with XDBCloseDataFile. */
XDB_API StatusCode XDB_CALL XDBOpenForWriteAndRead(
    const char *tableName, const char *memoName, const char *indexName,
    const char *tagName, int32_t *tableHandle, int32_t *memoHandle,
    int32_t *indexHandle, int32_t *tagHandle, int32_t tagNumber,
    uint32_t reserved);

/* Closes a table, its tag, its index file and its memo file, in that order,
   writing back what changed (the table's header with today's date). Each
   argument points to the host's handle variable (read, not changed);
   handles outside 0 to 2000 (XDB_NO_HANDLE) and tag handles <= 0 are
   skipped. Returns 0 (also when nothing was open), -221 for a NULL
   pointer, or the first close that failed (-213 for a handle that names no
   such file, -201 for a write that failed); the files after it in the
   order stay open. */
XDB_API StatusCode XDB_CALL XDBCloseDataFile(int32_t *tableHandle,
                                             int32_t *indexHandle,
                                             int32_t *memoHandle,
                                             int32_t *tagHandle,
                                             uint32_t reserved);

/* Checks that *tableHandle names an open table (the driver holds no
   locks): 0, -213, or -221 for a NULL pointer. */
XDB_API StatusCode XDB_CALL XDBUnlockFile(int32_t *tableHandle,
                                          uint32_t reserved);

/* Opens a further tag of an open index file: by tagName if given, else by
   tagNumber (>= 0, 0 the first). Out: *tagHandle. With a NULL name and a
   negative number nothing is opened and 0 returned, *tagHandle unchanged.
   Returns 0, -213 (not an index handle), -250 (no such tag), -221 (NULL
   tagHandle). */
XDB_API StatusCode XDB_CALL XDBOpenTag(const char *tagName,
                                       int32_t indexHandle,
                                       int32_t *tagHandle, int32_t tagNumber);

/* Closes one tag; a negative handle is skipped (0). Returns 0, -213 (its
   low 16 bits name no open index file) or -248 (no open tag there). */
XDB_API StatusCode XDB_CALL XDBCloseTag(int32_t tagHandle);

/* ---- Table description -------------------------------------------------- */

/* Describes an open table. In: *tableHandle. Out: *fieldCount; *recordSize,
   the sum of the field widths plus 1 for each C, D and L field (a guide
   only: the slots a host lays out follow the forms of FieldBinding, and an
   N field delivered as a double takes 8 bytes whatever its width);
   *savedDataInfo, an array of *fieldCount field descriptions in field order
   (an N field of width 20 without decimals is described as "T", decimals
   are 0). The array belongs to the driver: give it back with
   XDBFreeSavedDataInfo. Returns 0, -213 (not an open table), -221 (NULL
   pointer), -203 (out of memory); after a failure *savedDataInfo is not
   written. */
XDB_API StatusCode XDB_CALL XDBFetchDataFileInfo(int32_t *tableHandle,
                                                 uint32_t *fieldCount,
                                                 uint32_t *recordSize,
                                                 XdbField ***savedDataInfo,
                                                 uint32_t reserved);

/* Releases a description that XDBFetchDataFileInfo handed out, with all
   its entries (whatever fieldCount says). NULL, or an array already
   released, is skipped. Returns 0. */
XDB_API StatusCode XDB_CALL XDBFreeSavedDataInfo(int32_t fieldCount,
                                                 XdbField **savedDataInfo,
                                                 uint32_t reserved);

/* The number of records of an open table, deleted ones included, into
   *recordCount (0 after a failure). Returns 0, -213, -221. */
XDB_API StatusCode XDB_CALL XDBNRecurringRecordsToRead(int32_t tableHandle,
                                                       uint32_t *recordCount,
                                                       uint32_t reserved);

/* ---- Reading ------------------------------------------------------------ */

/* Reads record *recordNumber of the table and delivers every field into the
   host's record area, at the offset of its binding:
     C   the text without trailing spaces, zero-terminated (at most 255
         characters)
     D   32-bit day number (the julian day number less one); -1 when empty
     N F by the binding's host type (see XDB_HOST_...)
     L   16-bit integer 1 or 0
     M   32-bit first block of the memo (pass it to
         XDBFetchPersistentMemoField); B the negated block
     G and other types: the slot is left untouched.
   r1 to r5: ignored. bindings: one per field, in field order (binding 0
   named XDB_RECORD_NUMBER_BINDING skips field 0). emptyFlags: NULL, or one
   16-bit flag per field, set to 1 for an empty field (0 delivered), else 0.
   Out: *found, 1 when a record was delivered (deleted ones too), 0 when
   the number lies outside the table (status 0: the end of a walk).
   Returns 0; the last status if it is negative on entry (nothing is read);
   -213 (not an open table), -221 (a NULL pointer or binding), or the
   failure of a C, M or B field, which ends the delivery (fields before it
   are delivered). Numbers, logicals and dates that cannot be read arrive
   as 0 (dates -1), flagged empty. */
XDB_API StatusCode XDB_CALL XDBReadRecordByRecnoOrKey(
    int32_t *tableHandle, uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4,
    uint32_t r5, uint8_t *recordArea, FieldBinding **bindings,
    uint16_t *emptyFlags, uint32_t *recordNumber, uint16_t *found);

/* Reads a record through a tag, then delivers it as
   XDBReadRecordByRecnoOrKey does, except that numeric fields take 32 bits
   for host types 4 and 5, a double for 6 and 7 and 16 bits for every other
   host type, and the slots of B fields are left untouched.
   mode XDB_MODE_WALK_BY_KEY (65) or XDB_MODE_WALK_BY_RECORD (66): a walk.
   restart nonzero puts the tag on its first key (mode 66 then reads record
   1) and leaves the key area as it is; restart 0 steps to the next key and
   decodes it into the key area: a text part takes the rest of the key as
   zero-terminated text (at most the key length, whatever its width) and
   the next part starts after its terminator; an integer part reads the
   next 8 characters as a decimal number (date and numeric tags: the day
   number or value). Mode 66 then reads the record after the table's
   current one.
   Any other mode: a seek (XDB_SEEK_..., XDB_MODE_RESTART_SEEK) of the key
   assembled from the key area: one text part is its whole text; one integer
   part is its decimal number right-justified in 8 characters; several
   parts each take their width in turn. The seek sets *recordNumber.
   keyArea: the key parts' values at their key offsets (written by walks).
   keyDescription: the parts (may be NULL for walks). reserved: ignored.
   Out: *keyFound, 1 when a key was found; *recordNumber; *recordFound, 1
   when a record was delivered.
   Returns 0; for walks the tag's warning with *keyFound 0 (202 the tag is
   empty, 203 no more keys, 204 past a XDB_SEEK_CONTINUE seek's keys); for
   a seek 202 on an empty tag; -248 (not an open tag), -212 (a seek mode
   not defined), -221 (a NULL pointer), or a failure as in
   XDBReadRecordByRecnoOrKey. After a failure of the tag nothing is
   delivered. */
XDB_API StatusCode XDB_CALL XDBReadOrSearchRecordByKey(
    int32_t *tableHandle, int32_t *tagHandle, void *keyArea, uint32_t reserved,
    int32_t mode, KeyDescription *keyDescription, uint16_t *keyFound,
    uint8_t *recordArea, FieldBinding **bindings, uint16_t *emptyFlags,
    uint32_t *recordNumber, uint16_t *recordFound, int16_t restart);

/* ---- Memo fields -------------------------------------------------------- */

/* Fetches the memo that a delivered M or B field names. fieldValue >= 1: a
   text memo at that block; *data receives its text, zero-terminated, with
   soft line breaks (0x8D or 0xEC before a line feed) removed and tabs made
   spaces; lengthText is not written. fieldValue <= 0: a binary memo at
   block -fieldValue; *data receives its bytes as stored and lengthText
   (XDB_LENGTH_TEXT_SIZE bytes) their length in decimal, "0" after a
   failure. *data belongs to the driver: give it back with
   XDBFreePersistentMemoField. Returns 0, -213 (not an open memo file),
   -221 (NULL data, or NULL lengthText for a binary memo), -204 (a block
   outside the file), -206 (a damaged memo), -202 (a short read), -203.
   After a failure *data is not written (a text memo) or NULL (a binary
   memo). */
XDB_API StatusCode XDB_CALL XDBFetchPersistentMemoField(int32_t memoHandle,
                                                        int32_t fieldValue,
                                                        char **data,
                                                        char *lengthText);

/* Gives back what XDBFetchPersistentMemoField handed out and sets *data to
   NULL. engineOwned: XDB_FREE_BINARY_MEMO or XDB_FREE_MEMO_TEXT; the driver
   releases each block as it was made, whatever it says. A NULL pointer, or
   one the driver did not hand out or took back already, is left alone.
   Returns 0. */
XDB_API StatusCode XDB_CALL XDBFreePersistentMemoField(char **data,
                                                       uint32_t reserved,
                                                       uint32_t engineOwned);

/* ---- Creation ----------------------------------------------------------- */

/* Creates an empty table tableName with its extension replaced by ".dbf",
   a memo file ".dbt" when memoFlag is XDB_MEMO, and an index file (indexName
   or the table's name, with ".mdx") holding one empty tag per TagDef; then
   closes them (open the table with XDBOpenForWriteAndRead). fields:
   fieldCount fields (names of 1 to 10 characters; type "T" makes an N field
   of width 20; D, L and M fields take their own widths). A table created
   with tags records in its header that it has a production index, so that
   other programs keep its tags too. Returns 0; -227 to -231 for a field
   refused, -250 a tag name, -223 a key length, -207 a key field the table
   lacks or of a type no key is made of, -214 an index name over 8
   characters, -254 a negative tag count, -208 more than 47 tags or no
   handle free (before XDBInitXbase, after the last XDBTermXbase, or with
   every handle in use), -221 a NULL pointer; these are refused before any
   file is touched, so an existing table of that name stays as it was. A
   failure while writing (-246, -201) leaves the table file empty, so that
   no table opens without its index; the next creation replaces the files. */
XDB_API StatusCode XDB_CALL XDBCreateTableNIndex(
    const char *tableName, int32_t fieldCount, XdbField **fields,
    const char *indexName, int32_t tagCount, TagDef **tags, int16_t memoFlag);

/* ---- Writing ------------------------------------------------------------ */

/* Puts one field value into the table's record buffer (it reaches the file
   with the next append or update with a NULL image). The field: fieldName
   if given (any letter case), else number fieldNumber (0 the first).
   fieldType XDB_FIELD_MEMO: value is a memo text, written as a new memo of
   memoHandle (an empty text as one space) and the field takes its block;
   XDB_FIELD_BINARY: value holds the number of bytes lengthText gives in
   decimal, written the same way. Any other fieldType: value is in the form
   of the field's own type: C zero-terminated text, N and F a double, D a
   date text YYYYMMDD (blank or empty for no date), L one byte ("T", "F",
   "Y", "N", 1, 0, "?" or a space for none), M and B a 32-bit block number.
   Returns 0, or a warning (205 the text was cut to the width, 206 the
   number was rounded); -213, -227 (no field of that number), -228 (no
   field of that name), -233 (a value the field cannot hold, a memo put
   into a field that is no memo field, a bad length text), -215 (not a
   date), -221 (NULL value). After a failure the field is unchanged (a memo
   already written stays unused in the memo file). */
XDB_API StatusCode XDB_CALL XDBPutFieldData(int32_t tableHandle,
                                            int32_t memoHandle,
                                            const void *value,
                                            int32_t fieldType,
                                            uint32_t fieldNumber,
                                            const char *fieldName,
                                            const char *lengthText);

/* Appends a record and adds its key to one tag. recordOrMemo: a record
   image, or NULL for the record buffer as reads and field puts left it.
   A record image is the deletion flag byte (a space), then one slot per
   field in field order: C width + 1 bytes of zero-terminated text, D 11
   bytes of date text, N and F a double, M a 32-bit block number, every
   other type its width in bytes. Out: *number, the new record's number.
   tagHandle: the tag to key; below 0 none. reserved: ignored.
   With memoFlag XDB_MEMO, handle is a memo handle and recordOrMemo a text
   written as a new memo: *number receives the block it starts at; no
   record is written.
   Returns 0 or a warning (205, 206 from the fields; 211 the tag holds the
   key already), or the first failure: -213, -221, a field's failure (nothing
   written), a key's failure (the record stays appended; XDBUpdateRecord
   adds its key again). */
XDB_API StatusCode XDB_CALL XDBInsertRecordAndTag(int32_t handle,
                                                  const void *recordOrMemo,
                                                  uint32_t *number,
                                                  int16_t memoFlag,
                                                  int32_t tagHandle,
                                                  uint32_t reserved);

/* As XDBInsertRecordAndTag, with the record's key added to each of tagCount
   tags of tagHandles in order, stopping at the first failure (the keys of
   earlier tags stay added). tagCount 0 only appends. -254 for a negative
   tagCount. */
XDB_API StatusCode XDB_CALL XDBInsertRecordAndTagsForZPH(
    int32_t handle, const void *recordOrMemo, uint32_t *number,
    int16_t memoFlag, int32_t *tagHandles, int32_t tagCount);

/* Rewrites record *recordNumber from a record image (as for
   XDBInsertRecordAndTag), or from the record buffer when recordImage is
   NULL (read the record first, then put the fields that change). The
   record's keys move with it: in tagHandle and in the other tags open on
   its index file, a key that the rewrite changes is taken out and the new
   one added (tagHandle below 0: only the record is written). reserved:
   ignored. Returns 0, 211 (the key stayed as it was), -204 (no such
   record), -213, -221, or the first failure; the record stays rewritten
   after a key's failure. */
XDB_API StatusCode XDB_CALL XDBUpdateRecord(int32_t tableHandle,
                                            int32_t tagHandle,
                                            const void *recordImage,
                                            uint32_t *recordNumber,
                                            uint32_t reserved);

/* Marks record *recordNumber deleted and removes key (the key as the tag
   holds it: for a character tag its text, for others the key's bytes)
   with that record from tag *tagHandle (below 0: only the mark). The
   record stays in the table, readable with *found 1. Returns 0, 204 (the
   tag held no such key), 202 (the tag is empty now), -204 (no such record),
   -213, -221; a key that cannot be read leaves the record unmarked. */
XDB_API StatusCode XDB_CALL XDBDeleteRecord(int32_t *tableHandle,
                                            int32_t *tagHandle,
                                            const void *key,
                                            uint32_t *recordNumber,
                                            uint32_t reserved);

/* Removes every record of the table and every key of the index file opened
   with it; the files stay. Returns 0, -213, -221, or the failure of
   emptying the tags (the records are then all still there). */
XDB_API StatusCode XDB_CALL XDBDropTable(int32_t *tableHandle,
                                         uint32_t reserved);

/* ---- Messages ----------------------------------------------------------- */

/* The message text of a status code (passed as its 32-bit pattern) into
   buffer, which holds XDB_MESSAGE_SIZE UTF-16 units: zero-terminated UTF-16
   text, and 0 returned. A code without a message gives 1 and the fallback
   text as single-byte characters (read buffer as char *). Works without
   XDBInitXbase. Note: this export returns a count, not a StatusCode. */
XDB_API uint32_t XDB_CALL XDBGetMsgFromResource(uint32_t code,
                                                char16_t *buffer);

#ifdef __cplusplus
}
#endif

#endif /* XDB_XDB_H_ */
