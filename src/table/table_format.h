// The on-disk layout of a table file (.dbf) and the places the engine fills in
// its in-memory copy of the field descriptors.
//
// Header, file offset 0, 32 bytes (numbers little-endian):
//
//   offset width field
//   0      1     version byte; bit 0x08 is the memo indication
//   1      1     year of last change minus 1900 (any value)
//   2      1     month of last change, 1 to 12
//   3      1     day of last change, 1 to 31
//   4      4     record count (deleted records included)
//   8      2     header length in bytes (signed): 32 + 32 x fields + 1
//   10     2     record length in bytes (signed): 1 + sum of field widths
//   12     16    reserved, 0
//   28     1     production index flag
//   29     1     reserved (code page), 0
//   30     2     reserved, 0
//
// Field descriptor, one per field from file offset 32, 32 bytes:
//
//   offset width field
//   0      11    name: upper-case, zero-padded, at most 10 characters
//   11     1     type letter (C N F D L M B G) or binary type 1-6, 12, 14
//   12     4     reserved on disk
//   16     1     field length
//   17     1     decimal count; for type C the high byte of the width
//   18     14    reserved on disk
//
// The descriptors end with the terminator 0x0D; the header length covers it
// and may leave one more byte (remainder of (header length - 32) / 32 is 0, 1
// or 2). A terminator padded to a whole 32-byte slot is also read.
//
// Records follow the header: record n (from 1) begins at header length +
// (n - 1) x record length. Byte 0 is the deletion flag (space live, anything
// else deleted); the fields follow in descriptor order without gaps. After
// the last record an end-of-file byte 0x1A is written whenever records are
// appended.
//
// In memory, the reserved places of each descriptor hold what the open
// computed (never written back):
//
//   offset width content
//   12     2     field offset within the record, from 1
//   14     2     field width (length byte, + 256 x decimal byte for C)
//   20     8     N and F: the largest value the field holds (a double)
#ifndef XDB_TABLE_TABLE_FORMAT_H_
#define XDB_TABLE_TABLE_FORMAT_H_

#include <cstdint>
#include <cstring>

#include "runtime/bytes.h"

namespace xdb {

// ---- Header ---------------------------------------------------------------
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kHeaderVersion = 0;
constexpr uint32_t kHeaderYear = 1;
constexpr uint32_t kHeaderMonth = 2;
constexpr uint32_t kHeaderDay = 3;
constexpr uint32_t kHeaderRecordCount = 4;
constexpr uint32_t kHeaderLength = 8;
constexpr uint32_t kHeaderRecordLength = 10;
constexpr uint32_t kHeaderProductionIndex = 28;
// The language driver byte: which code page the texts are in. The engine
// passes texts as they are; only the tool reads and writes it.
constexpr uint32_t kHeaderLanguageDriver = 29;

constexpr uint8_t kVersionPlain = 0x03;
constexpr uint8_t kVersionMemoBit = 0x08;
// Either of the low two bits must be set for a version the engine reads.
constexpr uint8_t kVersionReadMask = 0x03;
constexpr int32_t kYearBase = 1900;
// Files stay below 2^31 bytes: the file layer's offsets are signed 32-bit.
constexpr uint64_t kFileSizeLimit = 0x7FFFFFFF;

// ---- Field descriptors ------------------------------------------------------
constexpr uint32_t kDescriptorSize = 32;
constexpr uint32_t kDescriptorsOffset = 32;
constexpr uint32_t kDescriptorName = 0;
constexpr uint32_t kDescriptorNameSize = 11;
constexpr uint32_t kFieldNameMax = 10;
constexpr uint32_t kDescriptorType = 11;
constexpr uint32_t kDescriptorLength = 16;
constexpr uint32_t kDescriptorDecimals = 17;
// In-memory places.
constexpr uint32_t kDescriptorOffset = 12;
constexpr uint32_t kDescriptorWidth = 14;
constexpr uint32_t kDescriptorLargest = 20;

constexpr uint8_t kHeaderTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kFlagLive = 0x20;
constexpr uint8_t kFlagDeleted = 0x2A;

// The largest header length and record length a header can state (both are
// signed 16-bit).
constexpr int32_t kLengthMax = 0x7FFF;

// Binary field types: byte values in the type place.
constexpr uint8_t kTypeBinaryDouble = 1;
constexpr uint8_t kTypeBinaryFloat = 2;
constexpr uint8_t kTypeBinaryU32 = 3;
constexpr uint8_t kTypeBinaryI32 = 4;
constexpr uint8_t kTypeBinaryU16 = 5;
constexpr uint8_t kTypeBinaryI16 = 6;
constexpr uint8_t kTypeBinary12 = 12;
constexpr uint8_t kTypeBinary14 = 14;

// ---- Header accessors
// --------------------------------------------------------
inline uint32_t HeaderRecordCount(const uint8_t* header) {
  return LoadU32(header + kHeaderRecordCount);
}
inline void HeaderRecordCountSet(uint8_t* header, uint32_t count) {
  StoreU32(header + kHeaderRecordCount, count);
}
// Header length and record length are signed 16-bit on disk.
inline int32_t HeaderLength(const uint8_t* header) {
  return static_cast<int16_t>(LoadU16(header + kHeaderLength));
}
inline int32_t HeaderRecordLength(const uint8_t* header) {
  return static_cast<int16_t>(LoadU16(header + kHeaderRecordLength));
}

// ---- Descriptor accessors
// ----------------------------------------------------
inline uint8_t DescriptorType(const uint8_t* descriptor) {
  return descriptor[kDescriptorType];
}
inline uint8_t DescriptorDecimals(const uint8_t* descriptor) {
  return descriptor[kDescriptorDecimals];
}
inline uint16_t DescriptorOffset(const uint8_t* descriptor) {
  return LoadU16(descriptor + kDescriptorOffset);
}
inline void DescriptorOffsetSet(uint8_t* descriptor, uint16_t offset) {
  StoreU16(descriptor + kDescriptorOffset, offset);
}
inline uint16_t DescriptorWidth(const uint8_t* descriptor) {
  return LoadU16(descriptor + kDescriptorWidth);
}
inline void DescriptorWidthSet(uint8_t* descriptor, uint16_t width) {
  StoreU16(descriptor + kDescriptorWidth, width);
}
inline double DescriptorLargest(const uint8_t* descriptor) {
  double value;
  std::memcpy(&value, descriptor + kDescriptorLargest, sizeof value);
  return value;
}
inline void DescriptorLargestSet(uint8_t* descriptor, double value) {
  std::memcpy(descriptor + kDescriptorLargest, &value, sizeof value);
}

}  // namespace xdb

#endif  // XDB_TABLE_TABLE_FORMAT_H_
