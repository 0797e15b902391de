// Little-endian access to file bytes: every number in a table, memo or index
// file goes through these, never through a struct laid over the bytes.
#ifndef XDB_RUNTIME_BYTES_H_
#define XDB_RUNTIME_BYTES_H_

#include <cstdint>
#include <cstring>

namespace xdb {

inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Eight bytes as one word in the machine's order, for scans that test eight
// bytes at once (the targets are little-endian: byte 0 is the low byte).
inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Eight spaces, as such a word.
constexpr uint64_t kEightSpaces = 0x2020202020202020u;

}  // namespace xdb

#endif  // XDB_RUNTIME_BYTES_H_
