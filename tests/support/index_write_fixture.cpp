/*
 * Drives the engine's index writing for tests: it creates an index file with one tag, adds and
 * removes keys, and reads the result back as walked entries, raw pages or the lines of a
 * consistency check. Make() comes first, since it stores the shape and sets the two handles that
 * the other fixture methods use. The page readers select the tag before they touch the engine's
 * current file or tag, so they work whatever was selected before. A handle of -1 means closed.
 */
#include "tests/support/index_write_fixture.h"

#include <cstring>

#include "index/index_internal.h"
#include "index/write_internal.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"

namespace xdb::testing {

// The page number is left out of the line, so expected texts do not depend on where a page lies.
// An empty tag name stands for the file as a whole.
void ProblemList::Problem(const char* tag, uint32_t page, const char* text) {
  lines.push_back(std::string(tag[0] != 0 ? tag : "file") + ": " + text);
}

void ProblemList::Note(const char* tag, uint32_t page, const char* text) {
  notes.push_back(std::string(tag[0] != 0 ? tag : "file") + ": " + text);
}

// The status of the check is not kept here; CheckProblems() is the one that reports a failed run.
std::vector<std::string> CheckNotes(int32_t index_handle) {
  ProblemList problems;
  MdxCheck(index_handle, &problems);
  return problems.notes;
}

std::vector<std::string> CheckProblems(int32_t index_handle) {
  ProblemList problems;
  StatusCode status = MdxCheck(index_handle, &problems);
  // A failed check becomes a line of its own, so an empty list means that the check ran and
  // reported no problem.
  if (IsFailure(status)) {
    problems.lines.push_back("check failed: " + std::to_string(status));
  }
  return problems.lines;
}

void IndexWriteTest::TearDown() {
  Close();
  TableTest::TearDown();
}

// The shape is stored before anything can fail, because Reopen() and the key helpers read it. A
// failed ASSERT leaves only this method, not the calling test.
void IndexWriteTest::Make(const NewTag& shape) {
  shape_ = shape;
  std::u16string name = dir_.Name("t.mdx");
  ASSERT_EQ(
      MdxCreate(name.c_str(), shape.blocks_per_page, kMdxCreateProduction),
      kOk);
  ASSERT_EQ(MdxOpen(&index_, name.c_str(), shape.open_mode), kOk);
  ASSERT_EQ(MdxTagCreate(index_, shape.name.c_str(), shape.key_type,
                         shape.expression.c_str(), shape.key_length),
            kOk);
  ASSERT_EQ(MdxTagOpenByName(&tag_, index_, shape.name.c_str()), kOk);
}

StatusCode IndexWriteTest::Reopen() {
  // The close status is held back and returned only when both opens succeed; a failure to open
  // takes its place. The handles are reset at once so that a later Close() does not use the old
  // one.
  StatusCode closed = MdxClose(index_);
  index_ = -1;
  tag_ = -1;
  std::u16string name = dir_.Name("t.mdx");
  StatusCode status = MdxOpen(&index_, name.c_str(), shape_.open_mode);
  if (IsFailure(status)) return status;
  status = MdxTagOpenByName(&tag_, index_, shape_.name.c_str());
  if (IsFailure(status)) return status;
  return closed;
}

void IndexWriteTest::Close() {
  if (index_ >= 0) MdxClose(index_);
  index_ = -1;
  tag_ = -1;
}

int32_t IndexWriteTest::KeyLength() const {
  // The mask clears bit 0x20, so a lower-case letter counts as its capital: 'c' (0x63) becomes 'C'
  // (0x43). Binary type bytes 1 to 4 pass through unchanged.
  const int32_t type = shape_.key_type & 0x5F;
  if (type == 'C') return shape_.key_length;
  if (type == 'D' || type == 1) return 8;
  if (type == 'N' || type == 'F') return 12;
  if (type >= 2 && type <= 4) return 4;
  return 2;
}

// The engine gets only a pointer to the key, so the buffer must have the full key length. With
// type C and length 10, "SMITH" gets five blanks; other types take raw bytes and are filled with
// zeros.
std::string IndexWriteTest::Key(const std::string& text) const {
  const bool character = (shape_.key_type & 0x5F) == 'C';
  std::string key = text.substr(0, static_cast<size_t>(KeyLength()));
  key.resize(static_cast<size_t>(KeyLength()), character ? ' ' : '\0');
  return key;
}

StatusCode IndexWriteTest::Add(const std::string& text, uint32_t record) {
  std::string key = Key(text);
  return MdxKeyAdd(tag_, reinterpret_cast<const uint8_t*>(key.data()), record);
}

StatusCode IndexWriteTest::Remove(const std::string& text, uint32_t record) {
  std::string key = Key(text);
  return MdxKeyDelete(tag_, reinterpret_cast<const uint8_t*>(key.data()),
                      record);
}

namespace {

std::vector<KeyEntry> Walk(int32_t tag, int32_t first, int32_t step,
                           size_t key_length) {
  std::vector<KeyEntry> entries;
  uint8_t key[kMdxKeyBufferSize] = {};
  uint32_t record = 0;
  StatusCode status = MdxKeySkip(tag, key, &record, first);
  while (status == kOk) {
    entries.emplace_back(std::string(reinterpret_cast<char*>(key), key_length),
                         record);
    // Ends a walk that would otherwise go round in circles. The status is still kOk then, so the
    // test below adds a status entry and the result cannot pass for a normal walk.
    if (entries.size() > 1000000) break;
    status = MdxKeySkip(tag, key, &record, step);
  }
  // Running out of keys and an empty file are the normal ends. Another status is added as a last
  // entry with record 0, so a comparison with the expected entries shows it.
  if (status != kNoMoreKeys && status != kFileEmpty) {
    entries.emplace_back("status " + std::to_string(status), 0);
  }
  return entries;
}

}  // namespace

std::vector<KeyEntry> IndexWriteTest::Forward() {
  return Walk(tag_, kMdxSkipFirst, kMdxSkipNext,
              static_cast<size_t>(KeyLength()));
}

std::vector<KeyEntry> IndexWriteTest::Backward() {
  return Walk(tag_, kMdxSkipLast, kMdxSkipPrevious,
              static_cast<size_t>(KeyLength()));
}

// With the index open, the bytes are read through the engine's own file handle, which moves its
// file position; once closed, the file is read by its path.
std::vector<uint8_t> IndexWriteTest::FileBytes() {
  if (index_ < 0) return ReadFileBytes(dir_.Path("t.mdx"));
  EXPECT_EQ(MdxSelectFile(index_), kOk);
  const IndexFile& file = *MdxState().file;
  uint32_t size = 0;
  EXPECT_EQ(SysFileSize(file.file, &size), kOk);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(SysFileSeek(file.file, 0), kOk);
  if (size > 0) {
    EXPECT_EQ(SysFileReadAll(file.file, bytes.data(), size), kOk);
  }
  return bytes;
}

IndexFile& IndexWriteTest::File() {
  EXPECT_EQ(MdxSelectTag(tag_), kOk);
  return *MdxState().file;
}

IndexTag& IndexWriteTest::Tag() {
  EXPECT_EQ(MdxSelectTag(tag_), kOk);
  return *MdxState().tag;
}

std::vector<uint8_t> IndexWriteTest::Page(uint32_t page) {
  IndexFile& file = File();
  // The size is taken as an unsigned 16-bit number, so 0x8000 gives 32768 bytes.
  std::vector<uint8_t> bytes(static_cast<uint16_t>(file.page_size));
  EXPECT_EQ(MdxPageRead(page, bytes.data(), static_cast<uint32_t>(bytes.size())),
            kOk);
  return bytes;
}

uint32_t IndexWriteTest::Count(uint32_t page) {
  return LoadU32(Page(page).data());
}

// Slots count from 0 and start at byte 8: with item length 16, slot 2 has its number at byte 40
// and its key at byte 44. There is no bounds check, so i must lie within the page's slots.
uint32_t IndexWriteTest::Pointer(uint32_t page, int32_t i) {
  const int32_t length = Tag().item_length;
  return LoadU32(Page(page).data() + 8 + i * length);
}

std::string IndexWriteTest::KeyAt(uint32_t page, int32_t i) {
  const int32_t length = Tag().item_length;
  std::vector<uint8_t> bytes = Page(page);
  return std::string(reinterpret_cast<char*>(bytes.data()) + 8 + i * length + 4,
                     static_cast<size_t>(Tag().key_length));
}

}  // namespace xdb::testing
