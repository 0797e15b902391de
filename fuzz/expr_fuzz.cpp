// Fuzz target: the input as a key expression, evaluated over each record of
// a small fixed table.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "date/date.h"
#include "expr/expr.h"
#include "fuzz/fuzz_engine.h"
#include "table/table.h"

namespace xdb::fuzz {
namespace {

// Builds a three-record table in memory once, then opens it for each input and evaluates the input
// text against each record under four date formats. Each evaluation is run twice, and the status,
// value block and length must agree with one another and between the two runs, or the process
// aborts. Column and record constants feed the byte builder, whose result goes to the shared
// platform before the open. Values are freed and the table closed before the final leak check.
const char16_t kName[] = u"people.dbf";

struct Column {
  const char* name;
  uint8_t type;
  uint16_t width;
  uint8_t decimals;
};

// Fields of every kind the evaluator meets, a wide text among them.
const Column kColumns[] = {
    {"NAME", 'C', 10, 0},  {"CITY", 'C', 8, 0},   {"AMOUNT", 'N', 10, 2},
    {"TAX", 'F', 8, 2},    {"HIRED", 'D', 8, 0},  {"FLAG", 'L', 1, 0},
    {"DBL1", 1, 8, 0},     {"BIN2", 2, 4, 0},     {"BIN5", 5, 2, 0},
    {"NOTES", 'M', 10, 0}, {"WIDE", 'C', 300, 0},
};

// Each row follows the order of kColumns. The second is mostly blank or zero, and the third holds
// malformed values such as 30 February and a number field of asterisks.
const char* const kRecords[][11] = {
    {"SMITH", "BOSTON", "   1234.50", "  100.25", "19990131", "T",
     "\0\0\0\0\0\0\xf0\x3f", "\x07\0\0\0", "\xff\xff", "        12", "w"},
    {"JONES", "DENVER", "     12.60", "   -0.40", "        ", " ",
     "\0\0\0\0\0\0\0\0", "\0\0\0\0", "\0\0", "          ", ""},
    {"", "", "-999999.99", "********", "19990230", "x",
     "\xff\xff\xff\xff"
     "\xff\xff\xff\x7f",
     "\xff\xff\xff\xff", "\x01\x80", "abc", "end"},
};

// Low byte first: 385 (0x181) is stored as 0x81, 0x01. Bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  (*bytes)[at] = static_cast<uint8_t>(value);
  (*bytes)[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> TableBytes() {
  const size_t columns = sizeof kColumns / sizeof kColumns[0];
  // Starts at 1 for the flag byte before each record's fields; with the widths the sum is 370.
  uint32_t record_length = 1;
  for (const Column& column : kColumns) record_length += column.width;
  uint32_t header_length = 32 + 32 * columns + 1;
  std::vector<uint8_t> bytes(header_length, 0);
  bytes[0] = 0x03;
  bytes[1] = 99;
  bytes[2] = 1;
  bytes[3] = 1;
  Put16(&bytes, 4, 3);
  Put16(&bytes, 8, header_length);
  Put16(&bytes, 10, record_length);
  for (size_t i = 0; i < columns; ++i) {
    size_t at = 32 + 32 * i;
    std::memcpy(&bytes[at], kColumns[i].name, std::strlen(kColumns[i].name));
    bytes[at + 11] = kColumns[i].type;
    bytes[at + 16] = static_cast<uint8_t>(kColumns[i].width);
    // A character width over 255 needs this second byte: 300 (0x12C) is stored as 0x2C, then 0x01.
    // Other types keep their decimals here.
    bytes[at + 17] = kColumns[i].type == 'C'
                         ? static_cast<uint8_t>(kColumns[i].width >> 8)
                         : kColumns[i].decimals;
  }
  bytes[header_length - 1] = 0x0D;
  for (const auto& record : kRecords) {
    bytes.push_back(' ');
    for (size_t i = 0; i < columns; ++i) {
      // Binary values hold zero bytes: copy each at its field's width.
      std::string value(kColumns[i].width, ' ');
      // Types 1, 2 and 5 sort below the space character. strlen would stop at their first zero
      // byte, so their literals must supply the full width.
      bool binary = kColumns[i].type < ' ';
      size_t length = binary ? kColumns[i].width : std::strlen(record[i]);
      std::memcpy(&value[0], record[i],
                  length < value.size() ? length : value.size());
      bytes.insert(bytes.end(), value.begin(), value.end());
    }
  }
  bytes.push_back(0x1A);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform& platform = Engine();
  // Must run before the table is opened, since the first call fixes the block count that
  // ExpectClean compares with.
  EngineBaseline();
  static const std::vector<uint8_t> table = TableBytes();
  platform.Put(kName, table.data(), table.size());

  int32_t handle = -1;
  if (IsFailure(DbfOpen(&handle, kName, 2, nullptr))) std::abort();
  // The input has no terminator, and the evaluator is given only a pointer.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  // Dates read in formats of each order and year length.
  const int32_t formats[] = {2, 5, 16, 19};
  // Four formats times three records: run 7 reads record 2 under formats[2], which is 16.
  for (int32_t run = 0; run < 12; ++run) {
    const int32_t record = 1 + run % 3;
    if (DateSetFormat(formats[run / 3]) != kOk) std::abort();
    DbfRecordRead(handle, record);
    ExprValue value = kExprValueEmpty;
    StatusCode status = ExprEvaluate(handle, text.data(), &value);
    // A failure must leave no block and a success must supply one; either mismatch aborts.
    if (IsFailure(status) != (value.block == nullptr)) {
      std::fprintf(stderr, "status %d with value block %p\n", status,
                   static_cast<void*>(value.block));
      std::abort();
    }
    if ((value.type == 'C' || value.type == 'D') && value.block != nullptr &&
        std::strlen(reinterpret_cast<char*>(value.block)) != value.length) {
      std::fprintf(stderr, "text value of length %u holds %zu\n", value.length,
                   std::strlen(reinterpret_cast<char*>(value.block)));
      std::abort();
    }
    // The same expression over the same record gives the same value.
    ExprValue again = kExprValueEmpty;
    StatusCode again_status = ExprEvaluate(handle, text.data(), &again);
    // Lengths are compared before memcmp, so one length serves both blocks. For type 'L' the
    // block's bytes are not compared.
    if (again_status != status || again.type != value.type ||
        again.length != value.length ||
        (value.block != nullptr && again.block != nullptr &&
         value.type != 'L' &&
         std::memcmp(again.block, value.block, value.length) != 0)) {
      std::fprintf(stderr, "a second evaluation differs\n");
      std::abort();
    }
    // The caller owns both blocks; one kept past this point would count as a leak in ExpectClean.
    SysFree(again.block);
    SysFree(value.block);
  }
  // The format outlives the input, and the loop ends on 19, so the next input's open would
  // otherwise start under it.
  DateSetFormat(2);
  if (IsFailure(DbfClose(handle))) std::abort();
  ExpectClean(platform);
  return 0;
}

}  // namespace xdb::fuzz
