// Memo files made in code and the engine around memo tests.
#include "tests/support/memo_fixture.h"

#include "memo/memo.h"
#include "runtime/sys.h"

namespace xdb::testing {
void MemoTest::SetUp() {
  EngineTest::SetUp();
  // Taken after the engine has started, so that its own allocations cancel out in Outstanding.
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
  // A failed seek or read empties the vector, so no partly filled bytes are returned; a failure
  // therefore looks the same as an empty file.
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
  // Copying by length keeps zero bytes inside the memo, where a plain C string would end.
  if (text != nullptr) out.assign(text, length);
  // The text must be copied before this; a buffer not freed here would show up in Outstanding.
  SysFree(text);
  return out;
}

uint32_t MemoTest::Write(int32_t handle, const std::string& text,
                         uint16_t options, uint32_t block, StatusCode* status) {
  // The block goes in and out through the local parameter: the caller's value is passed in, and
  // whatever DbtWrite leaves there is returned, also after a failure.
  StatusCode result = DbtWrite(handle, &block, text.data(),
                               static_cast<uint32_t>(text.size()), options);
  if (status != nullptr) *status = result;
  return block;
}

}  // namespace xdb::testing
