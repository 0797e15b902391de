// The last status and the error trace.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/state.h"
#include "runtime/sys.h"

namespace xdb {

// Defines the engine-wide state and the small functions that read and change its status, trace and
// date format fields. SysFail is the usual path for an error: it stores the status, then has
// SysTrace append a line if the switch is on. The trace file is opened and closed for each line,
// so a new name or switch setting applies from the next failure.
RuntimeState g_runtime;

StatusCode SysStatusGet() { return g_runtime.last_status; }

StatusCode SysStatusSet(StatusCode status) {
  g_runtime.last_status = status;
  return status;
}

void SysTrace(const char* module, uint32_t line, StatusCode status) {
  if (g_runtime.trace_switch == 0) return;
  // Binary, so that each line ends in a single line feed on every target.
  std::FILE* stream = std::fopen(g_runtime.trace_file, "a+b");
  if (stream == nullptr) return;
  char text[100];
  int length = std::snprintf(text, sizeof text, "%s\t%d\t%d\n",
                             module != nullptr ? module : "",
                             static_cast<int>(line), static_cast<int>(status));
  if (length > 0) {
    // snprintf returns the length the whole line would have had: for 120 characters, text holds
    // only the first 99, and those are written without the line feed.
    size_t size = static_cast<size_t>(length) < sizeof text
                      ? static_cast<size_t>(length)
                      : sizeof text - 1;
    std::fwrite(text, 1, size, stream);
  }
  std::fclose(stream);
}

TraceSetting SysTraceFromEnvironment() {
  const char* name = std::getenv("XDB_TRACE");
  if (name == nullptr || *name == '\0') return TraceSetting::kOff;
  if (std::strlen(name) >= kTraceFileNameSize) return TraceSetting::kNameTooLong;
  SysTraceFileSet(name);
  SysTraceSwitchSet(1);
  return TraceSetting::kOn;
}

StatusCode SysFail(const char* module, uint32_t line, StatusCode status) {
  SysStatusSet(status);
  SysTrace(module, line, status);
  return status;
}

void SysTraceSwitchSet(int32_t on) { g_runtime.trace_switch = on; }

int32_t SysTraceSwitch() { return g_runtime.trace_switch; }

void SysTraceFileSet(const char* name) {
  std::memset(g_runtime.trace_file, 0, sizeof g_runtime.trace_file);
  if (name == nullptr) return;
  size_t length = std::strlen(name);
  // At most 29 bytes are copied over the zeroed 30, so a terminator remains.
  if (length > kTraceFileNameSize - 1) length = kTraceFileNameSize - 1;
  std::memcpy(g_runtime.trace_file, name, length);
}

int32_t SysDateFormatGet() { return g_runtime.date_format; }

void SysDateFormatSet(int32_t format) { g_runtime.date_format = format; }

}  // namespace xdb
