// The engine runtime: last status and error trace, start-up and the handle
// table, memory, the file layer, byte-range locks and today's date.
#ifndef XDB_RUNTIME_SYS_H_
#define XDB_RUNTIME_SYS_H_

#include <cstdint>

#include "platform/platform.h"
#include "runtime/status.h"

namespace xdb {

// ---- Last status and error trace ----------------------------------------

StatusCode SysStatusGet();
StatusCode SysStatusSet(StatusCode status);

// Appends "module<TAB>line<TAB>status<LF>" to the trace file when the trace
// switch is on; a file that cannot be opened is skipped.
void SysTrace(const char* module, uint32_t line, StatusCode status);

// Stores status as the last status, adds a trace line and returns it: the
// one-line form of "fail here".
StatusCode SysFail(const char* module, uint32_t line, StatusCode status);

// The two trace settings. SysInit turns the trace off.
constexpr uint32_t kTraceFileNameSize = 30;
void SysTraceSwitchSet(int32_t on);
int32_t SysTraceSwitch();
// Names the trace file; a name of 30 or more bytes is cut to 29.
void SysTraceFileSet(const char* name);

// For diagnosis, the environment variable XDB_TRACE names a trace file and
// so turns the trace on; the driver's start and the tool read it after the
// engine starts. kOff: unset or empty, nothing changed. kNameTooLong: a name
// of kTraceFileNameSize bytes or more, nothing changed (a cut name would
// write some other file).
enum class TraceSetting { kOff, kOn, kNameTooLong };
TraceSetting SysTraceFromEnvironment();

// ---- Start-up, handle table, shutdown -----------------------------------

enum SlotKind : uint8_t {
  kSlotFree = 0,
  kSlotTable = 1,
  kSlotMemo = 3,
  kSlotIndex = 5,
};
constexpr int32_t kSlotKindMax = 8;
constexpr int32_t kCloseFunctionCount = 10;
constexpr int32_t kReservedHandles = 5;
constexpr int32_t kSysInitHandleCountOption = 0x100;

using SysCloseFunction = StatusCode (*)(int32_t handle);
// Gives up an open file without writing anything back: closes it and frees
// its slot and blocks, whatever state a failed close left it in.
using SysDiscardFunction = void (*)(int32_t handle);

StatusCode SysInit(int32_t max_handles, int32_t options);
// Closes every slot still in use through its kind's close, in handle order,
// then frees the handle and lock tables. A slot whose close fails is
// discarded all the same (nobody is left to retry it), so every file is
// closed and every lock given up; the first failure is the result (and the
// last status), else 0.
StatusCode SysTerm();

// Registers the close and discard operations of a kind (each kind's open
// does this every time it runs); SysTerm calls them for every slot of that
// kind still in use. Without a discard, a slot whose close failed only has
// its control block freed.
void SysCloseRegister(int32_t kind, SysCloseFunction close,
                      SysDiscardFunction discard = nullptr);

// Takes the lowest free slot for a control block of block_size zero-filled
// bytes.
StatusCode SysSlotAlloc(int32_t* handle, int32_t kind, uint32_t block_size,
                        void** block);
// The control block of handle when it is a slot of that kind, else null.
void* SysSlotBlock(int32_t handle, int32_t kind);
// Frees the slot's control block and marks it free (each kind's close).
void SysSlotRelease(int32_t handle);

int32_t SysSlotCount();
int32_t SysSlotsInUse();
// Whether a slot is free for the next open: never before start-up or after
// shutdown (there is no handle table then), nor with every slot in use. An
// operation that must open a file after changing another asks this first.
bool SysSlotAvailable();

// Typed form of SysSlotAlloc for a control block type.
template <typename Block>
StatusCode SysSlotAllocOf(int32_t* handle, int32_t kind, Block** block) {
  void* raw = nullptr;
  StatusCode status = SysSlotAlloc(handle, kind, sizeof(Block), &raw);
  if (block != nullptr) *block = static_cast<Block*>(raw);
  return status;
}

// ---- Memory -------------------------------------------------------------

// A zero-filled block; on failure kMemoryAllocationError and *block is null.
StatusCode SysAlloc(void** block, uint32_t size);
// Resizes *block (growth is zero-filled); on failure kMemoryAllocationError and
// the old block stays in *block unchanged.
StatusCode SysRealloc(void** block, uint32_t size);
// Releases a block of SysAlloc or SysRealloc; null is allowed. Returns 0.
StatusCode SysFree(void* block);

template <typename T>
StatusCode SysAllocOf(T** block, uint32_t count) {
  void* raw = nullptr;
  StatusCode status = SysAlloc(&raw, static_cast<uint32_t>(sizeof(T)) * count);
  *block = static_cast<T*>(raw);
  return status;
}

// For tests: makes the nth allocation from now fail (1 = the next one), 0
// switches failures off. Returns the number of allocations made since the
// last call.
uint32_t SysAllocFailAt(uint32_t nth);
// Blocks from SysAlloc/SysRealloc not yet freed.
int32_t SysAllocOutstanding();

// ---- File layer ----------------------------------------------------------

// Open flags of SysFileOpen.
constexpr int32_t kOpenReadOnly = 0x100;
constexpr int32_t kOpenShared = 0x400;
// Control flags that SysFileOpen sets.
constexpr uint32_t kControlReadOnly = 0x01;
constexpr uint32_t kControlShared = 0x04;

StatusCode SysFileOpen(FileHandle* file, const char16_t* name,
                       int32_t open_flags, uint32_t* control_flags);
StatusCode SysFileCreate(FileHandle* file, const char16_t* name);
StatusCode SysHandleClose(FileHandle file);
StatusCode SysFileSeek(FileHandle file, uint32_t offset);
StatusCode SysFileTell(FileHandle file, uint32_t* position);
StatusCode SysFileSize(FileHandle file, uint32_t* size);
StatusCode SysFileAtEnd(FileHandle file, int32_t* at_end);
StatusCode SysFileRead(FileHandle file, void* buffer, uint32_t count);
StatusCode SysFileReadAll(FileHandle file, void* buffer, uint32_t count);
StatusCode SysFileWrite(FileHandle file, const void* buffer, uint32_t count,
                        int16_t flush);
StatusCode SysFileFlush(FileHandle file);
StatusCode SysFileTruncate(FileHandle file, uint32_t length);
// The number of bytes the last SysFileRead transferred (65535 after
// SysFileReadAll).
uint16_t SysLastReadCount();

// ---- Byte-range locks ----------------------------------------------------

constexpr int32_t kLockRange = 0;
constexpr int32_t kUnlockRange = 1;

StatusCode SysLock(FileHandle file, int32_t unlock, uint32_t offset,
                   uint32_t length);
// 1 when the lock list holds exactly this range of this file, else 0.
int32_t SysLockHeld(FileHandle file, uint32_t offset, uint32_t length);
int32_t SysLockCount();

// ---- Clock ---------------------------------------------------------------

StatusCode SysToday(int32_t* year, int32_t* month, int32_t* day,
                    int32_t* weekday);

// ---- Date format number --------------------------------------------------
// The engine-wide number of the current date format; SysInit sets it from
// its options, the date family reads and changes it.
int32_t SysDateFormatGet();
void SysDateFormatSet(int32_t format);

}  // namespace xdb

#endif  // XDB_RUNTIME_SYS_H_
