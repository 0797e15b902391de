// Interrupts as the commands see them, through the platform's count.
#include "tools/xdb/interrupt.h"

#include "platform/platform.h"

namespace xdb::tool {

bool Interrupted() { return PlatformGet().InterruptCount() > 0; }

void TellInterrupted(Context& context, const std::string& what) {
  if (context.interrupt_told) return;
  context.interrupt_told = true;
  context.err.Write("xdb: " + what + "; stopped by an interrupt\n");
}

std::string Grouped(uint64_t count) {
  std::string digits = std::to_string(count);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace xdb::tool
