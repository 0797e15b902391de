// Opening and closing tables: the header checks, the completed field
// descriptors, the record cache and its write-back, and the current table.
#include <cstdlib>
#include <cstring>

#include "runtime/number_text.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\DOPEN";

// The cache holds this many records unless that makes it too large or too
// small (see CacheSetUp).
constexpr uint32_t kCacheRecords = 8;
constexpr uint32_t kCacheMostBytes = 16384;
constexpr uint32_t kCacheLeastBytes = 512;

// The shortest header that holds one field descriptor and its terminator
// slot; anything shorter describes no fields.
constexpr int32_t kHeaderLengthLeast = kHeaderSize + kDescriptorSize;
// After the last descriptor the header holds its terminator and at most one
// more byte.
constexpr int32_t kHeaderLengthSlackMost = 2;

// The open flags' low byte is the lock dialect; higher bits ask for modes
// that are not offered.
constexpr int32_t kOpenFlagsDialectMask = 0xFF;

// The date of last change: month 1 to 12, day 1 to 31.
constexpr uint8_t kMonthLast = 12;
constexpr uint8_t kDayLast = 31;

// The largest value an F field is checked against.
constexpr double kFloatLargest = 1e308;
// Room for the nines of the widest N field (the length byte is at most 255).
constexpr uint32_t kLargestTextSize = 256 + 1;

// The table family's engine-wide state.
struct TableState {
  TableFile* current = nullptr;
  // The serial the last table opened got (0 is none's).
  uint32_t last_serial = 0;
};
TableState g_table;

bool AcceptedType(uint8_t type) {
  switch (type) {
    case 'C':
    case 'N':
    case 'F':
    case 'D':
    case 'L':
    case 'M':
    case 'B':
    case 'G':
    case kTypeBinaryDouble:
    case kTypeBinaryFloat:
    case kTypeBinaryU32:
    case kTypeBinaryI32:
    case kTypeBinaryU16:
    case kTypeBinaryI16:
    case kTypeBinary12:
    case kTypeBinary14:
      return true;
    default:
      return false;
  }
}

// The largest value an N field of this width and decimal count holds: as
// many nines as the width, with a point in place of the nine at position
// width - decimals - 1 when there are decimals (at position 0 when the
// decimals leave no room for an integer digit).
double NumericLargest(uint32_t width, uint32_t decimals) {
  char text[kLargestTextSize];
  if (width >= sizeof text) width = sizeof text - 1;
  std::memset(text, '9', width);
  text[width] = 0;
  if (decimals > 0 && width > 0) {
    uint32_t point = decimals + 1 <= width ? width - decimals - 1 : 0;
    text[point] = '.';
  }
  return SysNumberRead(text);
}

// Upper-cases the descriptor's name in place (it ends at its first zero
// byte, which the caller has found within the name place).
void UpperCaseName(uint8_t* descriptor, uint32_t length) {
  char name[kDescriptorNameSize + 1] = {};
  std::memcpy(name, descriptor + kDescriptorName, length);
  PlatformGet().AnsiUpper(name);
  std::memcpy(descriptor + kDescriptorName, name, length);
}

// The header checks that need only the 32 header bytes: version, header
// length, date of last change.
StatusCode CheckHeader(const uint8_t* header) {
  if ((header[kHeaderVersion] & kVersionReadMask) == 0) {
    return SysFail(kModule, __LINE__, kInvalidVersion);
  }
  int32_t header_length = HeaderLength(header);
  // A header too short for one descriptor describes no table at all (and a
  // negative length would leave a negative field count).
  if (header_length < kHeaderLengthLeast ||
      (header_length - static_cast<int32_t>(kHeaderSize)) %
              static_cast<int32_t>(kDescriptorSize) >
          kHeaderLengthSlackMost) {
    return SysFail(kModule, __LINE__, kHeaderLengthError);
  }
  uint8_t month = header[kHeaderMonth];
  uint8_t day = header[kHeaderDay];
  if (month < 1 || month > kMonthLast || day < 1 || day > kDayLast) {
    return SysFail(kModule, __LINE__, kLastChangeDateError);
  }
  return SysStatusSet(kOk);
}

