// Index file creation: a header and an empty tag table: the engine module
// MCREATE.
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_format.h"
#include "platform/platform.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

// Builds a complete index header in memory, then creates the file and writes that header followed
// by a zeroed tag table. The arguments, base name and date are all settled before the file is
// created, so a failure in any of them touches no file. Failures leave MdxCreate through SysFail
// with this module name and the line.
constexpr char kModule[] = "C_ALL\\MCREATE";

// The base name of a file name: after its last ':', '\' or '/', before the
// last '.' that follows. kInvalidFilename when it is longer than 8 characters.
StatusCode BaseName(const char16_t* name, char (&base)[kMdxBaseNameMax + 1]) {
  const char16_t* start = name;
  const char16_t* end = nullptr;
  for (const char16_t* p = name; *p != 0; ++p) {
    if (*p == u':' || *p == u'\\' || *p == u'/') {
      start = p + 1;
      // A dot seen before a separator belongs to a directory: in "a.b/c" the end found at ".b" is
      // dropped and the base is "c".
      end = nullptr;
    } else if (*p == u'.') {
      end = p;
    }
  }
  // Without a dot in the last component, the base runs to the terminator.
  if (end == nullptr) {
    end = start;
    while (*end != 0) ++end;
  }
  if (end - start > static_cast<ptrdiff_t>(kMdxBaseNameMax)) {
    return kInvalidFilename;
  }
  const size_t length = static_cast<size_t>(end - start);
  for (size_t i = 0; i < length; ++i) {
    // Units from 0x100 up do not fit one byte, so each becomes an underscore; the length stays as
    // checked.
    base[i] = start[i] < 0x100 ? static_cast<char>(start[i]) : '_';
  }
  base[length] = '\0';
  PlatformGet().AnsiUpper(base);
  return kOk;
}

StatusCode Write(FileHandle file, const uint8_t* bytes, uint32_t length) {
  StatusCode status = SysFileWrite(file, bytes, length, 0);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return kOk;
}

}  // namespace

StatusCode MdxCreate(const char16_t* name, int32_t blocks_per_page,
                     int32_t mode) {
  if (name == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  if (blocks_per_page < kMdxBlocksPerPageMin ||
      blocks_per_page > kMdxBlocksPerPageMax) {
    return SysFail(kModule, __LINE__, kInvalidBlockSize);
  }
  // Checked before the file is created, so that a refused name empties
  // nothing.
  char base[kMdxBaseNameMax + 1] = {};
  StatusCode status = BaseName(name, base);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  uint8_t header[kMdxBlockSize] = {};
  // The terminator is not copied; the zeroed header already fills the rest of the field.
  std::memcpy(header + kMdxHeaderBaseName, base, std::strlen(base));
  header[kMdxHeaderVersion] = kMdxIndexVersion;
  StoreU16(header + kMdxHeaderBlocksPerPage,
           static_cast<uint16_t>(blocks_per_page));
  StoreU16(header + kMdxHeaderPageSize,
           static_cast<uint16_t>(blocks_per_page * kMdxBlockSize));
  header[kMdxHeaderProduction] = (mode & kMdxCreateProduction) ? 1 : 0;
  header[kMdxHeaderMaxEntries] = kMdxMaxTagEntries;
  header[kMdxHeaderEntryLength] = kMdxTagEntryLength;
  // No page is allocated yet, so the next block is the first one a page may take.
  StoreU32(header + kMdxHeaderNextBlock, kMdxFirstPageBlock);
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t weekday = 0;
  status = SysToday(&year, &month, &day, &weekday);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  // The year is stored in one byte as an offset from 1900: 2025 gives 125.
  const uint8_t date[3] = {static_cast<uint8_t>(year - 1900),
                           static_cast<uint8_t>(month),
                           static_cast<uint8_t>(day)};
  std::memcpy(header + kMdxHeaderYear, date, sizeof(date));
  std::memcpy(header + kMdxHeaderChangeYear, date, sizeof(date));

  FileHandle file = kInvalidFile;
  status = SysFileCreate(&file, name);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  const uint8_t empty_table[kMdxTagTableSize] = {};
  status = Write(file, header, sizeof(header));
  if (!IsFailure(status)) status = Write(file, empty_table, sizeof(empty_table));
  // The file is closed even after a failed write, whose status is then reported ahead of the
  // close's own.
  const StatusCode closed = SysHandleClose(file);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  if (IsFailure(closed)) return SysFail(kModule, __LINE__, closed);
  return SysStatusSet(kOk);
}

}  // namespace xdb
