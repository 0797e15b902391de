// Soft line wrapping: the layout of a text as lines of a given length, for
// the terminated memo layouts.
#include "memo/wrap.h"

#include <cstring>

#include "memo/memo_format.h"

namespace xdb {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kSpace = 0x20;

// Appends bytes to the output (or only counts them).
struct WrapSink {
  uint8_t* out;
  uint64_t count;

  void Put(const uint8_t* bytes, uint64_t n) {
    if (out != nullptr && n > 0) std::memcpy(out + count, bytes, n);
    count += n;
  }
};

}  // namespace

uint64_t MemoWrap(const uint8_t* text, uint32_t length, uint32_t line_length,
                  uint8_t* out) {
  const uint8_t* zero =
      static_cast<const uint8_t*>(std::memchr(text, 0, length));
  const uint64_t end =
      zero != nullptr ? static_cast<uint64_t>(zero - text) : length;
  const uint64_t line = line_length;
  WrapSink sink{out, 0};
  uint64_t cur = 0;
  uint64_t brk = 0;
  bool pending = false;
  while (cur < end) {
    const void* cr_at = std::memchr(text + cur, kCarriageReturn, end - cur);
    if (cr_at != nullptr) {
      const uint64_t cr = static_cast<const uint8_t*>(cr_at) - text;
      if (cr - cur <= line) {
        // The hard break keeps the byte after the carriage return (its line
        // feed), unless the carriage return ends the text.
        const uint64_t after = cr + 1 < end ? cr + 2 : end;
        sink.Put(text + cur, after - cur);
        cur = brk = after;
        continue;
      }
    }
    const void* space_at =
        brk < end ? std::memchr(text + brk, kSpace, end - brk) : nullptr;
    const uint64_t p = space_at != nullptr
                           ? static_cast<const uint8_t*>(space_at) - text + 1
                           : end;
    if (p == end) pending = true;
    if (p - cur < line) {
      brk = p;
    } else if (p - cur == line) {
      brk = p;
      pending = true;
    } else {
      pending = true;
    }
    if (pending) {
      if (brk == cur) brk = end - cur < line ? end : cur + line;
      sink.Put(text + cur, brk - cur);
      if (brk != end) sink.Put(kSoftBreak, kSoftBreakSize);
      cur = brk;
      pending = false;
    }
  }
  return sink.count;
}

}  // namespace xdb
