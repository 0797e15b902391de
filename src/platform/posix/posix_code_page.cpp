// Code page conversion of the POSIX stand-in, through iconv: the Windows
// code pages by their iconv names, UTF-8 for 65001.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/posix/posix_platform.h"

namespace xdb {
namespace {

constexpr uint32_t kUtf8 = 65001;

std::string IconvName(uint32_t code_page) {
  if (code_page == kUtf8) return "UTF-8";
  char name[16];
  // 1252 becomes "CP1252"; the largest uint32_t gives 12 characters and a terminator, which fits
  // in 16.
  std::snprintf(name, sizeof name, "CP%u", static_cast<unsigned>(code_page));
  return name;
}

}  // namespace

int PosixPlatform::CodePageConvert(uint32_t from, uint32_t to,
                                   const char* text, size_t length, char* out,
                                   size_t capacity) {
  if (text == nullptr || out == nullptr) return kConvertNoRoom;
  iconv_t conversion =
      iconv_open(IconvName(to).c_str(), IconvName(from).c_str());
  if (conversion == reinterpret_cast<iconv_t>(-1)) {
    return kConvertUnknownCodePage;
  }
  char* in = const_cast<char*>(text);
  size_t in_left = length;
  char* at = out;
  size_t out_left = capacity;
  int result = 0;
  if (iconv(conversion, &in, &in_left, &at, &out_left) ==
      static_cast<size_t>(-1)) {
    // errno is read here, before iconv_close can change it. Apart from a full output buffer, every
    // failure, including a character cut off at the end of text, counts as
    // kConvertNoSuchCharacter.
    result = errno == E2BIG ? kConvertNoRoom : kConvertNoSuchCharacter;
  } else {
    // iconv lowers out_left by the bytes it writes: capacity 10 with 7 left returns 3. No
    // terminator is added.
    result = static_cast<int>(capacity - out_left);
  }
  iconv_close(conversion);
  return result;
}

}  // namespace xdb
