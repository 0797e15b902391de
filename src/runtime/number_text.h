// Numbers as text, the same on every target and under every locale: a host
// that sets a locale with a decimal comma still gets "12.50" written and
// read as twelve and a half.
#ifndef XDB_RUNTIME_NUMBER_TEXT_H_
#define XDB_RUNTIME_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace xdb {

// Reads a number as the C locale's text-to-double reading does: leading
// white space, an optional sign, digits with an optional point and
// exponent, "inf" and "nan"; reading stops at the first character that does
// not belong. 0.0 when there is no number; a value beyond the range of a
// double is an infinity of its sign, one too small is 0.
double SysNumberRead(const char* text);

// Writes value as "%*.*f" does in the C locale: fixed point with decimals
// digits after the point (rounded to nearest, ties to even on the exact
// binary value), right-justified with spaces to width. Returns the length of
// the whole text without its terminator; the text (with a terminator) is
// written only when that length is below size, else out is left as it was.
int32_t SysNumberWrite(char* out, size_t size, int32_t width, int32_t decimals,
                       double value);

}  // namespace xdb

#endif  // XDB_RUNTIME_NUMBER_TEXT_H_
