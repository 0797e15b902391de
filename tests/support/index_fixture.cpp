// Test fixtures for index files: numeric keys and short forms of the index
// operations.
#include "tests/support/index_fixture.h"

#include <cstring>

#include "index/index.h"

namespace xdb::testing {
std::string NumKey(double value) {
  uint8_t key[12] = {};
  MdxNumKeyMake(key, value);
  // All 12 bytes go into the string by explicit length, so zero bytes inside the key are kept.
  return std::string(reinterpret_cast<const char*>(key), 12);
}

// Cuts zeros as well as blanks from the end: the four bytes "AB  " with record 7 give "AB/7", and
// an all-blank key gives "/7".
std::string EntryText(const uint8_t* key, uint32_t length, uint32_t record) {
  std::string text(reinterpret_cast<const char*>(key), length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
    text.pop_back();
  }
  return text + "/" + std::to_string(record);
}

int32_t IndexTest::OpenIndex(const std::string& file, int32_t mode,
                             StatusCode* status) {
  int32_t handle = -1;
  const StatusCode result = MdxOpen(&handle, dir_.Name(file).c_str(), mode);
  if (status != nullptr) *status = result;
  // Only a failure becomes -1; any other status keeps the handle, and the caller learns of it
  // through *status alone.
  return IsFailure(result) ? -1 : handle;
}

int32_t IndexTest::OpenTag(int32_t index, int32_t position,
                           StatusCode* status) {
  int32_t tag = -1;
  const StatusCode result = MdxTagOpenByNumber(&tag, index, position);
  if (status != nullptr) *status = result;
  return IsFailure(result) ? -1 : tag;
}

int32_t IndexTest::OpenBuilt(const MdxBuilder& builder, int32_t mode,
                             const std::string& file) {
  WriteIndex(file, builder.Bytes());
  const int32_t index = OpenIndex(file, mode);
  if (index < 0) return -1;
  return OpenTag(index, 1);
}

std::vector<std::string> IndexTest::Walk(int32_t tag, bool reverse,
                                         StatusCode* end) {
  std::vector<std::string> entries;
  TagInfo info{};
  MdxTagInfo(tag, &info);
  uint8_t key[kMdxKeyBufferSize] = {};
  uint32_t record = 0;
  StatusCode status = MdxKeySkip(tag, key, &record,
                                 reverse ? kMdxSkipLast : kMdxSkipFirst);
  // A bound, so that a walk that never ends fails the test instead.
  for (int guard = 0; status == kOk && guard < 1000000; ++guard) {
    // The tag's own key length, not the size of the buffer, decides how many bytes become text.
    entries.push_back(EntryText(key, static_cast<uint32_t>(info.key_length),
                                record));
    status = MdxKeySkip(tag, key, &record,
                        reverse ? kMdxSkipPrevious : kMdxSkipNext);
  }
  // kOk here means the walk was cut off at 1000000 entries; otherwise this is the status that
  // stopped it.
  if (end != nullptr) *end = status;
  return entries;
}

IndexTest::Seek IndexTest::SeekKey(int32_t tag, const std::string& key,
                                   int32_t mode, uint32_t record) {
  TagInfo info{};
  MdxTagInfo(tag, &info);
  uint8_t buffer[kMdxKeyBufferSize] = {};
  // At most 100 bytes go into the zeroed buffer, so a shorter key is followed by zeros, not
  // blanks.
  std::memcpy(buffer, key.data(), std::min<size_t>(key.size(), 100));
  uint32_t found = record;
  Seek seek;
  seek.status = MdxKeySeek(tag, buffer, &found, mode);
  // Any status other than an empty file or a failure still yields the entry the engine handed
  // back, even when it is not kOk.
  seek.entry = seek.status == kFileEmpty || IsFailure(seek.status)
                   ? ""
                   : EntryText(buffer, static_cast<uint32_t>(info.key_length),
                               found);
  return seek;
}

}  // namespace xdb::testing
