// Interrupts of the commands that write: the platform counts them (Ctrl-C,
// termination, hang-up, the console closed), and each command looks at the
// count between records, finishes the record in hand, closes its files as at
// a normal end, says what was done and exits with status 130.
#ifndef XDB_TOOLS_XDB_INTERRUPT_H_
#define XDB_TOOLS_XDB_INTERRUPT_H_

#include <cstdint>
#include <string>

#include "tools/xdb/tool.h"

namespace xdb::tool {

constexpr int kExitInterrupted = 130;

// True once an interrupt came while the command runs.
bool Interrupted();

// Says "xdb: WHAT; stopped by an interrupt" once for the command.
void TellInterrupted(Context& context, const std::string& what);

// A count with its thousands grouped: 306,820.
std::string Grouped(uint64_t count);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_INTERRUPT_H_
