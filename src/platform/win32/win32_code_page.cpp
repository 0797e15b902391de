// Code page conversion of the Windows platform: through UTF-16 with
// MultiByteToWideChar and WideCharToMultiByte, refusing what does not
// convert instead of replacing it.
#include <string>

#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_include.h"

namespace xdb {

int Win32Platform::CodePageConvert(uint32_t from, uint32_t to,
                                   const char* text, size_t length, char* out,
                                   size_t capacity) {
  if (text == nullptr || out == nullptr) return kConvertNoRoom;
  if (!IsValidCodePage(from) || !IsValidCodePage(to)) {
    return kConvertUnknownCodePage;
  }
  if (length == 0) return 0;
  const int in_length = static_cast<int>(length);
  const int units =
      MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text, in_length, nullptr, 0);
  if (units <= 0) return kConvertNoSuchCharacter;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text, in_length, &wide[0],
                      units);
  BOOL used_default = FALSE;
  const bool utf8 = to == CP_UTF8;
  // UTF-8 takes neither flags nor the default-character question.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int needed = WideCharToMultiByte(to, flags, wide.data(), units, nullptr,
                                         0, nullptr, utf8 ? nullptr : &used_default);
  if (needed <= 0 || used_default) return kConvertNoSuchCharacter;
  if (static_cast<size_t>(needed) > capacity) return kConvertNoRoom;
  WideCharToMultiByte(to, flags, wide.data(), units, out, needed, nullptr,
                      nullptr);
  return needed;
}

}  // namespace xdb
