// Delivery of a record into the host's record area: every field converted
// to the binary form its binding asks for (trimmed text, integers or floats
// by host type, day numbers for dates, block numbers for memos), with the
// empty flags. Reading by record number and keyed reading share it.
#ifndef XDB_DRIVER_DELIVER_H_
#define XDB_DRIVER_DELIVER_H_

#include <cstdint>

#include "runtime/status.h"
#include "xdb/xdb.h"

namespace xdb {

// Host types of a numeric field's slot.
constexpr uint16_t kHostInt8 = 0;
constexpr uint16_t kHostInt8Other = 1;
constexpr uint16_t kHostInt32 = 4;
constexpr uint16_t kHostInt32Other = 5;
constexpr uint16_t kHostDouble = 6;
constexpr uint16_t kHostDoubleOther = 7;
// A 32-bit integer whose value -1 also counts as empty.
constexpr uint16_t kHostInt32MinusOneEmpty = 10;
// Text, in key parts.
constexpr uint16_t kHostText = 11;
// Every host type that the ones above do not name (2, 3, 8, 9, 11 and all
// above 11) is a 16-bit integer in a numeric field's slot.

// The longest text a character field delivers, without its terminator.
constexpr uint32_t kHostTextMax = 255;

// The two reads deliver numbers differently. By number: host types 0 and 1
// are 8-bit, 4, 5 and 10 are 32-bit integers (10 also flags -1 as empty).
// By key: only 4 and 5 are 32-bit, every other integer type is 16-bit, and
// fields of type B are skipped, their slots untouched. Both: 6 and 7 take
// the value times 100 as a double.
enum class HostReading { kByNumber, kByKey };

// Where a record goes: the host's record area, its bindings (one per field)
// and its empty flags (null when the host keeps none).
struct HostRecord {
  uint8_t* area;
  FieldBinding** bindings;
  uint16_t* empty_flags;
};

// Reads record number record of table and delivers its fields by the rules
// of reading. *found becomes 1 when a record was delivered and 0 past the
// end of the table (or before its start), which is status 0. A negative
// last status on entry is returned at once, as is a bad handle or a missing
// binding; the host's area is then untouched. Returns the status of the
// last field delivered.
StatusCode DeliverRecord(int32_t table, uint32_t record,
                         const HostRecord& host, HostReading reading,
                         uint16_t* found);

// Stores a double into a host integer slot of size bytes (1, 2 or 4):
// truncated toward zero, and kept within the values that the slot's signed
// or unsigned reading holds (-2^(8 size - 1) to 2^(8 size) - 1); NaN gives 0.
// The slot then holds the value's bit pattern in that width.
void StoreHostInteger(uint8_t* slot, uint32_t size, double value);

}  // namespace xdb

#endif  // XDB_DRIVER_DELIVER_H_
