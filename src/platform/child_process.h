// Test support: another program run as a child, waited for or killed at a
// moment the test chooses (a host that dies). Not part of the library.
#ifndef XDB_PLATFORM_CHILD_PROCESS_H_
#define XDB_PLATFORM_CHILD_PROCESS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace xdb {

// A started child; id 0 when none.
struct Child {
  intptr_t id = 0;
};

// Starts program with args (program itself is not among them); false when
// it cannot be started.
bool ChildStart(const std::string& program,
                const std::vector<std::string>& args, Child* child);
// Waits for the child to end: its exit status, -1 when it did not exit by
// itself (killed).
int ChildWait(Child* child);
// Kills the child at once, as a power cut or a kill signal would end it,
// and waits for it to be gone.
void ChildKill(Child* child);
// Runs program to its end: its exit status, -1 when it cannot be started.
int ChildRun(const std::string& program, const std::vector<std::string>& args);
// Sleeps for that many microseconds.
void ChildPause(uint32_t microseconds);

}  // namespace xdb

#endif  // XDB_PLATFORM_CHILD_PROCESS_H_
