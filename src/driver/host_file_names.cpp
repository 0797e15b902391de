// The file names a new table's base name gives.
#include "driver/host_file_names.h"

#include <cstring>

#include "runtime/sys.h"

namespace xdb {
namespace {

bool IsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// The offset where the last path component of text[0, length) begins.
size_t LastComponentStart(const char* text, size_t length) {
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    // Later separators overwrite earlier ones, so the last one wins; text ending in a separator
    // gives start == length, an empty component.
    if (IsPathSeparator(text[i])) start = i + 1;
  }
  return start;
}

}  // namespace

size_t BaseNameLength(const char* text) {
  size_t length = std::strlen(text);
  size_t start = LastComponentStart(text, length);
  // i stays one past the character tested, so the unsigned index cannot wrap below zero when start
  // is 0.
  for (size_t i = length; i > start; --i) {
    if (text[i - 1] == '.') return i - 1;
  }
  return length;
}

size_t LastComponentStemLength(const char* text, size_t length) {
  size_t start = LastComponentStart(text, length);
  // Without a "." the whole component counts; "dir\cust.dbf" has start 4 and end 8, giving 4.
  size_t end = length;
  for (size_t i = length; i > start; --i) {
    if (text[i - 1] == '.') {
      end = i - 1;
      break;
    }
  }
  return end - start;
}

StatusCode NameWithExtension(const char* text, size_t length,
                             const char* extension, char** name) {
  *name = nullptr;
  size_t extension_length = std::strlen(extension);
  // The sum with its terminator must fit the 32-bit size passed to SysAlloc; subtracting here
  // keeps the test itself from overflowing.
  if (length > UINT32_MAX - extension_length - 1) {
    return SysStatusSet(kInvalidFilename);
  }
  void* block = nullptr;
  StatusCode status =
      SysAlloc(&block, static_cast<uint32_t>(length + extension_length + 1));
  if (status < 0) return status;
  char* out = static_cast<char*>(block);
  std::memcpy(out, text, length);
  // The extra byte copied is the extension's own terminator, which ends the joined name.
  std::memcpy(out + length, extension, extension_length + 1);
  *name = out;
  return SysStatusSet(kOk);
}

}  // namespace xdb
