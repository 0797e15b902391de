// The driver's process-wide variables: the use count, the language library
// held while the driver is in use, and the working buffers of record
// delivery, kept from one call to the next.
#ifndef XDB_DRIVER_DRIVER_STATE_H_
#define XDB_DRIVER_DRIVER_STATE_H_

#include <cstdint>

#include "platform/platform.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {

// The engine's capacity and options as the driver starts it: 2000 handles
// (less the reserved ones) and the handle count asked of the system.
constexpr int32_t kDriverHandles = 2000;
constexpr int32_t kDriverInitOptions = kSysInitHandleCountOption;

// What record delivery keeps of the table it last read, so that a walk
// through a table learns its fields once: valid while serial is that
// table's open serial (0: nothing kept).
struct DeliveryLayout {
  uint32_t serial;
  uint32_t field_count;
  FieldPlace* places;
  uint32_t place_room;
};

struct DriverState {
  // XDBInitXbase calls not yet matched by XDBTermXbase; never below 0.
  int16_t use_count;
  LibraryHandle language_library;
  // Room for the field descriptions and for one field's caller form.
  FieldInfo* fields;
  uint32_t field_room;
  uint8_t* value;
  uint32_t value_room;
  DeliveryLayout layout;
};
DriverState& DriverStateGet();

// Grows the working buffers to field_count descriptions and value_size
// bytes of caller form: 0 or kMemoryAllocationError.
StatusCode DriverScratchReserve(uint32_t field_count, uint32_t value_size);
// Releases the working buffers and the delivery layout (at the last
// XDBTermXbase).
void DriverScratchRelease();

}  // namespace xdb

#endif  // XDB_DRIVER_DRIVER_STATE_H_
