// Memo files made in code and the engine around memo tests.
#include "tests/support/memo_fixture.h"

#include <cstring>

#include "memo/memo.h"
#include "runtime/sys.h"

namespace xdb::testing {
namespace {

void StoreU16At(std::vector<uint8_t>* bytes, size_t offset, uint16_t value) {
  (*bytes)[offset] = static_cast<uint8_t>(value);
  (*bytes)[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void GrowTo(std::vector<uint8_t>* bytes, size_t size) {
  if (bytes->size() < size) bytes->resize(size, 0);
}

}  // namespace

void StoreBytesU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

std::vector<uint8_t> HeadedFileBytes(uint32_t block_size, uint32_t next_free,
                                     uint32_t blocks) {
  std::vector<uint8_t> bytes(static_cast<size_t>(block_size) * blocks, 0);
  GrowTo(&bytes, 24);
  StoreBytesU32(&bytes, 0, next_free);
  std::memcpy(bytes.data() + 8, "TEST", 4);
  bytes[18] = 2;
  bytes[19] = 1;
  StoreU16At(&bytes, 20, static_cast<uint16_t>(block_size));
  return bytes;
}

void PutHeadedMemo(std::vector<uint8_t>* bytes, uint32_t block_size,
                   uint32_t block, const std::string& text) {
  const size_t start = static_cast<size_t>(block) * block_size;
  const size_t need = text.size() + 8;
  const size_t blocks = (need + block_size - 1) / block_size;
  GrowTo(bytes, start + blocks * block_size);
  std::memset(bytes->data() + start, 0, blocks * block_size);
  StoreU16At(bytes, start, 0xFFFF);
  StoreU16At(bytes, start + 2, 8);
  StoreBytesU32(bytes, start + 4, static_cast<uint32_t>(need));
  std::memcpy(bytes->data() + start + 8, text.data(), text.size());
}

void PutFreeRun(std::vector<uint8_t>* bytes, uint32_t block_size,
                uint32_t block, uint32_t next, uint32_t blocks) {
  const size_t start = static_cast<size_t>(block) * block_size;
  GrowTo(bytes, start + 8);
  StoreBytesU32(bytes, start, next);
  StoreBytesU32(bytes, start + 4, blocks);
}

std::vector<uint8_t> TerminatedFileBytes(uint32_t next_free, uint32_t blocks) {
  std::vector<uint8_t> bytes(static_cast<size_t>(512) * blocks, 0);
  StoreBytesU32(&bytes, 0, next_free);
  return bytes;
}

void PutTerminatedMemo(std::vector<uint8_t>* bytes, uint32_t block,
                       const std::string& text) {
  const size_t start = static_cast<size_t>(block) * 512;
  GrowTo(bytes, start + text.size() + 2);
  std::memcpy(bytes->data() + start, text.data(), text.size());
  (*bytes)[start + text.size()] = 0x1A;
  (*bytes)[start + text.size() + 1] = 0x1A;
}

void MemoTest::SetUp() {
  EngineTest::SetUp();
  baseline_ = SysAllocOutstanding();
}

int32_t MemoTest::Outstanding() const {
  return SysAllocOutstanding() - baseline_;
}

std::vector<uint8_t> MemoTest::HandleBytes(int32_t handle) const {
  const auto* memo =
      static_cast<const MemoFile*>(SysSlotBlock(handle, kSlotMemo));
  std::vector<uint8_t> bytes;
  uint32_t size = 0;
  if (memo == nullptr || SysFileSize(memo->file, &size) != kOk) return bytes;
  bytes.resize(size);
  if (size == 0 || SysFileSeek(memo->file, 0) != kOk ||
      SysFileRead(memo->file, bytes.data(), size) != kOk) {
    bytes.clear();
  }
  return bytes;
}

int32_t MemoTest::Open(const std::string& file, int32_t flags,
                       StatusCode* status) {
  int32_t handle = -1;
  StatusCode result = DbtOpen(&handle, dir_.Name(file).c_str(), flags);
  if (status != nullptr) *status = result;
  return handle;
}

std::string MemoTest::Read(int32_t handle, int32_t block, StatusCode* status,
                           int32_t option) {
  char* text = nullptr;
  uint32_t length = 0;
  StatusCode result = DbtReadWithLength(handle, block, &text, &length, option);
  if (status != nullptr) *status = result;
  std::string out;
  if (text != nullptr) out.assign(text, length);
  SysFree(text);
  return out;
}

uint32_t MemoTest::Write(int32_t handle, const std::string& text,
                         uint16_t options, uint32_t block, StatusCode* status) {
  StatusCode result = DbtWrite(handle, &block, text.data(),
                               static_cast<uint32_t>(text.size()), options);
  if (status != nullptr) *status = result;
  return block;
}

}  // namespace xdb::testing
