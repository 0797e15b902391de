// Numbers as text, the same on every target and under any C locale: the
// fixed-point form of number fields and STR(), rounded half away from zero
// on the shortest decimal text of the value, the shortest text that reads
// back as the same double, and reading a number text back.
#ifndef XDB_RUNTIME_NUMBER_TEXT_H_
#define XDB_RUNTIME_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace xdb {

// Writes value with `decimals` digits after the point ("-12.50", "3",
// "0.13"), zero-terminated, into out. The value is rounded on its shortest
// decimal text, half away from zero: 2.5 gives "3", 1.005 with two
// decimals "1.01"; a value that rounds to zero has no sign. Returns the
// length without the terminator, or 0 (out untouched) when the value is
// not finite or the text and its terminator need more than capacity bytes.
size_t NumberFixedText(double value, uint32_t decimals, char* out,
                       size_t capacity);

// As NumberFixedText, right-aligned with blanks in exactly width
// characters (and a terminator, so capacity must exceed width). False when
// the text does not fit the width.
bool NumberFixedField(double value, uint32_t decimals, uint32_t width,
                      char* out, size_t capacity);

// The shortest text that reads back as the same double ("0.1", "1e+20",
// "-2.5"), zero-terminated; 0 for infinities and NaN or too little room
// (kNumberShortestSize is always enough).
constexpr size_t kNumberShortestSize = 32;
size_t NumberShortestText(double value, char* out, size_t capacity);

// Reads a number from the start of text as the C library's text-to-double
// reading does in the "C" locale (leading blanks, a sign, digits with a
// point, an exponent; the rest ignored), whatever locale is in force: 0
// when no number begins there. *end (may be null) receives where the
// number ends.
double NumberRead(const char* text, const char** end = nullptr);

}  // namespace xdb

#endif  // XDB_RUNTIME_NUMBER_TEXT_H_
