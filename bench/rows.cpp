// The deterministic row generator and the checksum the engines share.
#include "bench/rows.h"

#include <cstring>

namespace xdb::bench {
namespace {

// Derives every row from its number alone and folds delivered rows into a checksum. A row number
// and a stream constant are mixed into the seed of a short-lived Random, whose draws then become
// the fields in a fixed order. Names and the other fields use separate streams, so a name can be
// had without building its row. No state passes from one row to another, so rows can be asked for
// in any order.
constexpr uint64_t kNameStream = 0x6e616d65ULL;
constexpr uint64_t kFieldStream = 0x726f7773ULL;
// About one row in this many reuses an earlier row's name, and has notes.
constexpr uint64_t kReuseOneIn = 10;
constexpr uint64_t kNotesOneIn = 10;
constexpr int64_t kCentsLimit = 10000000;  // 100000.00
constexpr uint64_t kNotesShortest = 110;
constexpr uint64_t kNotesSpread = 21;  // 110 to 130

// The mixing step of SplitMix64. Its additions, shifts with xor and odd multipliers can all be
// undone modulo 2^64, so different inputs give different outputs.
uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Mixing i before and after the stream constant sets neighbouring rows far apart. Within one
// stream no two rows share a seed.
Random StreamAt(uint64_t stream, uint64_t i) {
  return Random(Mix(stream ^ Mix(i)));
}

void CivilFromDay(int32_t jdn, int32_t* year, int32_t* month, int32_t* day) {
  // Gregorian calendar from the Julian Day Number.
  int64_t a = jdn + 32044;
  // Peels off centuries, then years, then months of a year that starts in March, which puts the
  // leap day last. For 2433283, b is 67, d is 49, e is 306 and m is 10, giving 1950-01-01.
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  *day = static_cast<int32_t>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int32_t>(m + 3 - 12 * (m / 10));
  *year = static_cast<int32_t>(100 * b + d - 4800 + m / 10);
}

int32_t Jdn(int32_t year, int32_t month, int32_t day) {
  // January and February count as months 10 and 11 of the year before. For 1950-01-01, a is 1, y
  // is 6749 and m is 10, and the result is 2433283.
  int32_t a = (14 - month) / 12;
  int32_t y = year + 4800 - a;
  int32_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 -
         32045;
}

}  // namespace

uint64_t Random::Next() {
  state_ += 0x9e3779b97f4a7c15ULL;
  return Mix(state_);
}

int32_t DayNumber(int32_t year, int32_t month, int32_t day) {
  return Jdn(year, month, day) - 1;
}

void NameAt(uint64_t i, char name[kNameLength + 1]) {
  for (;;) {
    Random random = StreamAt(kNameStream, i);
    // Row 0 has no earlier row to reuse, and the test keeps Below from getting a bound of 0. A
    // reused number is always smaller than i, so the loop ends at a row that makes its own name.
    if (i > 0 && random.Below(kReuseOneIn) == 0) {
      i = random.Below(i);
      continue;
    }
    for (uint32_t k = 0; k < kNameLength; ++k) {
      name[k] = static_cast<char>('A' + random.Below(26));
    }
    name[kNameLength] = '\0';
    return;
  }
}

void RowAt(uint64_t i, Row* row) {
  NameAt(i, row->name);
  // Each draw depends on those before it, so adding or moving one changes the later fields of the
  // data set.
  Random random = StreamAt(kFieldStream, i);
  row->cents = static_cast<int64_t>(random.Below(2 * kCentsLimit + 1)) -
               kCentsLimit;
  static const int32_t first = Jdn(1950, 1, 1);
  static const int32_t last = Jdn(2025, 12, 31);
  // Both end dates are included: the range holds 27759 days.
  int32_t jdn = first + static_cast<int32_t>(random.Below(
                            static_cast<uint64_t>(last - first + 1)));
  int32_t year = 0, month = 0, day = 0;
  CivilFromDay(jdn, &year, &month, &day);
  row->hired[0] = static_cast<char>('0' + year / 1000);
  row->hired[1] = static_cast<char>('0' + year / 100 % 10);
  row->hired[2] = static_cast<char>('0' + year / 10 % 10);
  row->hired[3] = static_cast<char>('0' + year % 10);
  row->hired[4] = static_cast<char>('0' + month / 10);
  row->hired[5] = static_cast<char>('0' + month % 10);
  row->hired[6] = static_cast<char>('0' + day / 10);
  row->hired[7] = static_cast<char>('0' + day % 10);
  row->hired[8] = '\0';
  // The same shift by one as in DayNumber.
  row->hired_day = jdn - 1;
  row->active = random.Below(2) == 0;
  row->notes.clear();
  if (random.Below(kNotesOneIn) == 0) {
    uint64_t length = kNotesShortest + random.Below(kNotesSpread);
    for (uint64_t k = 0; k < length; ++k) {
      uint64_t pick = random.Below(27);
      row->notes.push_back(pick == 26 ? ' ' : static_cast<char>('a' + pick));
    }
  }
}

void Checksum::Add(const char* name, int64_t cents, int32_t day, int active,
                   const char* notes, size_t notes_length) {
  // Eight bytes a step, then the tail with its length, so that the digest
  // costs little beside the reads it checks.
  uint64_t h = 0xcbf29ce484222325ULL;
  auto step = [&h](uint64_t word) {
    h = (h ^ word) * 0x100000001b3ULL;
    h ^= h >> 32;
  };
  auto feed = [&step](const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (; length >= 8; bytes += 8, length -= 8) {
      uint64_t word;
      std::memcpy(&word, bytes, 8);
      step(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes, length);
    step(tail ^ (static_cast<uint64_t>(length) << 56));
  };
  // Includes the terminating zero, so an eight-letter name takes one full word and a tail of one
  // byte.
  feed(name, std::strlen(name) + 1);
  uint64_t flag = active != 0 ? 1 : 0;
  step(static_cast<uint64_t>(cents));
  // The day passes through 32 unsigned bits, so a negative one could not spread into bit 32, where
  // the flag sits.
  step(static_cast<uint64_t>(static_cast<uint32_t>(day)) | flag << 32);
  feed(notes, notes_length);
  // Addition makes the order of rows irrelevant, and equal rows still count each time, where xor
  // would cancel them in pairs.
  sum_ += Mix(h);
  ++rows_;
}

}  // namespace xdb::bench
