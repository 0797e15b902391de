// The standard streams of the POSIX stand-in: output is bytes already.
#include <unistd.h>

#include "platform/posix/posix_platform.h"

namespace xdb {

bool PosixPlatform::StreamIsTerminal(StandardStream stream) {
  return isatty(stream == StandardStream::kOutput ? STDOUT_FILENO
                                                  : STDERR_FILENO) != 0;
}

void PosixPlatform::StreamOutputBinary() {}

}  // namespace xdb
