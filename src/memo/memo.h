// Memo files (.dbt): open, close and create, reading and writing memo texts
// in both layouts, and the engine-wide current memo file.
#ifndef XDB_MEMO_MEMO_H_
#define XDB_MEMO_MEMO_H_

#include <cstdint>

#include "platform/platform.h"
#include "runtime/status.h"

namespace xdb {

// MemoFile flags.
constexpr uint32_t kMemoReadOnly = 0x01;
constexpr uint32_t kMemoOpen = 0x02;
constexpr uint32_t kMemoShared = 0x04;
constexpr uint32_t kMemoAutoLock = 0x08;

// The header lock byte while the lock is held.
constexpr uint8_t kMemoHeaderLocked = 4;

// The control block of one open memo file, owned by its handle slot.
struct MemoFile {
  uint32_t flags;   // kMemoReadOnly, kMemoOpen, kMemoShared, kMemoAutoLock
  FileHandle file;  // kInvalidFile while none is open
  uint16_t flush_each_write;  // 1: every write is flushed
  uint8_t header_lock;        // kMemoHeaderLocked while held, else 0
  int32_t block_count;        // file size / block size
  int32_t next_free_block;    // copy of the header's next free block
  int32_t block_size;
  int8_t memo_type;  // 1 to 7
};

// Engine-wide memo state, in one place.
struct MemoState {
  MemoFile* current;        // the memo file last selected
  char* text_being_filled;  // the buffer of the read in progress
};
MemoState& DbtState();

// ---- Open, close, create ---------------------------------------------------

// DbtOpen flags; the low byte is the memo type.
constexpr int32_t kDbtOpenTypeMask = 0xFF;
constexpr int32_t kDbtOpenReadOnly = 0x100;
constexpr int32_t kDbtOpenFlush = 0x200;
constexpr int32_t kDbtOpenShared = 0x400;
// Locks the header around each write; implies shared and flush. Given with
// kDbtOpenReadOnly, it is dropped but shared and flush stay.
constexpr int32_t kDbtOpenAutoLock = 0x800;

// Opens an existing memo file of the given memo type. On failure *handle is
// -1 and no slot stays in use.
StatusCode DbtOpen(int32_t* handle, const char16_t* name, int32_t flags);
// Releases the header lock if held, closes the file and frees the slot.
StatusCode DbtClose(int32_t handle);
// Closes the file and frees its slot without unlocking or writing anything
// (the engine's shutdown, after a close that failed).
void DbtDiscard(int32_t handle);
// Creates (or empties) a memo file holding only its header and closes it.
// blocks (1 to 32) is the block size in units of 512 bytes, used by type 2.
StatusCode DbtCreate(const char16_t* name, int32_t blocks, int32_t memo_type);

// Makes the memo file of handle current; kInvalidHandle when handle is not one.
StatusCode DbtSelect(int32_t handle);
// Re-reads the current file's next free block and block count.
StatusCode DbtHeaderRefresh();
// Takes and releases the current file's header lock.
StatusCode DbtHeaderLock();
StatusCode DbtHeaderUnlock();

// ---- Reading ---------------------------------------------------------------

// Read option: remove soft line breaks (0x8D and the byte after it).
constexpr int32_t kDbtReadRemoveSoftBreaks = 0x100;

// Reads the memo that begins at block into a new zero-terminated buffer,
// which the caller releases with SysFree. On failure *text is null.
StatusCode DbtRead(int32_t handle, int32_t block, char** text, int32_t option);
// As DbtRead, and *length receives the text's length without the
// terminating zero, for both layouts (0 after a failure).
StatusCode DbtReadWithLength(int32_t handle, int32_t block, char** text,
                             uint32_t* length, int32_t option);

// ---- Writing ---------------------------------------------------------------

// Write options: the high byte is the mode, the low byte the soft line length
// (0, or 10 to 132; terminated layouts only).
constexpr uint16_t kDbtWriteModeMask = 0xFF00;
constexpr uint16_t kDbtWriteNew = 0x0000;
constexpr uint16_t kDbtWriteReplace = 0x0100;
constexpr uint16_t kDbtSoftLineMask = 0x00FF;
constexpr int32_t kDbtSoftLineMin = 10;
constexpr int32_t kDbtSoftLineMax = 132;

// Stores a zero-terminated text. *block names the memo to replace in replace
// mode; on return it holds the block where the text begins.
StatusCode DbtWriteText(int32_t handle, uint32_t* block, const char* text,
                        uint16_t options);
// Stores length bytes of text (any bytes unless soft wrapping is asked for;
// wrapping stops at a zero byte).
StatusCode DbtWrite(int32_t handle, uint32_t* block, const char* text,
                    uint32_t length, uint16_t options);

// Gives the memo that begins at block back, for a caller whose record write
// failed after the memo was stored: the last memo of the file is cut off
// again (the header's next free block as before the write); another memo
// of the headed layout becomes the last run of the free chain, one of the
// terminated layout stays where it is (that layout has no free chain).
StatusCode DbtFree(int32_t handle, uint32_t block);

// For a caller that moves a memo without a moment when no record names a
// whole copy of it (write a copy, name it, write the text again where the
// old memo was, name that, give the copy back):
//
// Stores length bytes of text as a memo beginning at block, over room that
// the caller vouches no record names, with the bytes a new memo of that text
// would have (no soft wrapping). Room below the end of the memos (the
// terminated layout's next free block, the headed layout's block count) is
// written over as it is, and must hold no run of the headed layout's free
// chain (kInvalidCommand); a memo reaching past that end moves it there, after the
// text is written, and may begin past it by at most its own length in
// blocks (kInvalidCommand else): the blocks between stay unused.
StatusCode DbtWriteAt(int32_t handle, uint32_t block, const char* text,
                      uint32_t length);
// Ends the memos at block, which must not lie past their end: every block
// from there on, which the caller vouches no record names, is given back
// and the file cut there. In the headed layout no free run may lie past
// block (kInvalidCommand).
StatusCode DbtCut(int32_t handle, uint32_t block);

}  // namespace xdb

#endif  // XDB_MEMO_MEMO_H_
