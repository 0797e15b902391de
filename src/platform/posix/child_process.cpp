// Test support: child programs on POSIX systems (posix_spawn, kill, waitpid).
#include "platform/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starts child programs with this process's environment and collects their exit codes; a nonzero
// id marks a child still to be waited for, and the wait zeroes it so that a later wait or kill
// does nothing.
extern char** environ;

namespace xdb {

bool ChildStart(const std::string& program,
                const std::vector<std::string>& args, Child* child) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  child->id = pid;
  return true;
}

int ChildWait(Child* child) {
  if (child->id == 0) return -1;
  int status = 0;
  pid_t pid = static_cast<pid_t>(child->id);
  while (waitpid(pid, &status, 0) < 0) {
  }
  child->id = 0;
  // A child ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildKill(Child* child) {
  if (child->id == 0) return;
  kill(static_cast<pid_t>(child->id), SIGKILL);
  // Reaps the killed child, which would otherwise stay a zombie.
  ChildWait(child);
}

int ChildRun(const std::string& program, const std::vector<std::string>& args) {
  Child child;
  if (!ChildStart(program, args, &child)) return -1;
  return ChildWait(&child);
}

void ChildPause(uint32_t microseconds) {
  // 1500000 becomes 1 s and 500000000 ns.
  timespec pause = {static_cast<time_t>(microseconds / 1000000),
                    static_cast<long>(microseconds % 1000000) * 1000};
  // A signal that cuts the sleep short leaves the remaining time in pause, so the next turn sleeps
  // only that.
  while (nanosleep(&pause, &pause) != 0) {
  }
}

}  // namespace xdb
