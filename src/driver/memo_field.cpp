// XDBFetchPersistentMemoField and XDBFreePersistentMemoField: memo texts
// cleaned for display, binary memos as stored with their length.
#include <cstdio>
#include <cstring>

#include "driver/host_memory.h"
#include "memo/memo.h"
#include "runtime/sys.h"
#include "xdb/xdb.h"

namespace xdb {
namespace {

// The two bytes that, followed by a line feed, mark a soft line break.
constexpr uint8_t kSoftBreak = 0x8D;
constexpr uint8_t kSoftBreakOther = 0xEC;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kTab = 0x09;

// Room of the host's length text: ten digits and the terminator fit.
constexpr size_t kLengthTextSize = 12;

// Removes soft line breaks and turns tabs into spaces, in place; returns
// the new length.
size_t CleanText(char* text) {
  // Most texts hold nothing to clean: up to the first byte that may need it
  // they stay as they are.
  const size_t clean = std::strcspn(text, "\t\x8D\xEC");
  if (text[clean] == '\0') return clean;
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  size_t out = clean;
  for (size_t in = clean; bytes[in] != 0; ++in) {
    const uint8_t c = bytes[in];
    if ((c == kSoftBreak || c == kSoftBreakOther) && bytes[in + 1] == kLineFeed) {
      ++in;
      continue;
    }
    bytes[out++] = c == kTab ? ' ' : c;
  }
  bytes[out] = 0;
  return out;
}

}  // namespace

extern "C" XDB_API StatusCode XDB_CALL XDBFetchPersistentMemoField(
    int32_t memoHandle, int32_t fieldValue, char** data, char* lengthText) {
  if (data == nullptr) return kParameterNull;
  if (fieldValue < 1) {
    // A binary memo at the negated block (negated without overflow).
    if (lengthText == nullptr) return kParameterNull;
    const int32_t block =
        static_cast<int32_t>(0u - static_cast<uint32_t>(fieldValue));
    char* bytes = nullptr;
    uint32_t length = 0;
    StatusCode status = DbtReadWithLength(memoHandle, block, &bytes, &length, 0);
    if (IsFailure(status)) length = 0;
    if (bytes != nullptr) {
      StatusCode kept = HostBlockKeep(bytes, HostBlockOwner::kEngine, 0);
      if (IsFailure(kept)) {
        SysFree(bytes);
        bytes = nullptr;
        length = 0;
        status = kept;
      }
    }
    *data = bytes;
    std::snprintf(lengthText, kLengthTextSize, "%lu",
                  static_cast<unsigned long>(length));
    return status;
  }

  char* text = nullptr;
  StatusCode status = DbtRead(memoHandle, fieldValue, &text, 0);
  if (IsFailure(status)) return status;
  // The engine's block goes to the host as it is, cleaned in place: no
  // second block and no copy per fetch. Only the text up to its terminator
  // is the host's to read, as before.
  CleanText(text);
  StatusCode kept = HostBlockKeep(text, HostBlockOwner::kEngine, 0);
  if (IsFailure(kept)) {
    SysFree(text);
    return kept;
  }
  *data = text;
  return status;
}

extern "C" XDB_API StatusCode XDB_CALL XDBFreePersistentMemoField(
    char** data, uint32_t /*reserved*/, uint32_t /*engineOwned*/) {
  if (data == nullptr) return kOk;
  // Released by the allocator that made it, whatever the host's flag says;
  // a block the driver did not hand out (or took back already) is left.
  HostBlockOwner owner;
  if (HostBlockTake(*data, &owner, nullptr)) HostBlockRelease(*data, owner);
  *data = nullptr;
  return kOk;
}

}  // namespace xdb
