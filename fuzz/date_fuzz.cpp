// Fuzz target: the input as a date text, read in every format and
// re-written from every format into every other.
#include <cstdint>
#include <cstring>
#include <vector>

#include "date/date.h"
#include "fuzz/fuzz_engine.h"

namespace xdb::fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform& platform = Engine();
  EngineBaseline();
  // The text on the heap at its exact size, so a read past its zero shows.
  std::vector<char> text(data, data + size);
  text.push_back('\0');

  for (int32_t in = 0; in <= kDateFormatLast + 1; ++in) {
    int32_t year = 0, month = 0, day = 0;
    StatusCode status = DateParse(&year, &month, &day, text.data(), in);
    if (status == kOk) {
      for (int32_t out = kDateFormatFirst; out <= kDateFormatLast; ++out) {
        std::vector<char> written(kDateTextSize);
        if (DateFormat(written.data(), out, year, month, day) != kOk) continue;
        // A date written with its whole year reads back as the same date.
        const DateFormatInfo* info = DateFormatInfoOf(out);
        if (info == nullptr || info->year_digits != 4) continue;
        int32_t y = 0, m = 0, d = 0;
        if (DateParse(&y, &m, &d, written.data(), out) != kOk || y != year ||
            m != month || d != day) {
          std::fprintf(stderr,
                       "%04d-%02d-%02d written in %d as \"%s\" reads "
                       "back as %04d-%02d-%02d\n",
                       year, month, day, out, written.data(), y, m, d);
          std::abort();
        }
      }
    }
    for (int32_t out = 0; out <= kDateFormatLast + 1; ++out) {
      std::vector<char> written(kDateTextSize);
      DateConvert(written.data(), out, text.data(), in);
    }
    // In place, when the text has room for any date written.
    if (text.size() >= kDateTextSize) {
      std::vector<char> copy(text);
      DateConvert(copy.data(), kDateFormatMdyyyy, copy.data(), in);
    }
    if (in >= kDateFormatFirst && in <= kDateFormatLast) DateSetFormat(in);
  }
  DateSetFormat(kDateFormatMdy);
  ExpectClean(platform);
  return 0;
}

}  // namespace xdb::fuzz
