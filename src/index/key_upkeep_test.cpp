// Key upkeep over a tag of the people table's names: each operation on a
// tag holding given entries, the status it gives and the entries it leaves,
// then the same cases with each platform call refused in turn.
#include "index/key_upkeep.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "index/index_format.h"
#include "platform/fault_platform.h"
#include "runtime/sys.h"
#include "tests/support/expr_fixture.h"
#include "tests/support/index_bytes.h"

namespace xdb {
namespace {

using testing::CharKey;
using testing::MdxEntry;

// Runs a table of cases against small index files built in memory and compares the status and the
// entries walked afterwards with what each case expects. Cases() supplies the starting entries,
// the operation and the outcome; the fixture's Open turns a case into people.mdx and opens its
// tag, and Entries reads the tag back as text. One test compares the entries both before and after
// a reopen, the other repeats the cases with an injected failure that moves one call further each
// time. The fixture's index_ must be -1 whenever no file is open, since teardown closes whatever
// it still names.
constexpr uint16_t kNameLength = 10;

// The buffer starts zeroed and only the key's bytes are copied in, so whatever lies past the key
// length is the same in each key made here.
KeyBuffer Key(const std::string& text) {
  KeyBuffer key = {};
  const std::string bytes = CharKey(text, kNameLength);
  std::copy(bytes.begin(), bytes.end(), key.bytes);
  return key;
}

// The status and the entries are checked separately because a status other than kOk does not mean
// an unchanged tag: removing the last key gives kFileEmpty and the entry is gone all the same.
struct UpkeepCase {
  const char* what;
  std::vector<MdxEntry> entries;  // in tag order
  // The operation on the tag, with record 1 (SMITH) the current record.
  std::function<StatusCode(int32_t table, int32_t tag)> operation;
  StatusCode expected;
  std::vector<std::string> after;  // "key/record", blanks cut
  bool unique = false;
  // The separator above the first leaf sorts before the leaf's key, so a
  // search for that key goes to the second leaf: a walk gives a key that
  // cannot be found again.
  bool lost_key = false;
};

// No key is passed in, unlike in the cases that call KeyUpkeepAdd. With a single tag in the set,
// the status of the whole call and the result kept for that tag must agree.
StatusCode AddToSet(int32_t table, int32_t tag, KeyAddition addition) {
  KeyUpkeepSet set;
  KeyUpkeepSetStart(&set, table, KeyRemoval::kRecordEntries, true);
  KeyUpkeepSetAppend(&set, tag);
  StatusCode status = KeyUpkeepSetAdd(&set, 1, addition);
  EXPECT_EQ(set.tags[0].result, status);
  return status;
}

// Each row builds its own starting entries, so rows do not depend on their order. The last two
// rows set lost_key and expect kFileCorrupted with both entries still in place.
std::vector<UpkeepCase> Cases() {
  auto entries = [](std::vector<std::pair<const char*, uint32_t>> list) {
    std::vector<MdxEntry> made;
    for (const auto& [text, record] : list) made.emplace_back(CharKey(text, kNameLength), record);
    return made;
  };
  return {
      {"add the current record's key",
       entries({{"JONES", 2}}),
       [](int32_t table, int32_t tag) { return AddToSet(table, tag, KeyAddition::kNewRecord); },
       kOk,
       {"JONES/2", "SMITH/1"}},
      {"add an entry the tag holds",
       entries({{"SMITH", 1}}),
       [](int32_t, int32_t tag) { return KeyUpkeepAdd(tag, Key("SMITH"), 1); },
       kAlreadyExists,
       {"SMITH/1"}},
      {"move to a new key",
       entries({{"JONES", 2}, {"SMITH", 1}}),
       [](int32_t, int32_t tag) {
         return KeyUpkeepMove(tag, Key("SMITH"), Key("ADAMS"), 1, KeyRemoval::kExact);
       },
       kOk,
       {"ADAMS/1", "JONES/2"}},
      {"move to the same key",
       entries({{"SMITH", 1}}),
       [](int32_t, int32_t tag) {
         // Old and new key are equal, so the move reports the entry as already there and must not
         // drop it on the way.
         return KeyUpkeepMove(tag, Key("SMITH"), Key("SMITH"), 1, KeyRemoval::kExact);
       },
       kAlreadyExists,
       {"SMITH/1"}},
      {"remove by key",
       entries({{"JONES", 2}, {"SMITH", 1}}),
       [](int32_t, int32_t tag) {
         return KeyUpkeepRemove(tag, Key("SMITH"), 1, KeyRemoval::kExact);
       },
       kOk,
       {"JONES/2"}},
      {"remove the last key",
       entries({{"SMITH", 1}}),
       [](int32_t, int32_t tag) {
         // kFileEmpty here reports a removal that worked and left the tag without keys.
         return KeyUpkeepRemove(tag, Key("SMITH"), 1, KeyRemoval::kExact);
       },
       kFileEmpty,
       {}},
      {"remove by key leaves another writer's key of the record",
       entries({{"JONES", 2}, {"SMYTH", 1}}),
       [](int32_t, int32_t tag) {
         // An exact removal needs key and record to match. SMYTH/1 has the record but not the key,
         // so nothing goes.
         return KeyUpkeepRemove(tag, Key("SMITH"), 1, KeyRemoval::kExact);
       },
       kKeyNotFound,
       {"JONES/2", "SMYTH/1"}},
      {"remove by record takes another writer's keys of the record",
       entries({{"ADAMS", 1}, {"JONES", 2}, {"SMYTH", 1}}),
       [](int32_t, int32_t tag) {
         // No entry has the key SMITH, yet ADAMS/1 and SMYTH/1 both go because they belong to
         // record 1.
         return KeyUpkeepRemove(tag, Key("SMITH"), 1, KeyRemoval::kRecordEntries);
       },
       kOk,
       {"JONES/2"}},
      {"remove by record when the record has no entry",
       entries({{"JONES", 2}}),
       [](int32_t, int32_t tag) {
         return KeyUpkeepRemove(tag, Key("SMITH"), 1, KeyRemoval::kRecordEntries);
       },
       kKeyNotFound,
       {"JONES/2"}},
      {"a unique tag keeps another record's entry of the key",
       entries({{"SMITH", 2}}),
       [](int32_t, int32_t tag) {
         // The key matches but the entry belongs to record 2, so removing for record 1 must leave
         // it.
         return KeyUpkeepRemove(tag, Key("SMITH"), 1, KeyRemoval::kRecordEntries);
       },
       kKeyNotFound,
       {"SMITH/2"},
       true},
      {"a recalled record keeps one entry",
       entries({{"ADAMS", 1}, {"JONES", 2}, {"SMITH", 1}, {"SMYTH", 1}}),
       [](int32_t table, int32_t tag) {
         // Record 1 starts with three entries, ADAMS, SMITH and SMYTH; only the one for its
         // current key may remain.
         return AddToSet(table, tag, KeyAddition::kReplaceEntries);
       },
       kOk,
       {"JONES/2", "SMITH/1"}},
      {"a unique tag keeps the first record of a key",
       entries({{"SMITH", 2}}),
       [](int32_t table, int32_t tag) { return AddToSet(table, tag, KeyAddition::kNewRecord); },
       kAlreadyExists,
       {"SMITH/2"},
       true},
      {"empty",
       entries({{"BAD", 3}, {"JONES", 2}, {"SMITH", 1}}),
       [](int32_t, int32_t tag) { return KeyUpkeepEmpty(tag); },
       kOk,
       {}},
      {"empty a tag whose key cannot be found again",
       entries({{"ADAMS", 1}, {"JONES", 2}}),
       [](int32_t, int32_t tag) { return KeyUpkeepEmpty(tag); },
       kFileCorrupted,
       {"ADAMS/1", "JONES/2"},
       false,
       true},
      {"remove by record where the key cannot be found again",
       entries({{"ADAMS", 1}, {"JONES", 2}}),
       [](int32_t, int32_t tag) { return KeyUpkeepRemoveRecord(tag, 1); },
       kFileCorrupted,
       {"ADAMS/1", "JONES/2"},
       false,
       true},
  };
}

class KeyUpkeepTest : public testing::ExprTest {
 protected:
  // Writes the case's index file and opens it and its tag.
  void Open(const UpkeepCase& c) {
    testing::MdxTagShape shape;
    shape.name = "NAME";
    shape.key_length = kNameLength;
    shape.expression = "NAME";
    shape.entries = c.entries;
    if (c.unique) shape.key_format |= 0x40;
    // One entry per leaf puts ADAMS and JONES on separate leaves, which gives the root a separator
    // to spoil below.
    if (c.lost_key) shape.per_leaf = 1;
    testing::MdxBuilder builder;
    builder.AddTag(shape);
    std::vector<uint8_t> bytes = builder.Bytes();
    if (c.lost_key) {
      // The root page is numbered in blocks of 512 bytes, so the product is its byte position in
      // the file.
      uint8_t* separator = bytes.data() + builder.RootPage() * 512 + kMdxPageFirstItem +
                           kMdxItemKey;
      // The separator becomes "A" and nine blanks. Against "ADAMS" the second byte decides: a
      // blank sorts before "D", so ADAMS lies above the separator although its leaf is the one
      // below it.
      std::fill(separator, separator + kNameLength, ' ');
      separator[0] = 'A';
    }
    testing::WriteFileBytes(dir_.Path("people.mdx"), bytes);
    ASSERT_EQ(MdxOpen(&index_, dir_.Name("people.mdx").c_str(), 0), kOk);
    ASSERT_EQ(MdxTagOpenByNumber(&tag_, index_, 1), kOk);
  }

