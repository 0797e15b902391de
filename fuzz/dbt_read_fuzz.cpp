// Fuzz target: the input as a memo file of each layout, read at blocks the
// input names, then written to (an append and a replace) and read back.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_engine.h"
#include "memo/memo.h"
#include "memo/memo_format.h"

namespace xdb::fuzz {
namespace {

const char16_t kName[] = u"fuzz.dbt";

int32_t WordAt(const uint8_t* data, size_t size, size_t from_end) {
  if (size < from_end) return 1;
  uint32_t value = 0;
  std::memcpy(&value, data + size - from_end, sizeof value);
  return static_cast<int32_t>(value);
}

void ReadAt(int32_t handle, int32_t block, int32_t option) {
  char* text = nullptr;
  uint32_t length = 0;
  StatusCode status = DbtReadWithLength(handle, block, &text, &length, option);
  if (IsFailure(status) != (text == nullptr)) {
    std::fprintf(stderr, "read %d: status %d with text %p\n", block, status,
                 static_cast<void*>(text));
    std::abort();
  }
  if (text != nullptr && std::strlen(text) > length) {
    std::fprintf(stderr, "read %d: text longer than its length\n", block);
    std::abort();
  }
  SysFree(text);
  text = nullptr;
  DbtRead(handle, block, &text, option);
  SysFree(text);
}

// A written text must read back as written.
void ExpectReadBack(int32_t handle, uint32_t block, const std::string& text) {
  char* back = nullptr;
  uint32_t length = 0;
  StatusCode status =
      DbtReadWithLength(handle, static_cast<int32_t>(block), &back, &length, 0);
  if (IsFailure(status) || back == nullptr ||
      std::string(back, length) != text) {
    std::fprintf(stderr, "memo at %u does not read back (status %d)\n", block,
                 status);
    std::abort();
  }
  SysFree(back);
}

void Exercise(MemoryPlatform& platform, const uint8_t* data, size_t size,
              int32_t type) {
  platform.Put(kName, data, size);
  int32_t handle = -1;
  // Shared, locking and flushing opens from the input's second byte.
  int32_t flags = type;
  uint8_t mode = size > 1 ? data[1] : 0;
  if (mode & 0x01) flags |= kDbtOpenShared;
  if (mode & 0x02) flags |= kDbtOpenAutoLock;
  if (mode & 0x04) flags |= kDbtOpenFlush;
  if (IsFailure(DbtOpen(&handle, kName, flags))) return;

  const int32_t named[] = {0, 1, 2, WordAt(data, size, 4),
                           WordAt(data, size, 8)};
  for (int32_t block : named) {
    ReadAt(handle, block, 0);
    ReadAt(handle, block, kDbtReadRemoveSoftBreaks);
  }

  // Printable texts of a length from the input, long enough to span blocks.
  size_t length = size > 0 ? (data[0] * 9u) % 1300u : 0;
  std::string text(length, 'a');
  for (size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>('A' + (size > 1 ? data[i % size] % 26 : 0));
  }
  uint32_t block = 0;
  if (DbtWriteText(handle, &block, text.c_str(), kDbtWriteNew) == kOk) {
    ExpectReadBack(handle, block, text);
  }
  uint32_t replaced = static_cast<uint32_t>(WordAt(data, size, 4));
  std::string shorter = text.substr(0, text.size() / 2) + "replaced";
  if (DbtWriteText(handle, &replaced, shorter.c_str(), kDbtWriteReplace) ==
      kOk) {
    ExpectReadBack(handle, replaced, shorter);
  }
  // Any bytes, zeros and marks among them, in the layout that stores lengths.
  if (type == kMemoTypeHeaded && size > 0) {
    std::string raw(reinterpret_cast<const char*>(data),
                    size < 2000 ? size : 2000);
    block = 0;
    if (DbtWrite(handle, &block, raw.data(), static_cast<uint32_t>(raw.size()),
                 kDbtWriteNew) == kOk) {
      ExpectReadBack(handle, block, raw);
    }
  }
  // Soft-wrapped, where the layout wraps.
  uint16_t line = static_cast<uint16_t>(10 + (size > 2 ? data[2] % 123 : 0));
  block = 0;
  DbtWriteText(handle, &block, (text + " wrapped words " + text).c_str(),
               static_cast<uint16_t>(kDbtWriteNew | line));
  ReadAt(handle, static_cast<int32_t>(block), kDbtReadRemoveSoftBreaks);

  if (IsFailure(DbtClose(handle))) {
    std::fprintf(stderr, "memo close failed\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform& platform = Engine();
  EngineBaseline();
  Exercise(platform, data, size, 1);
  ExpectClean(platform);
  Exercise(platform, data, size, kMemoTypeHeaded);
  ExpectClean(platform);
  return 0;
}

}  // namespace xdb::fuzz
