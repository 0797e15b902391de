// Creating memo files: the header of either layout and the end-of-file
// mark: the engine module TCREATE.
#include <cstdint>
#include <cstring>

#include "memo/memo.h"
#include "memo/memo_format.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\TCREATE";

// Zero bytes are written in pieces of at most this many.
constexpr uint32_t kZeroPiece = 512;

// The base name of a memo file for its header: the name after the last
// ':', '\' or '/', without its extension, cut to 8 characters and upper-cased
// in the ANSI code page. out gets kHeaderNameSize + 1 bytes.
void BaseName(const char16_t* name, char* out) {
  const char16_t* start = name;
  const char16_t* end = name;
  for (const char16_t* p = name; *p != 0; ++p) {
    if (*p == u':' || *p == u'\\' || *p == u'/') start = p + 1;
    end = p + 1;
  }
  const char16_t* dot = nullptr;
  for (const char16_t* p = start; p < end; ++p) {
    if (*p == u'.') dot = p;
  }
  if (dot != nullptr) end = dot;
  std::memset(out, 0, kHeaderNameSize + 1);
  for (uint32_t i = 0; i < kHeaderNameSize && start + i < end; ++i) {
    // Names reach the engine as UTF-16 converted from the ANSI code page;
    // a unit beyond one byte has no single-byte form here.
    const char16_t unit = start[i];
    out[i] = unit <= 0xFF ? static_cast<char>(unit) : '?';
  }
  PlatformGet().AnsiUpper(out);
}

StatusCode WriteZeros(FileHandle file, uint32_t count) {
  static const uint8_t kZeros[kZeroPiece] = {};
  while (count > 0) {
    const uint32_t piece = count < kZeroPiece ? count : kZeroPiece;
    StatusCode status = SysFileWrite(file, kZeros, piece, 0);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    count -= piece;
  }
  return kOk;
}

// Writes block 0 of a new file of this type.
StatusCode WriteHeader(FileHandle file, const char16_t* name, int32_t blocks,
                       int32_t memo_type) {
  uint8_t header[kHeaderSize] = {};
  StoreU32(header + kHeaderNextFree, 1);
  if (MemoTypeIsTerminated(memo_type)) {
    StatusCode status = SysFileWrite(file, header, 4, 0);
    if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
    return WriteZeros(file, kTerminatedBlockSize - 4);
  }
  if (memo_type != kMemoTypeHeaded) {
    return SysFail(kModule, __LINE__, kInvalidVersion);
  }
  const int32_t block_size = kTerminatedBlockSize * blocks;
  char base[kHeaderNameSize + 1];
  BaseName(name, base);
  std::memcpy(header + kHeaderName, base, kHeaderNameSize);
  header[kHeaderVersion] = kHeaderVersionValue;
  header[kHeaderFlag] = kHeaderFlagValue;
  StoreU16(header + kHeaderBlockSize, static_cast<uint16_t>(block_size));
  StatusCode status = SysFileWrite(file, header, kHeaderSize, 0);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return WriteZeros(file, static_cast<uint32_t>(block_size) - kHeaderSize);
}

}  // namespace

StatusCode DbtCreate(const char16_t* name, int32_t blocks, int32_t memo_type) {
  if (name == nullptr) return SysFail(kModule, __LINE__, kParameterNull);
  if (blocks < kCreateBlocksMin || blocks > kCreateBlocksMax) {
    return SysFail(kModule, __LINE__, kInvalidBlockSize);
  }
  FileHandle file = kInvalidFile;
  StatusCode status = SysFileCreate(&file, name);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);

  status = WriteHeader(file, name, blocks, memo_type);
  if (!IsFailure(status)) {
    status = SysFileWrite(file, &kEndOfFileMark, 1, 0);
    if (IsFailure(status)) SysFail(kModule, __LINE__, status);
  }
  if (IsFailure(status)) {
    // The file stays behind; its close must not hide the first failure.
    SysHandleClose(file);
    SysTrace(kModule, __LINE__, status);
    return SysStatusSet(status);
  }
  status = SysHandleClose(file);
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  return SysStatusSet(kOk);
}

}  // namespace xdb
