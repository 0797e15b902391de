// The program's standard streams: the one place where the tool asks the C
// runtime whether a terminal is attached and keeps output bytes unchanged.
#include <cstdio>

#include "tools/xdb/tool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define XDB_ISATTY _isatty
#define XDB_FILENO _fileno
#else
#include <unistd.h>
#define XDB_ISATTY isatty
#define XDB_FILENO fileno
#endif

namespace xdb::tool {
namespace {

class FileStream : public Stream {
 public:
  explicit FileStream(std::FILE* file)
      : file_(file), terminal_(XDB_ISATTY(XDB_FILENO(file)) != 0) {}
  void Write(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // Errors and progress go out at once; output is flushed at exit.
    if (file_ == stderr) std::fflush(file_);
  }
  bool Terminal() const override { return terminal_; }

 private:
  std::FILE* file_;
  bool terminal_;
};

}  // namespace

Stream& StandardOutput() {
  static FileStream stream(stdout);
  return stream;
}

Stream& StandardError() {
  static FileStream stream(stderr);
  return stream;
}

void StandardOutputBinary() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace xdb::tool
