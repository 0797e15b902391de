// Dates: the table of date formats, the current format, the leap-year rule
// with the engine's month lengths, reading and writing date texts, and the
// day numbers handed to the host.
#ifndef XDB_DATE_DATE_H_
#define XDB_DATE_DATE_H_

#include <cstdint>

#include "runtime/status.h"

namespace xdb {

// ---- Date formats ----------------------------------------------------------
// A format is named by its index, 1 to 19. Indexes 1, 14, 17 and 18 exist
// (DateSetFormat accepts them) but no conversion supports them.

constexpr int32_t kDateFormatFirst = 1;
constexpr int32_t kDateFormatLast = 19;

constexpr int32_t kDateFormatMdy = 2;            // mm/dd/yy
constexpr int32_t kDateFormatMdyyyy = 3;         // mm/dd/yyyy
constexpr int32_t kDateFormatYmdDots = 4;        // yy.mm.dd
constexpr int32_t kDateFormatYyyymdDots = 5;     // yyyy.mm.dd
constexpr int32_t kDateFormatDmyDots = 6;        // dd.mm.yy
constexpr int32_t kDateFormatDmyyyyDots = 7;     // dd.mm.yyyy
constexpr int32_t kDateFormatDmy = 8;            // dd/mm/yy
constexpr int32_t kDateFormatDmyyyy = 9;         // dd/mm/yyyy
constexpr int32_t kDateFormatDmyFr = 10;         // dd/mm/yy
constexpr int32_t kDateFormatDmyyyyFr = 11;      // dd/mm/yyyy
constexpr int32_t kDateFormatDmyDashes = 12;     // dd-mm-yy
constexpr int32_t kDateFormatDmyyyyDashes = 13;  // dd-mm-yyyy
constexpr int32_t kDateFormatStored = 15;        // yyyymmdd, as tables store it
constexpr int32_t kDateFormatDmyPlain = 16;      // ddmmyy
constexpr int32_t kDateFormatYearDay = 19;       // yyyy/ddd

// Length of a stored date (YYYYMMDD) and the least size of a date text
// area: the longest written date (10 characters) and its zero byte.
constexpr uint32_t kDateStoredLength = 8;
constexpr uint32_t kDateTextSize = 11;

// The order in which the three numbers of a date text appear.
enum DateOrder : uint8_t {
  kDateOrderNone = 0,  // not supported
  kDateOrderMdy,
  kDateOrderYmd,
  kDateOrderDmy,
  kDateOrderYearDay,  // year, then the day of the year
};

// One row of the format table.
struct DateFormatInfo {
  const char* name;           // "" for the unsupported indexes
  const char* blank_picture;  // what a blank date field reads as; null: none
  DateOrder order;            // kDateOrderNone for the unsupported indexes
  char separator;             // 0 for formats without separators
  uint8_t year_digits;        // 2 or 4 (0 for the unsupported indexes)
  bool backslash_separates;   // a "\" in a text read counts as the separator
};

// The row of a format index, or null outside 1 to 19.
const DateFormatInfo* DateFormatInfoOf(int32_t format);

// ---- Current format --------------------------------------------------------
// The current format number itself is kept by the runtime
// (SysDateFormatGet/SysDateFormatSet), since engine start-up sets it.

// 0 and the format made current for 1 to 19; else kInvalidCommand, nothing
// changed and no trace line.
StatusCode DateSetFormat(int32_t format);

// ---- Leap years and month lengths ------------------------------------------

// 1 for a leap year (divisible by 4 and not by 100, or by 400; remainders
// truncated toward zero), else 0. Rewrites February of the month lengths to
// 29 or 28 accordingly.
int32_t DateIsLeapYear(int32_t year);

// The engine's month lengths, as the last leap-year test left February: the
// day count of month 1 to 12, 0 for any other month.
int32_t DateMonthLength(int32_t month);

// ---- Reading and writing date texts ----------------------------------------

// Writes the date in the format into out (at least kDateTextSize bytes),
// zero-terminated. kParameterNull for a null out, kInvalidDate for a date
// outside 0000-01-01 to 9999-12-31, kInvalidCommand for an unsupported format;
// nothing written on failure.
StatusCode DateFormat(char* out, int32_t format, int32_t year, int32_t month,
                      int32_t day);

// Reads a zero-terminated date text in the format. 0; kFileEmpty for an empty
// text or one of only separators and blanks (year, month and day then 0);
// kParameterNull for a null pointer, kInvalidDate for a text that is no valid
// date in the format, kInvalidCommand for an unsupported format. On failure the
// outputs hold what had been read.
StatusCode DateParse(int32_t* year, int32_t* month, int32_t* day,
                     const char* text, int32_t format);

// Reads the eight stored digits YYYYMMDD of a date field as DateParse reads
// them in the stored format (the same checks, and the same leap-year test
// of the year read), but neither sets the last status nor traces: true for
// a valid date. False for anything else, a byte that is no digit included;
// DateParse then tells why. For callers that read a date from every record.
bool DateStoredRead(const uint8_t* stored, int32_t* year, int32_t* month,
                    int32_t* day);

// Re-writes a date text from in_format into out_format (out may be in). A
// failed read leaves out untouched; an empty input (kFileEmpty) reaches the
// writing step as month 0 and gives kInvalidDate.
StatusCode DateConvert(char* out, int32_t out_format, const char* in,
                       int32_t in_format);

// ---- Day numbers for the host ----------------------------------------------
// Neither sets the last status nor traces.

// The day number of a calendar date (the astronomical Julian Day Number minus
// one from the year 1 on), or -1 for a date that does not exist: a year
// before -4713, a month outside 1 to 12 or a day outside the month (Julian
// leap years before 1582, Gregorian ones from 1582 on).
int32_t DateJulianDay(int16_t year, uint16_t month, uint16_t day);

// The day number without any checks.
int32_t DateJulianDayNumber(int16_t year, uint16_t month, uint16_t day);

// The date that a day number names, from 0001-01-01 (1721423) to 9999-12-31
// (5373483): a date of the Julian calendar before 1582-10-15, of the
// Gregorian one from then on (2299160 names 1582-10-15, a number that 5 to
// 14 October 1582 share by the old reckoning). False outside that range.
bool DateOfJulianDayNumber(int32_t number, int32_t* year, int32_t* month,
                           int32_t* day);

}  // namespace xdb

#endif  // XDB_DATE_DATE_H_