  // The tag's entries as "key/record", or the status that ended the walk.
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    KeyBuffer key = {};
    uint32_t record = 0;
    StatusCode status = MdxKeyFirst(tag_, key.bytes, &record);
    while (status == kOk) {
      std::string text(reinterpret_cast<char*>(key.bytes), kNameLength);
      // For an all-blank key find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
      // text is cut.
      text.erase(text.find_last_not_of(' ') + 1);
      entries.push_back(text + "/" + std::to_string(record));
      status = MdxKeyNext(tag_, key.bytes, &record);
    }
    // Both statuses are normal ends: kFileEmpty for a tag without keys, kNoMoreKeys after the last
    // one. Another status is added as an entry, so a broken walk shows up in the comparison.
    if (status != kNoMoreKeys && status != kFileEmpty) {
      entries.push_back("status " + std::to_string(status));
    }
    return entries;
  }

  void Close() {
    if (index_ >= 0) MdxClose(index_);
    index_ = -1;
  }
  // A failed ASSERT can leave a test with the index still open, so it is closed before the base
  // fixture is taken down.
  void TearDown() override {
    Close();
    ExprTest::TearDown();
  }

  // Must stay declared before scoped_, which holds its address: members are built in this order
  // and destroyed in reverse.
  FaultPlatform platform_;
  ScopedPlatform scoped_{&platform_};
  int32_t index_ = -1;
  int32_t tag_ = -1;
};

TEST_F(KeyUpkeepTest, EachOperationGivesItsStatusAndLeavesItsEntries) {
  for (const UpkeepCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    Open(c);
    EXPECT_EQ(c.operation(table_, tag_), c.expected);
    EXPECT_EQ(Entries(), c.after);
    // Closing and opening again makes the second comparison read what reached the file, not pages
    // still cached.
    ASSERT_EQ(MdxClose(index_), kOk);
    index_ = -1;
    ASSERT_EQ(MdxOpen(&index_, dir_.Name("people.mdx").c_str(), 0), kOk);
    ASSERT_EQ(MdxTagOpenByNumber(&tag_, index_, 1), kOk);
    EXPECT_EQ(Entries(), c.after) << "after reopening";
    Close();
  }
}

TEST_F(KeyUpkeepTest, RefusedPlatformCallsGiveAFailureAndLeaveAReadableFile) {
  const int32_t outstanding = SysAllocOutstanding();
  for (const UpkeepCase& c : Cases()) {
    // If an operation and its close make 12 platform calls, n runs from 1 to 13; the 13th run
    // injects nothing, must give the expected status and ends the loop.
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.what) + ", call " + std::to_string(n));
      Open(c);
      // Reset comes after Open, so that call 1 is the first call of the operation and building the
      // file is not disturbed.
      platform_.Reset();
      platform_.FailAtAny(n);
      const StatusCode status = c.operation(table_, tag_);
      // The close runs while the fault is still armed, so its own platform calls are refused in
      // turn too.
      StatusCode closed = MdxClose(index_);
      platform_.Disarm();
      const bool injected = platform_.Injected() > 0;
      // A close that fails keeps the handle valid, which is what allows this second attempt.
      if (IsFailure(closed)) closed = MdxClose(index_);  // once more, unfaulted
      index_ = -1;
      EXPECT_EQ(closed, kOk);
      EXPECT_EQ(SysAllocOutstanding(), outstanding) << "leak";
      if (!injected) {
        EXPECT_EQ(status, c.expected);
        break;
      }
      // The expected status is allowed as well, because the refused call may have come in the
      // close, after the operation had finished.
      EXPECT_TRUE(IsFailure(status) || status == c.expected) << status;
      // The file opens and walks to its end.
      ASSERT_EQ(MdxOpen(&index_, dir_.Name("people.mdx").c_str(), 0), kOk);
      ASSERT_EQ(MdxTagOpenByNumber(&tag_, index_, 1), kOk);
      const std::vector<std::string> entries = Entries();
      // Entries puts a failing status last, so looking at the final element is enough. The entries
      // themselves may be from before or after the operation.
      if (!entries.empty()) {
        EXPECT_EQ(entries.back().rfind("status ", 0), std::string::npos);
      }
      Close();
      // Stops the test if runs keep injecting a failure and the loop would otherwise never end.
      ASSERT_LT(n, 200u);
    }
  }
}

}  // namespace
}  // namespace xdb