// Sizes the record cache from the record length and allocates it.
StatusCode CacheSetUp(TableFile* table) {
  uint32_t length = TableRecordLength(*table);
  uint32_t capacity = kCacheRecords;
  if (capacity * length > kCacheMostBytes) {
    capacity = kCacheMostBytes / length;
    // A record longer than the most the cache should hold still needs one
    // place.
    if (capacity == 0) capacity = 1;
  } else if (capacity * length < kCacheLeastBytes) {
    capacity = kCacheLeastBytes / length;
  }
  table->cache_capacity = capacity;
  table->cache_bytes = capacity * length;
  StatusCode status = SysAllocOf(&table->cache, table->cache_bytes);
  if (status >= 0) status = SysAllocOf(&table->cache_offsets, capacity);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  // Offsets fit 16 bits: the cache is at most 16384 bytes, or one record.
  for (uint32_t i = 0; i < capacity; ++i) {
    table->cache_offsets[i] = static_cast<uint16_t>(i * length);
  }
  return SysStatusSet(kOk);
}

// Checks the descriptors and fills their in-memory places: names and types,
// offsets, widths, largest values, the widest field, a padded terminator.
StatusCode CompleteDescriptors(TableFile* table) {
  uint32_t count = table->field_count;
  // A terminator padded to a whole slot takes the last slot.
  if (TableField(*table, count - 1)[0] == kHeaderTerminator) {
    --count;
    table->lock_dialect = kLockDialectPaddedTerminator;
    if (count == 0) return SysFail(kModule, __LINE__, kHeaderLengthError);
  }
  table->field_count = static_cast<uint16_t>(count);
  uint32_t offset = 1;
  uint32_t widest = 0;
  for (uint32_t f = 0; f < count; ++f) {
    uint8_t* field = TableField(*table, f);
    const void* end =
        std::memchr(field + kDescriptorName, 0, kDescriptorNameSize);
    if (end == nullptr) return SysFail(kModule, __LINE__, kFieldNameInvalid);
    UpperCaseName(
        field, static_cast<uint32_t>(static_cast<const uint8_t*>(end) - field));
    uint8_t type = field[kDescriptorType];
    if (type >= 'a' && type <= 'z') {
      type = static_cast<uint8_t>(type - 'a' + 'A');
      field[kDescriptorType] = type;
    }
    if (!AcceptedType(type)) {
      return SysFail(kModule, __LINE__, kInvalidFieldType);
    }
    uint32_t width = field[kDescriptorLength];
    uint32_t decimals = field[kDescriptorDecimals];
    if (type == 'C') width += 256 * decimals;
    // Offsets are only trusted once the widths add up to the record length,
    // which stays below 2^15, so they cannot have wrapped.
    DescriptorOffsetSet(field, static_cast<uint16_t>(offset));
    DescriptorWidthSet(field, static_cast<uint16_t>(width));
    if (type == 'N')
      DescriptorLargestSet(field, NumericLargest(width, decimals));
    if (type == 'F') DescriptorLargestSet(field, kFloatLargest);
    if (width > widest) widest = width;
    offset += width;
  }
  if (offset != TableRecordLength(*table)) {
    return SysFail(kModule, __LINE__, kInvalidRecordLength);
  }
  table->widest_field = static_cast<uint16_t>(widest);
  return SysStatusSet(kOk);
}

// The size check: the records the header counts, with or without the
// end-of-file byte (or one record's worth more), else kFileLengthIncorrect. A
// count of more records than the file holds (a damaged header, or a file cut
// short) is brought down to the whole records there are: the records past the
// end do not exist, reading them could only fail, and an append would leave a
// gap of empty records before its own. The file's header is only rewritten,
// with the true count, when the table is changed.
StatusCode CheckFileSize(TableFile* table) {
  uint32_t size = 0;
  StatusCode status = SysFileSize(table->file, &size);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  uint64_t length = TableRecordLength(*table);
  uint64_t header_length = static_cast<uint64_t>(HeaderLength(table->header));
  uint64_t reach = size < kFileSizeLimit ? size : kFileSizeLimit;
  uint64_t held = reach > header_length ? (reach - header_length) / length : 0;
  if (TableRecordCount(*table) > held) {
    HeaderRecordCountSet(table->header, static_cast<uint32_t>(held));
    return SysStatusSet(kFileLengthIncorrect);
  }
  uint64_t expected = header_length + length * TableRecordCount(*table);
  if (size != expected && size != expected + 1 && size != expected + length) {
    return SysStatusSet(kFileLengthIncorrect);
  }
  return SysStatusSet(kOk);
}

void FreeTableBlocks(TableFile* table) {
  SysFree(table->fields);
  SysFree(table->record);
  SysFree(table->cache);
  SysFree(table->cache_offsets);
  table->fields = nullptr;
  table->record = nullptr;
  table->cache = nullptr;
  table->cache_offsets = nullptr;
  table->record_owned = 0;
}

