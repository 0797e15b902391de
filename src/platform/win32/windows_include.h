// <windows.h> as the win32 sources use it: lean, without min and max, and
// without the macros that would rename the seam's own methods.
#ifndef XDB_PLATFORM_WIN32_WINDOWS_INCLUDE_H_
#define XDB_PLATFORM_WIN32_WINDOWS_INCLUDE_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// winuser.h maps AnsiUpper to CharUpperA, which would turn
// Platform::AnsiUpper into a method of that name.
#undef AnsiUpper

#endif  // XDB_PLATFORM_WIN32_WINDOWS_INCLUDE_H_
