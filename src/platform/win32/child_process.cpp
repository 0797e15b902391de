// Test support: child programs on Windows (_spawnv, TerminateProcess).
#include "platform/child_process.h"

#include <process.h>

#include "platform/win32/windows_include.h"

namespace xdb {
namespace {

// An argument as the child's start-up code splits its command line again.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

bool ChildStart(const std::string& program,
                const std::vector<std::string>& args, Child* child) {
  std::vector<std::string> quoted;
  quoted.push_back(Quoted(program));
  for (const std::string& arg : args) quoted.push_back(Quoted(arg));
  std::vector<const char*> argv;
  for (const std::string& arg : quoted) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  intptr_t handle = _spawnv(_P_NOWAIT, program.c_str(), argv.data());
  if (handle == -1) return false;
  child->id = handle;
  return true;
}

int ChildWait(Child* child) {
  if (child->id == 0) return -1;
  int status = 0;
  intptr_t done = _cwait(&status, child->id, 0);
  CloseHandle(reinterpret_cast<HANDLE>(child->id));
  child->id = 0;
  return done == -1 ? -1 : status;
}

void ChildKill(Child* child) {
  if (child->id == 0) return;
  TerminateProcess(reinterpret_cast<HANDLE>(child->id), 0xDEAD);
  ChildWait(child);
}

int ChildRun(const std::string& program, const std::vector<std::string>& args) {
  Child child;
  if (!ChildStart(program, args, &child)) return -1;
  return ChildWait(&child);
}

void ChildPause(uint32_t microseconds) { Sleep(microseconds / 1000); }

}  // namespace xdb
