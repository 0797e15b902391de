// The xdb program: hands its command line to the tool.
#include <cstdio>

#include "tools/xdb/tool.h"

int main(int argc, char** argv) {
  // CSV lines end in CR LF and memos are printed byte for byte: no
  // translation of line ends on the way out.
  xdb::tool::StandardOutputBinary();
  int status = xdb::tool::ToolMain(argc, argv, xdb::tool::StandardOutput(),
                                   xdb::tool::StandardError());
  bool written = std::fflush(stdout) == 0 &&
                 !xdb::tool::StandardOutput().Failed();
  if (!written && status == xdb::tool::kExitOk) {
    std::fputs("xdb: could not write the output\n", stderr);
    status = xdb::tool::kExitFailure;
  }
  return status;
}
