// Test fixtures for the write side of index files: a new index file with one
// tag made through the engine, short forms of adding and removing keys,
// walks in both directions and the structural check as a list of lines.
#ifndef XDB_TESTS_SUPPORT_INDEX_WRITE_FIXTURE_H_
#define XDB_TESTS_SUPPORT_INDEX_WRITE_FIXTURE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "index/check.h"
#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/status.h"
#include "tests/support/table_fixture.h"

namespace xdb::testing {

// The structural check's problems as "TAG: text" lines ("file: text" for
// the file as a whole).
class ProblemList : public MdxCheckObserver {
 public:
  void Problem(const char* tag, uint32_t page, const char* text) override;
  void Note(const char* tag, uint32_t page, const char* text) override;
  std::vector<std::string> lines;
  std::vector<std::string> notes;
};
std::vector<std::string> CheckProblems(int32_t index_handle);
std::vector<std::string> CheckNotes(int32_t index_handle);

// An entry as a walk returns it: the key bytes (key length) and record.
using KeyEntry = std::pair<std::string, uint32_t>;

struct NewTag {
  int32_t blocks_per_page = 1;
  int32_t key_type = 'C';  // with kMdxTagUnique, kMdxTagDescending
  int32_t key_length = 4;
  int32_t open_mode = 0;
  std::string name = "T";
  std::string expression = "K";
};

class IndexWriteTest : public TableTest {
 protected:
  void TearDown() override;

  // Creates t.mdx and the tag, then opens both.
  void Make(const NewTag& shape = {});
  // Closes the file (writing everything back) and opens it and the tag
  // again; returns the close's status.
  StatusCode Reopen();
  void Close();

  // The key bytes of text for the tag: padded with spaces for a character
  // tag, else the text's bytes cut or zero-padded to the key length.
  std::string Key(const std::string& text) const;
  int32_t KeyLength() const;
  StatusCode Add(const std::string& text, uint32_t record);
  StatusCode Remove(const std::string& text, uint32_t record);

  std::vector<KeyEntry> Forward();
  std::vector<KeyEntry> Backward();
  std::vector<std::string> Problems() { return CheckProblems(index_); }

  IndexFile& File();
  IndexTag& Tag();
  // The index file's bytes on disk, through its own handle while it is open
  // (another open of a file held exclusively fails on Windows).
  std::vector<uint8_t> FileBytes();
  // A page's bytes as they stand (cached or on disk).
  std::vector<uint8_t> Page(uint32_t page);
  // Key count and, for item i, the pointer and key of a page.
  uint32_t Count(uint32_t page);
  uint32_t Pointer(uint32_t page, int32_t i);
  std::string KeyAt(uint32_t page, int32_t i);

  NewTag shape_;
  int32_t index_ = -1;
  int32_t tag_ = -1;
};

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_INDEX_WRITE_FIXTURE_H_
