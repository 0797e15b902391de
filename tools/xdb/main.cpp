// The xdb program: hands its command line to the tool.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/xdb/tool.h"

namespace {

int Run(int argc, const char* const* argv) {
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

}  // namespace

#ifdef _WIN32
// Windows hands main its arguments in the ANSI code page, which holds only
// some of the characters a text may need; the tool takes UTF-8, so it reads
// them in UTF-16 and converts them.
int wmain(int argc, wchar_t** wide_argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t),
                "Windows' wide characters are UTF-16 units");
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    texts.push_back(xdb::tool::Utf16ToUtf8(
        reinterpret_cast<const char16_t*>(wide_argv[i])));
  }
  std::vector<const char*> argv;
  for (const std::string& text : texts) argv.push_back(text.c_str());
  argv.push_back(nullptr);
  return Run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
