// The program's standard streams: whether a terminal is attached (asked of
// the platform) and output bytes kept unchanged.
#include <cstdio>

#include "platform/platform.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

class FileStream : public Stream {
 public:
  FileStream(std::FILE* file, StandardStream stream)
      : file_(file), terminal_(PlatformGet().StreamIsTerminal(stream)) {}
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
  static FileStream stream(stdout, StandardStream::kOutput);
  return stream;
}

Stream& StandardError() {
  static FileStream stream(stderr, StandardStream::kError);
  return stream;
}

void StandardOutputBinary() { PlatformGet().StreamOutputBinary(); }

}  // namespace xdb::tool