// Opening from the file on: everything that needs undoing on failure.
StatusCode LoadTable(TableFile* table, const char16_t* name, int32_t open_flags,
                     uint32_t* memo_indication) {
  // Reading only: shared with every other open, so that files of other
  // users, read-only files and tables in use can be read.
  const int32_t file_flags = (open_flags & kDbfOpenReadOnly) != 0
                                 ? (kOpenReadOnly | kOpenShared)
                                 : 0;
  StatusCode status =
      SysFileOpen(&table->file, name, file_flags, &table->control_flags);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  status = SysFileRead(table->file, table->header, kHeaderSize);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  std::memcpy(table->header_on_file, table->header, kHeaderSize);
  table->header_on_file_known =
      (table->control_flags & kTableShared) != 0 ? 0 : 1;
  if (memo_indication != nullptr) {
    *memo_indication = table->header[kHeaderVersion] & kVersionMemoBit;
  }
  // Exclusive read-write opening and shared reading are offered: any other
  // bit above the lock dialect asks for another mode.
  if (table->lock_dialect == 0) table->lock_dialect = 1;
  if (table->lock_dialect > kLockDialectMax ||
      (open_flags & ~(kOpenFlagsDialectMask | kDbfOpenReadOnly)) != 0) {
    return SysFail(kModule, __LINE__, kInvalidCommand);
  }
  status = CheckHeader(table->header);
  if (status < 0) return SysFail(kModule, __LINE__, status);

  uint32_t count = static_cast<uint32_t>(HeaderLength(table->header) -
                                         static_cast<int32_t>(kHeaderSize)) /
                   kDescriptorSize;
  table->field_count = static_cast<uint16_t>(count);
  status = SysAllocOf(&table->fields, count * kDescriptorSize);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  status = SysFileSeek(table->file, kDescriptorsOffset);
  if (status >= 0) {
    status = SysFileRead(table->file, table->fields, count * kDescriptorSize);
  }
  if (status < 0) return SysFail(kModule, __LINE__, status);

  if (HeaderRecordLength(table->header) < 1) {
    return SysFail(kModule, __LINE__, kInvalidRecordLength);
  }
  status = CacheSetUp(table);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  status = SysAllocOf(&table->record, TableRecordLength(*table));
  if (status < 0) return SysFail(kModule, __LINE__, status);
  std::memset(table->record, kFlagLive, TableRecordLength(*table));
  table->record_owned = 1;

  status = CompleteDescriptors(table);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  return CheckFileSize(table);
}

}  // namespace

TableFile* DbfCurrent() { return g_table.current; }

StatusCode DbfSelect(int32_t handle) {
  auto* table = static_cast<TableFile*>(SysSlotBlock(handle, kSlotTable));
  if (table == nullptr) return SysFail(kModule, __LINE__, kInvalidHandle);
  g_table.current = table;
  return SysStatusSet(kOk);
}

StatusCode DbfOpen(int32_t* handle, const char16_t* name, int32_t open_flags,
                   uint32_t* memo_indication) {
  SysCloseRegister(kSlotTable, DbfClose, DbfDiscard);
  if (handle == nullptr || name == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  SysStatusSet(kOk);
  TableFile* table = nullptr;
  StatusCode status = SysSlotAllocOf(handle, kSlotTable, &table);
  if (status < 0) {
    *handle = -1;
    return SysFail(kModule, __LINE__, status);
  }
  table->lock_dialect =
      static_cast<uint8_t>(open_flags & kOpenFlagsDialectMask);
  table->file = kInvalidFile;
  status = LoadTable(table, name, open_flags, memo_indication);
  if (status < 0) {
    DbfDiscard(*handle);
    *handle = -1;
    return SysFail(kModule, __LINE__, status);
  }
  if (++g_table.last_serial == 0) ++g_table.last_serial;
  table->serial = g_table.last_serial;
  return SysStatusSet(status);
}

StatusCode DbfClose(int32_t handle) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  TableFile* table = g_table.current;
  status = DbfFlush(table);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  status = SysHandleClose(table->file);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  FreeTableBlocks(table);
  g_table.current = nullptr;
  SysSlotRelease(handle);
  return SysStatusSet(kOk);
}

void DbfDiscard(int32_t handle) {
  auto* table = static_cast<TableFile*>(SysSlotBlock(handle, kSlotTable));
  if (table == nullptr) return;
  if (table->file != kInvalidFile) SysHandleClose(table->file);
  FreeTableBlocks(table);
  if (g_table.current == table) g_table.current = nullptr;
  SysSlotRelease(handle);
}

StatusCode DbfUnlock(int32_t handle) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModule, __LINE__, status);
  return status;
}

}  // namespace xdb
