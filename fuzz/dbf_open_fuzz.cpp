// Fuzz target: the input as a table file, opened, read record by record and
// field by field, described, appended to, updated and closed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_engine.h"
#include "table/field_form.h"
#include "table/table.h"

namespace xdb::fuzz {
namespace {

const char16_t kName[] = u"fuzz.dbf";

// The size of a field's caller form, exactly, so that a write past it shows.
uint32_t CallerFormSize(const uint8_t* descriptor) {
  uint8_t type = DescriptorType(descriptor);
  switch (type) {
    case 'C':
      return DescriptorWidth(descriptor) + 1;
    case 'D':
      return 11;
    case 'N':
    case 'F':
      return kFormNumberSize;
    case 'M':
    case 'B':
      return kFormBlockSize;
    case 'L':
      return kFormLogicalSize;
    default: {
      uint32_t size = FieldBinarySize(type);
      return size == 0 ? 1 : size;
    }
  }
}

// Every field of the current record in its own caller form, and as text.
void GetFields(int32_t handle, const TableFile& table) {
  for (uint16_t f = 0; f < table.field_count; ++f) {
    const uint8_t* descriptor = TableField(table, f);
    std::vector<uint8_t> form(CallerFormSize(descriptor));
    DbfFieldGet(handle, f, form.data());
    std::vector<uint8_t> text(DescriptorWidth(descriptor) + 1);
    DbfFieldConvert(text.data(), static_cast<int16_t>(f), 'C');
  }
}

// A record image (the layout DbfRecordPut reads) filled from the input.
std::vector<uint8_t> Image(const TableFile& table, const uint8_t* data,
                           size_t size) {
  size_t length = 1;
  for (uint16_t f = 0; f < table.field_count; ++f) {
    length += DbfImageSlotSize(TableField(table, f));
  }
  std::vector<uint8_t> image(length, ' ');
  for (size_t i = 0; i < length && size > 0; ++i) {
    image[i] = data[(i * 7) % size];
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform& platform = Engine();
  EngineBaseline();
  platform.Put(kName, data, size);

  int32_t handle = -1;
  uint32_t memo = 0;
  StatusCode status = DbfOpen(&handle, kName, 2, &memo);
  if (IsFailure(status)) {
    ExpectClean(platform);
    return 0;
  }
  TableFile* table = static_cast<TableFile*>(SysSlotBlock(handle, kSlotTable));
  if (table == nullptr) std::abort();

  uint32_t count = 0;
  DbfRecordCount(handle, &count);
  // Damaged headers may claim billions of records; the first and last few
  // reach every path.
  for (uint32_t n = 0; n <= count && n < 64; ++n) {
    DbfRecordRead(handle, static_cast<int32_t>(n));
    GetFields(handle, *table);
  }
  if (count > 64) {
    DbfRecordRead(handle, static_cast<int32_t>(count));
    GetFields(handle, *table);
  }
  DbfRecordRead(handle, static_cast<int32_t>(count + 1));

  uint32_t widest = 0;
  // Exactly field count entries, so that a description past them shows.
  std::vector<FieldInfo> info(table->field_count > 0 ? table->field_count : 1);
  if (DbfFieldInfoAll(handle, &widest, info.data()) == kOk) {
    // Each field is found by the name it is described with (or an earlier
    // field of the same name).
    for (uint32_t f = 0; f < table->field_count; ++f) {
      uint32_t number = 0;
      if (DbfFieldNumber(handle, &number, info[f].name) != kOk || number > f) {
        std::fprintf(stderr, "field %u is not found by its name\n", f);
        std::abort();
      }
    }
  }
  RecordInfo record_info;
  DbfRecordInfo(handle, &record_info);

  std::vector<uint8_t> image = Image(*table, data, size);
  uint32_t record = 0;
  DbfRecordPut(handle, nullptr, &record, kRecordPutAppend);
  record = 1;
  DbfRecordPut(handle, image.data(), &record, kRecordPutUpdate);
  DbfRecordPut(handle, image.data(), &record, kRecordPutAppend);
  if (record != 0) {
    DbfRecordRead(handle, static_cast<int32_t>(record));
    GetFields(handle, *table);
  }
  DbfDelete(handle, 1);

  // What the table holds at close must be what it holds when opened again.
  uint32_t closing_count = 0;
  DbfRecordCount(handle, &closing_count);
  uint32_t length = TableRecordLength(*table);
  std::vector<uint8_t> last;
  if (closing_count > 0 &&
      !IsFailure(DbfRecordRead(handle, static_cast<int32_t>(closing_count)))) {
    last.assign(table->record, table->record + length);
  }

  if (IsFailure(DbfClose(handle))) {
    // A close whose write-back failed leaves the table open; the second
    // close must still let it go or report the same failure.
    if (IsFailure(DbfClose(handle))) {
      SysSlotRelease(handle);
      std::fprintf(stderr, "close failed twice\n");
      std::abort();
    }
  }
  ExpectClean(platform);

  if (IsFailure(DbfOpen(&handle, kName, 2, &memo))) {
    std::fprintf(stderr, "a table the engine closed does not open again\n");
    std::abort();
  }
  table = static_cast<TableFile*>(SysSlotBlock(handle, kSlotTable));
  uint32_t reopened_count = 0;
  DbfRecordCount(handle, &reopened_count);
  if (reopened_count != closing_count) {
    std::fprintf(stderr, "%u records at close, %u after\n", closing_count,
                 reopened_count);
    std::abort();
  }
  if (!last.empty()) {
    if (IsFailure(DbfRecordRead(handle, static_cast<int32_t>(closing_count))) ||
        std::memcmp(table->record, last.data(), length) != 0) {
      std::fprintf(stderr, "record %u changed across close\n", closing_count);
      std::abort();
    }
  }
  if (IsFailure(DbfClose(handle))) std::abort();
  ExpectClean(platform);
  return 0;
}

}  // namespace xdb::fuzz
