// The runtime's engine-wide state: the one place that holds the last status,
// the trace settings, the handle table, the lock list and the close functions.
#ifndef XDB_RUNTIME_STATE_H_
#define XDB_RUNTIME_STATE_H_

#include <cstdint>

#include "runtime/sys.h"

namespace xdb {

struct HandleSlot {
  void* block;   // the open file's control block, owned by the slot
  uint8_t kind;  // SlotKind; 0 when free
};

struct LockEntry {
  uint32_t offset;
  uint32_t length;
  FileHandle file;
};

struct RuntimeState {
  StatusCode last_status;

  int32_t trace_switch;
  char trace_file[kTraceFileNameSize];

  HandleSlot* slots;
  int16_t slot_count;
  int16_t slots_in_use;

  LockEntry* locks;
  int16_t lock_count;
  int16_t lock_capacity;

  SysCloseFunction close_functions[kCloseFunctionCount];
  SysDiscardFunction discard_functions[kCloseFunctionCount];

  int32_t date_format;
  uint16_t last_read_count;
};

// All start at zero when the library is loaded.
extern RuntimeState g_runtime;

}  // namespace xdb

#endif  // XDB_RUNTIME_STATE_H_
