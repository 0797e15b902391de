// Soft line wrapping of memo texts for the terminated layouts.
#ifndef XDB_MEMO_WRAP_H_
#define XDB_MEMO_WRAP_H_

#include <cstdint>

namespace xdb {

// Wraps the text (which ends at length or at its first zero byte, whichever
// comes first) into lines of at most line_length bytes, inserting the soft
// break 0x8D 0x0A, and returns the wrapped length. A line keeps the space at
// which it breaks; a word longer than a line is cut; a carriage return within
// reach ends the line with the byte after it. With out null only the length
// is measured; otherwise out must have room for that length.
uint64_t MemoWrap(const uint8_t* text, uint32_t length, uint32_t line_length,
                  uint8_t* out);

}  // namespace xdb

#endif  // XDB_MEMO_WRAP_H_
