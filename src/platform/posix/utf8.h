// UTF-8 and UTF-16 conversion for the POSIX stand-in, whose ANSI code page is
// UTF-8 and whose file names go to the system as UTF-8.
#ifndef XDB_PLATFORM_POSIX_UTF8_H_
#define XDB_PLATFORM_POSIX_UTF8_H_

#include <string>

namespace xdb {

// Converts a zero-terminated UTF-16 text to UTF-8; false for an unpaired
// surrogate (which has no UTF-8 form) or when memory runs out.
bool Utf16ToUtf8(const char16_t* text, std::string* out);

// Converts a zero-terminated UTF-8 text to UTF-16 as MultiByteToWideChar
// does with length -1: returns the units written including the terminator,
// or the units needed when capacity is 0; 0 for invalid UTF-8 or when the
// result does not fit.
int Utf8ToUtf16(const char* text, char16_t* out, int capacity);

}  // namespace xdb

#endif  // XDB_PLATFORM_POSIX_UTF8_H_
