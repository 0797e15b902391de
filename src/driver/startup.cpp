// XDBInitXbase and XDBTermXbase: the driver's use count, the language
// library held while the driver is in use, and the engine's start and stop.
#include "date/date.h"
#include "driver/driver_state.h"
#include "driver/open_tables.h"
#include "lang/lang.h"
#include "runtime/sys.h"
#include "xdb/xdb.h"

namespace xdb {

DriverState& DriverStateGet() {
  static DriverState state;
  return state;
}

StatusCode DriverScratchReserve(uint32_t field_count, uint32_t value_size) {
  DriverState& state = DriverStateGet();
  if (field_count > state.field_room) {
    void* block = state.fields;
    if (IsFailure(SysRealloc(&block, field_count * sizeof(FieldInfo)))) {
      return SysStatusSet(kMemoryAllocationError);
    }
    state.fields = static_cast<FieldInfo*>(block);
    state.field_room = field_count;
  }
  if (value_size > state.value_room) {
    void* block = state.value;
    if (IsFailure(SysRealloc(&block, value_size))) {
      return SysStatusSet(kMemoryAllocationError);
    }
    state.value = static_cast<uint8_t*>(block);
    state.value_room = value_size;
  }
  return kOk;
}

void DriverScratchRelease() {
  DriverState& state = DriverStateGet();
  SysFree(state.fields);
  SysFree(state.value);
  state.fields = nullptr;
  state.value = nullptr;
  state.field_room = 0;
  state.value_room = 0;
  SysFree(state.layout.places);
  state.layout = DeliveryLayout{};
}

extern "C" XDB_API StatusCode XDB_CALL XDBInitXbase(uint32_t /*reserved*/) {
  DriverState& state = DriverStateGet();
  if (state.language_library == nullptr) {
    LangLibraryLoad(nullptr, kLangBaseName, &state.language_library);
  }
  if (state.use_count == 0) {
    StatusCode status = SysInit(kDriverHandles, kDriverInitOptions);
    if (IsFailure(status)) {
      // No user holds the driver: the language library goes again.
      LangLibraryFree(&state.language_library);
      return status;
    }
    // A host run with XDB_TRACE set gets the engine's error trace, as the
    // tool does. A name too long for the trace leaves it off.
    SysTraceFromEnvironment();
  }
  StatusCode status = DateSetFormat(kDateFormatStored);
  if (IsFailure(status)) return status;
  if (state.use_count < INT16_MAX) ++state.use_count;
  return status;
}

extern "C" XDB_API StatusCode XDB_CALL XDBTermXbase(uint32_t /*reserved*/) {
  DriverState& state = DriverStateGet();
  // A term without a matching init changes nothing.
  if (state.use_count <= 0) return kOk;
  if (--state.use_count > 0) return kOk;
  LangLibraryFree(&state.language_library);
  DriverScratchRelease();
  // Every file is closed and released even when writing one back fails;
  // that failure is reported, as the host could not see it otherwise.
  StatusCode status = SysTerm();
  OpenTablesForgetAll();
  return status;
}

}  // namespace xdb
