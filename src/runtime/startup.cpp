// Engine start-up and shutdown, the handle table, and opening and closing
// files.
#include <cstdint>
#include <cstring>

#include "runtime/state.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Builds the array of handle slots in g_runtime, lends its entries to open files, and opens,
// creates and closes files through the platform layer. SysInit must come first: it makes the
// tables and clears the registered close functions, so a kind has to register again after each
// start. SysSlotAlloc ties a control block to a slot, SysSlotBlock finds it again by handle and
// kind, and SysSlotRelease gives both back. SysTerm runs the registered closes over the slots
// still taken and then drops the tables.
constexpr char kModule[] = "C_WIN32\\INITW32";

// Frees the two arrays but not the control blocks that slots point to, so SysTerm empties the
// slots before calling this. With the pointers null and the counts zero, a repeated call does no
// harm and loops over slot_count do nothing.
void FreeTables() {
  SysFree(g_runtime.slots);
  SysFree(g_runtime.locks);
  g_runtime.slots = nullptr;
  g_runtime.locks = nullptr;
  g_runtime.slot_count = 0;
  g_runtime.slots_in_use = 0;
  g_runtime.lock_count = 0;
  g_runtime.lock_capacity = 0;
}

bool ValidSlot(int32_t handle) {
  return g_runtime.slots != nullptr && handle >= 0 &&
         handle < g_runtime.slot_count;
}

}  // namespace

StatusCode SysInit(int32_t max_handles, int32_t options) {
  // A second start without a shutdown drops the old tables; their files
  // stay as they are.
  FreeTables();
  // With the switch at 0, the SysFail calls below set the last status but write no trace line.
  g_runtime.trace_switch = 0;
  int32_t format = options & 0xFF;
  // Only the low byte counts: options 0x103 gives format 3 and also asks for the handle count,
  // while a low byte of 0 or 9 falls back to 2.
  g_runtime.date_format = (format >= 2 && format <= 5) ? format : 2;
  if (max_handles < kReservedHandles) {
    return SysFail(kModule, __LINE__, kInvalidHandle);
  }
  std::memset(g_runtime.close_functions, 0, sizeof g_runtime.close_functions);
  std::memset(g_runtime.discard_functions, 0,
              sizeof g_runtime.discard_functions);
  if (options & kSysInitHandleCountOption) {
    uint32_t granted = PlatformGet().HandleCount(
        static_cast<uint16_t>(max_handles));
    max_handles = static_cast<int16_t>(granted);
    if (max_handles < kReservedHandles) {
      return SysFail(kModule, __LINE__, kInvalidHandle);
    }
  }
  // The slot count is 16-bit: more handles than it holds would wrap it.
  if (max_handles - kReservedHandles > INT16_MAX) {
    return SysFail(kModule, __LINE__, kInvalidHandle);
  }
  int16_t slot_count = static_cast<int16_t>(max_handles - kReservedHandles);
  // The lock list has room for twice the slots; its capacity is 16-bit.
  int32_t lock_room = 2 * static_cast<int32_t>(slot_count);
  // 16383 slots give room for 32766 locks; from 16384 slots on, the doubled number would be 32768
  // or more and is held at 32767.
  if (lock_room > INT16_MAX) lock_room = INT16_MAX;

  // Both blocks stay in locals until both allocations have succeeded, so a failed start leaves
  // null tables and zero counts.
  void* slots = nullptr;
  if (SysAlloc(&slots, static_cast<uint32_t>(slot_count) * sizeof(HandleSlot)) <
      0) {
    return SysFail(kModule, __LINE__, kMemoryAllocationError);
  }
  void* locks = nullptr;
  if (SysAlloc(&locks, static_cast<uint32_t>(lock_room) * sizeof(LockEntry)) <
      0) {
    // Nothing in g_runtime points to this block yet, so it would be lost if not freed here.
    SysFree(slots);
    return SysFail(kModule, __LINE__, kMemoryAllocationError);
  }
  g_runtime.slots = static_cast<HandleSlot*>(slots);
  g_runtime.slot_count = slot_count;
  g_runtime.slots_in_use = 0;
  g_runtime.locks = static_cast<LockEntry*>(locks);
  g_runtime.lock_count = 0;
  g_runtime.lock_capacity = static_cast<int16_t>(lock_room);
  return SysStatusSet(kOk);
}

StatusCode SysTerm() {
  StatusCode result = kOk;
  for (int32_t handle = 0; handle < g_runtime.slot_count; ++handle) {
    uint8_t kind = g_runtime.slots[handle].kind;
    if (kind == kSlotFree || kind >= kCloseFunctionCount) continue;
    SysCloseFunction close = g_runtime.close_functions[kind];
    if (close == nullptr) continue;
    SysStatusSet(kOk);
    StatusCode status = close(handle);
    // The slot's kind, not the returned status, tells whether the close finished; a close that
    // frees its slot needs nothing more.
    if (g_runtime.slots[handle].kind == kSlotFree) continue;
    // The close failed and kept the file open for a retry that can no
    // longer come: give it up, or its file stays locked until the process
    // ends and its blocks are lost with the handle table.
    if (!IsFailure(status)) status = kFileCloseFailure;
    // Keeps the first failure; later ones are still discarded but do not replace it.
    if (!IsFailure(result)) result = status;
    SysDiscardFunction discard = g_runtime.discard_functions[kind];
    if (discard != nullptr) discard(handle);
    // Does nothing if the discard already released the slot, and otherwise frees the control
    // block.
    SysSlotRelease(handle);
  }
  FreeTables();
  // Set last, because the closes and discards above may have changed the last status.
  return SysStatusSet(result);
}

