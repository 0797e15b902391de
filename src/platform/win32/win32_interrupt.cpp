// Interrupts and renames on Windows: Ctrl-C, Ctrl-Break and the closing of
// the console only counted while caught (SetConsoleCtrlHandler), and a rename
// that replaces its target (MoveFileExW).
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_include.h"

namespace xdb {
namespace {

volatile LONG g_interrupts = 0;
// Set once the program has closed its files: a close event may then end it.
volatile LONG g_released = 1;

// The longest a close, log-off or shutdown event is held, waiting for the
// program to close its files; the system ends the process soon after.
constexpr DWORD kCloseWaitMs = 4500;
constexpr DWORD kCloseStepMs = 50;

BOOL WINAPI CountInterrupt(DWORD event) {
  if (g_interrupts < 1000) InterlockedIncrement(&g_interrupts);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
      event == CTRL_SHUTDOWN_EVENT) {
    // The process ends when this returns: wait for the files to be closed.
    for (DWORD waited = 0; waited < kCloseWaitMs && g_released == 0;
         waited += kCloseStepMs) {
      Sleep(kCloseStepMs);
    }
  }
  return TRUE;
}

}  // namespace

bool Win32Platform::FileRename(const char16_t* from, const char16_t* to) {
  if (from == nullptr || to == nullptr) return false;
  return MoveFileExW(reinterpret_cast<const wchar_t*>(from),
                     reinterpret_cast<const wchar_t*>(to),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Win32Platform::InterruptsCatch() {
  if (g_released == 0) return true;
  g_interrupts = 0;
  if (SetConsoleCtrlHandler(CountInterrupt, TRUE) == 0) return false;
  InterlockedExchange(&g_released, 0);
  return true;
}

void Win32Platform::InterruptsRelease() {
  if (g_released != 0) return;
  InterlockedExchange(&g_released, 1);
  SetConsoleCtrlHandler(CountInterrupt, FALSE);
}

uint32_t Win32Platform::InterruptCount() {
  return static_cast<uint32_t>(g_interrupts);
}

}  // namespace xdb
