// The standard streams on Windows, through the C runtime.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/win32_platform.h"

namespace xdb {

bool Win32Platform::StreamIsTerminal(StandardStream stream) {
  return _isatty(_fileno(stream == StandardStream::kOutput ? stdout
                                                           : stderr)) != 0;
}

// Standard input too: a CSV read from it keeps its bytes (CR LF inside
// quoted values, and 0x1A, which text mode takes for the end).
void Win32Platform::StreamOutputBinary() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace xdb