void SysCloseRegister(int32_t kind, SysCloseFunction close,
                      SysDiscardFunction discard) {
  if (kind >= 0 && kind < kCloseFunctionCount) {
    g_runtime.close_functions[kind] = close;
    g_runtime.discard_functions[kind] = discard;
  }
}

// Callers must go by the returned status, not by the handle: 0 is a valid handle, and also what a
// refused kind leaves in *handle. A full table is reported before the kind is looked at.
StatusCode SysSlotAlloc(int32_t* handle, int32_t kind, uint32_t block_size,
                        void** block) {
  if (handle == nullptr || block == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  *handle = 0;
  *block = nullptr;
  int32_t free_slot = -1;
  for (int32_t i = 0; i < g_runtime.slot_count; ++i) {
    if (g_runtime.slots[i].kind == kSlotFree) {
      free_slot = i;
      break;
    }
  }
  if (free_slot < 0) {
    *handle = -1;
    return SysFail(kModule, __LINE__, kNoHandlesAvailable);
  }
  if (kind < 1 || kind > kSlotKindMax) {
    return SysFail(kModule, __LINE__, kUnknownSwitch);
  }
  void* control = nullptr;
  if (SysAlloc(&control, block_size) < 0) {
    *handle = -1;
    return SysFail(kModule, __LINE__, kMemoryAllocationError);
  }
  // The slot is marked only once its block exists, so a failed allocation leaves it free.
  g_runtime.slots[free_slot].block = control;
  g_runtime.slots[free_slot].kind = static_cast<uint8_t>(kind);
  ++g_runtime.slots_in_use;
  *handle = free_slot;
  *block = control;
  return SysStatusSet(kOk);
}

void* SysSlotBlock(int32_t handle, int32_t kind) {
  // Asking for kSlotFree is refused outright, since it would otherwise match an empty slot.
  if (!ValidSlot(handle) || kind == kSlotFree ||
      g_runtime.slots[handle].kind != kind) {
    return nullptr;
  }
  return g_runtime.slots[handle].block;
}

void SysSlotRelease(int32_t handle) {
  // A second release of the same handle stops here, so slots_in_use is not lowered twice.
  if (!ValidSlot(handle) || g_runtime.slots[handle].kind == kSlotFree) return;
  SysFree(g_runtime.slots[handle].block);
  g_runtime.slots[handle].block = nullptr;
  g_runtime.slots[handle].kind = kSlotFree;
  --g_runtime.slots_in_use;
}

int32_t SysSlotCount() { return g_runtime.slot_count; }

int32_t SysSlotsInUse() { return g_runtime.slots_in_use; }

bool SysSlotAvailable() {
  return g_runtime.slots != nullptr &&
         g_runtime.slots_in_use < g_runtime.slot_count;
}

// Makes the two control bits agree with open_flags and keeps the others: kOpenShared with control
// flags 0x01 leaves 0x04. The bits are changed before the platform call, so they stay changed when
// the open fails.
StatusCode SysFileOpen(FileHandle* file, const char16_t* name,
                       int32_t open_flags, uint32_t* control_flags) {
  if (file == nullptr || name == nullptr || control_flags == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  *file = kInvalidFile;
  if (name[0] == 0) return SysFail(kModule, __LINE__, kInvalidFilename);
  bool read_only = (open_flags & kOpenReadOnly) != 0;
  bool shared = (open_flags & kOpenShared) != 0;
  *control_flags = read_only ? (*control_flags | kControlReadOnly)
                             : (*control_flags & ~kControlReadOnly);
  *control_flags = shared ? (*control_flags | kControlShared)
                          : (*control_flags & ~kControlShared);
  if (!PlatformGet().FileOpen(name, read_only, shared, file)) {
    *file = kInvalidFile;
    return SysFail(kModule, __LINE__, kCouldNotOpen);
  }
  return SysStatusSet(kOk);
}

StatusCode SysFileCreate(FileHandle* file, const char16_t* name) {
  if (file == nullptr || name == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  *file = kInvalidFile;
  if (name[0] == 0) return SysFail(kModule, __LINE__, kInvalidFilename);
  // A failed creation gives the same code as a failed open.
  if (!PlatformGet().FileCreate(name, file)) {
    *file = kInvalidFile;
    return SysFail(kModule, __LINE__, kCouldNotOpen);
  }
  return SysStatusSet(kOk);
}

StatusCode SysHandleClose(FileHandle file) {
  if (!PlatformGet().FileClose(file)) {
    return SysFail(kModule, __LINE__, kInvalidHandle);
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
