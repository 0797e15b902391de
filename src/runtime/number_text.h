// Numbers as text, the same on every target and under every locale: a host
// that sets a locale with a decimal comma still gets "12.50" written and
// read as twelve and a half. Fixed-point texts are rounded half away from
// zero on the shortest decimal text of the value, as xBase users expect.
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

// Writes value in fixed point with decimals digits after the point,
// right-justified with spaces to width, as "%*.*f" lays it out, but rounded
// on the shortest decimal text that reads back as the value, half away from
// zero: 2.5 gives "3", 0.125 with two decimals "0.13", 1.005 "1.01"; a value
// that rounds to zero has no sign ("0.00" for -0.004). Infinities and NaN
// are written "inf", "-inf", "nan". Returns the length of the whole text
// without its terminator; the text (with a terminator) is written only when
// that length is below size, else out is left as it was. -1 when decimals
// are more than this writer makes (400).
int32_t SysNumberWrite(char* out, size_t size, int32_t width, int32_t decimals,
                       double value);
// As above; *exact is set when the text holds every digit of the value's
// shortest decimal text (nothing was rounded away), so that it reads back
// (SysNumberRead) as the value itself.
int32_t SysNumberWrite(char* out, size_t size, int32_t width, int32_t decimals,
                       double value, bool* exact);

// The shortest text that reads back as the same double ("0.1", "1e+20",
// "-2.5"), zero-terminated; 0 for infinities and NaN or too little room
// (kNumberShortestSize is always enough).
constexpr size_t kNumberShortestSize = 32;
size_t SysNumberShortest(double value, char* out, size_t capacity);

}  // namespace xdb

#endif  // XDB_RUNTIME_NUMBER_TEXT_H_
