// Fuzz target: the input as an index file (header, tag table, tag headers,
// pages), opened in a mode the input chooses; every tag it names opened,
// walked both ways, sought in every mode with keys from the input, and
// described.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_engine.h"
#include "index/index.h"

namespace xdb::fuzz {
namespace {

const char16_t kName[] = u"fuzz.mdx";

// No walk may take more steps than a file of this size holds entries (an
// item takes at least 5 bytes).
void Walk(int32_t tag, int32_t first, int32_t step, size_t size) {
  const size_t steps_max = size / 5 + 1000;
  uint8_t key[kMdxKeyBufferSize];
  uint32_t record = 0;
  StatusCode status = MdxKeySkip(tag, key, &record, first);
  size_t steps = 0;
  while (status == kOk) {
    if (++steps > steps_max) {
      std::fprintf(stderr, "a walk does not end\n");
      std::abort();
    }
    status = MdxKeySkip(tag, key, &record, step);
  }
}

void Exercise(MemoryPlatform& platform, const uint8_t* data, size_t size) {
  platform.Put(kName, data, size);
  // The mode from the last byte: read only, shared, write-through, locking.
  const uint8_t choice = size > 0 ? data[size - 1] : 0;
  int32_t mode = 0;
  if (choice & 0x01) mode |= kMdxOpenReadOnly;
  if (choice & 0x02) mode |= kMdxOpenShared;
  if (choice & 0x04) mode |= kMdxOpenWriteThrough;
  if (choice & 0x08) mode |= kMdxOpenAutoLock;
  int32_t index = -1;
  if (IsFailure(MdxOpen(&index, kName, mode))) return;
  for (int32_t position = 1; position <= 4; ++position) {
    int32_t tag = -1;
    if (IsFailure(MdxTagOpenByNumber(&tag, index, position))) continue;
    TagInfo info;
    MdxTagInfo(tag, &info);
    Walk(tag, kMdxSkipFirst, kMdxSkipNext, size);
    Walk(tag, kMdxSkipLast, kMdxSkipPrevious, size);
    for (int32_t mode_of_seek : {1, 2, 11, 12, 13, 14, 15, 14 + 64, 7}) {
      uint8_t key[kMdxKeyBufferSize] = {};
      // Keys from the input's bytes after its header.
      const size_t from = 48 + static_cast<size_t>(mode_of_seek) * 7;
      if (size > from) {
        const size_t n = size - from < 100 ? size - from : 100;
        std::memcpy(key, data + from, n);
      }
      uint32_t record = static_cast<uint32_t>(mode_of_seek);
      MdxKeySeek(tag, key, &record, mode_of_seek);
      MdxKeySkip(tag, key, &record, kMdxSkipNext);
      MdxKeySkip(tag, key, &record, kMdxSkipPrevious);
    }
    if (IsFailure(MdxTagClose(tag))) {
      std::fprintf(stderr, "tag close failed\n");
      std::abort();
    }
  }
  if (IsFailure(MdxClose(index))) {
    std::fprintf(stderr, "index close failed\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform& platform = Engine();
  EngineBaseline();
  Exercise(platform, data, size);
  ExpectClean(platform);
  return 0;
}

}  // namespace xdb::fuzz
