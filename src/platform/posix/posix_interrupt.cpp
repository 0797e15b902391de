// Interrupts and renames of the POSIX stand-in: SIGINT, SIGTERM and SIGHUP
// only counted while caught, and a rename that replaces its target and is
// made durable with the directory that holds it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/posix/name_case.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/utf8.h"

namespace xdb {
namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_interrupts = 0;
bool g_catching = false;
struct sigaction g_previous[3];

// Only counts: whatever the program does about it, it does at a record
// boundary of its own.
extern "C" void CountInterrupt(int) {
  if (g_interrupts < 1000) g_interrupts = g_interrupts + 1;
}

// The name's spelling on disk: the exact one, else the one entry of its
// directory that matches it ignoring case (as names behave on Windows).
std::string OnDisk(const std::string& path) {
  std::string other_case;
  if (access(path.c_str(), F_OK) != 0 && PathIgnoringCase(path, &other_case)) {
    return other_case;
  }
  return path;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool PosixPlatform::FileRename(const char16_t* from, const char16_t* to) {
  std::string old_path;
  std::string new_path;
  if (from == nullptr || to == nullptr || from[0] == 0 || to[0] == 0 ||
      !Utf16ToUtf8(from, &old_path) || !Utf16ToUtf8(to, &new_path)) {
    return false;
  }
  old_path = OnDisk(old_path);
  new_path = OnDisk(new_path);
  if (rename(old_path.c_str(), new_path.c_str()) != 0) return false;
  // The new name lasts once its directory reaches the disk.
  const int directory = open(DirectoryOf(new_path).c_str(), O_RDONLY | O_DIRECTORY);
  if (directory < 0) return true;
  fsync(directory);
  close(directory);
  return true;
}

bool PosixPlatform::InterruptsCatch() {
  if (g_catching) return true;
  g_interrupts = 0;
  struct sigaction action = {};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read that waits on a terminal or a pipe (standard
  // input that stays open) ends with EINTR, so that the command sees the
  // interrupt; the file calls start again after EINTR themselves.
  action.sa_flags = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (sigaction(kCaught[i], &action, &g_previous[i]) != 0) {
      while (i-- > 0) sigaction(kCaught[i], &g_previous[i], nullptr);
      return false;
    }
  }
  g_catching = true;
  return true;
}

void PosixPlatform::InterruptsRelease() {
  if (!g_catching) return;
  for (size_t i = 0; i < 3; ++i) sigaction(kCaught[i], &g_previous[i], nullptr);
  g_catching = false;
}

uint32_t PosixPlatform::InterruptCount() {
  return static_cast<uint32_t>(g_interrupts);
}

}  // namespace xdb
