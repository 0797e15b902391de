// The host's key parts: decoded from a tag's keys into the host's key area
// while walking, and assembled from it into a key for seeking.
//
// Character tags, seeking. One part: a text part is the whole key; an
// integer part is its decimal number right-justified in 8 characters.
// Several parts: each part takes its width (the low 16 bits) in turn, an
// integer right-justified with spaces and a text padded with spaces or cut;
// the last part, when it is text, is not padded, so that a prefix of it
// still matches. An integer wider than its width keeps its first
// characters. The assembled key is cut at the tag's key length.
//
// Character tags, walking: the key is read from its start whatever the
// parts' widths. A text part takes the rest of the key as zero-terminated
// text (at most the key length and its terminator) and the next part starts
// after its terminator; an integer part reads 8 characters as a decimal
// number into 32 bits (host types 4 and 5) or 16 bits. Nothing is read past
// the key. Logical and binary tags are walked the same way.
//
// Date tags hold date keys (MdxDateKeyFromDate): the host's day number n
// names a date as dates are delivered (the julian day number less one, by
// the Julian calendar before 1582-10-15), and seeks that date's key (n + 1
// from 1582-10-15 on); -1 seeks the empty date, and a number that names no
// date from 0001-01-01 to 9999-12-31 seeks the value n + 1. A key decodes to
// its date's day number (-1 for an empty date or any key that names no
// date). A text part is a date text YYYYMMDD.
//
// Numeric tags hold decimal keys: the host's number (a 32-bit or 16-bit
// signed integer, a number text, or for host types 6 and 7 a double of the
// value times 100, as fields are delivered) seeks its decimal key, and a key
// decodes to the host's number back (a text part no longer than the key).
// Seeking on other key types passes the host's bytes unchanged.
#ifndef XDB_DRIVER_KEY_PARTS_H_
#define XDB_DRIVER_KEY_PARTS_H_

#include <cstdint>

#include "index/index.h"
#include "runtime/status.h"
#include "xdb/xdb.h"

namespace xdb {

// Checks a key description before the tag is touched: kParameterNull for a
// missing key area or part.
StatusCode KeyPartsCheck(const KeyDescription* parts, const void* area);

// Writes the parts of key (as the tag returned it) into the host's key area.
void KeyPartsDecode(const TagInfo& tag, const uint8_t* key,
                    const KeyDescription* parts, uint8_t* area);

// Builds the seek key of the host's parts into key (kMdxKeyBufferSize
// bytes): 0, or the status of a key conversion that failed. A whole
// character key (for the seek that compares whole keys) is padded with
// spaces to the key length, as keys are stored.
StatusCode KeyPartsAssemble(const TagInfo& tag, const KeyDescription* parts,
                            const uint8_t* area, bool whole, uint8_t* key);

}  // namespace xdb

#endif  // XDB_DRIVER_KEY_PARTS_H_
