// The program's standard streams: whether a terminal is attached (asked of
// the platform) and output bytes kept unchanged.
#include <cstdio>

#include "platform/platform.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

class FileStream : public Stream {
 public:
  FileStream(std::FILE* file, bool terminal)
      : file_(file), terminal_(terminal) {}
  void Write(std::string_view bytes) override {
    if (failed_) return;
    // A large write goes past the buffer: its short count is the only sign
    // of a full disk.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      failed_ = true;
    }
    // Errors and progress go out at once; output is flushed at exit.
    if (file_ == stderr && std::fflush(file_) != 0) failed_ = true;
  }
  bool Terminal() const override { return terminal_; }
  bool Failed() const override { return failed_ || std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  bool terminal_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Stream> MakeFileStream(std::FILE* file) {
  return std::make_unique<FileStream>(file, false);
}

Stream& StandardOutput() {
  static FileStream stream(
      stdout, PlatformGet().StreamIsTerminal(StandardStream::kOutput));
  return stream;
}

Stream& StandardError() {
  static FileStream stream(
      stderr, PlatformGet().StreamIsTerminal(StandardStream::kError));
  return stream;
}

namespace {
std::FILE* g_standard_input = nullptr;
}  // namespace

std::FILE* StandardInput() {
  return g_standard_input != nullptr ? g_standard_input : stdin;
}

void SetStandardInput(std::FILE* file) { g_standard_input = file; }

void StandardOutputBinary() { PlatformGet().StreamOutputBinary(); }

}  // namespace xdb::tool
