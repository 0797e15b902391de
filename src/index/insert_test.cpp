// Key insertion: leaves with room, splits at every level, new roots, the
// position after a split, duplicates, unique and descending tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/bytes.h"
#include "tests/support/file_fixture.h"
#include "tests/support/index_write_fixture.h"

namespace xdb::testing {
namespace {

class InsertTest : public IndexWriteTest {};

std::string Num(int n) {
  char text[16];
  std::snprintf(text, sizeof(text), "%04d", n);
  return text;
}

TEST_F(InsertTest, FirstKeyGoesIntoTheRootLeaf) {
  Make();
  const uint32_t root = Tag().root_page;
  EXPECT_EQ(root, 5u);
  EXPECT_EQ(Add("AB", 7), kOk);
  EXPECT_EQ(Count(root), 1u);
  EXPECT_EQ(Pointer(root, 0), 7u);
  EXPECT_EQ(KeyAt(root, 0), "AB  ");
  EXPECT_EQ(Pointer(root, 1), 0u);  // still a leaf
  EXPECT_TRUE(Problems().empty());
}

TEST_F(InsertTest, RepeatedEntriesAreRefusedWithoutChange) {
  struct Case {
    int32_t key_type;
    uint32_t second_record;
    StatusCode expected;
  } cases[] = {
      {'C', 1, kAlreadyExists},                  // same key, same record
      {'C', 2, kOk},                             // same key, other record
      {'C' | kMdxTagUnique, 2, kAlreadyExists},  // unique: any equal key
  };
  for (const Case& c : cases) {
    Close();
    NewTag shape;
    shape.key_type = c.key_type;
    Make(shape);
    ASSERT_EQ(Add("K", 1), kOk);
    EXPECT_EQ(Add("K", c.second_record), c.expected) << c.key_type;
    EXPECT_EQ(Forward().size(), c.expected == kOk ? 2u : 1u);
  }
}

TEST_F(InsertTest, EqualKeysKeepTheirInsertionOrder) {
  Make();
  for (uint32_t record : {7u, 3u, 9u}) ASSERT_EQ(Add("K", record), kOk);
  std::vector<KeyEntry> expected = {{"K   ", 7}, {"K   ", 3}, {"K   ", 9}};
  EXPECT_EQ(Forward(), expected);
}

TEST_F(InsertTest, FullLeafSplitsAndANewRootHoldsTheLeftLastKey) {
  struct Case {
    int32_t key_length;  // 512-byte pages
    uint32_t left;
    uint32_t right;
  } cases[] = {{4, 32, 31}, {12, 17, 15}};  // M = 62 and M = 31
  for (const Case& c : cases) {
    Close();
    NewTag shape;
    shape.key_length = c.key_length;
    Make(shape);
    const uint32_t m = static_cast<uint32_t>(Tag().max_keys);
    const uint32_t leaf = Tag().root_page;
    for (uint32_t i = 1; i <= m + 1; ++i) ASSERT_EQ(Add(Num(i), i), kOk);
    const uint32_t root = Tag().root_page;
    EXPECT_NE(root, leaf);
    EXPECT_EQ(File().next_block, 8u);  // two pages more
    EXPECT_EQ(Count(root), 1u);
    EXPECT_EQ(Pointer(root, 0), leaf);
    EXPECT_EQ(Count(leaf), c.left);
    EXPECT_EQ(KeyAt(root, 0), KeyAt(leaf, static_cast<int32_t>(c.left) - 1));
    EXPECT_EQ(Count(Pointer(root, 1)), c.right);
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(Forward().size(), m + 1);
  }
}

// The pages a split adds at the end of the file read as zeros and are not
// read. Bytes that lie past the file's next block (pages a program took
// before it died, which a tag may still name) are never handed out: the
// next block is raised past them before the file grows.
TEST_F(InsertTest, PagesPastTheNextBlockAreNeverHandedOut) {
  for (bool stray_bytes : {false, true}) {
    SCOPED_TRACE(stray_bytes ? "stray bytes past the end" : "plain file");
    Close();
    Make();
    const uint32_t m = static_cast<uint32_t>(Tag().max_keys);
    const uint32_t next = File().next_block;
    if (stray_bytes) {
      Close();
      std::vector<uint8_t> bytes = ReadFileBytes(dir_.Path("t.mdx"));
      ASSERT_EQ(bytes.size(), next * kMdxBlockSize);
      bytes.resize(bytes.size() + kMdxBlockSize, 0xAA);
      WriteFileBytes(dir_.Path("t.mdx"), bytes);
      std::u16string name = dir_.Name("t.mdx");
      ASSERT_EQ(MdxOpen(&index_, name.c_str(), 0), kFileLengthIncorrect);
      ASSERT_EQ(MdxTagOpenByName(&tag_, index_, "T"), kOk);
    }
    for (uint32_t i = 1; i <= m; ++i) ASSERT_EQ(Add(Num(i), i), kOk);
    platform_.Reset();
    ASSERT_EQ(Add(Num(m + 1), m + 1), kOk);  // the new right leaf and root
    EXPECT_EQ(platform_.Count(PlatformCall::kRead), 0u);
    EXPECT_EQ(File().next_block, next + (stray_bytes ? 3u : 2u));
    ASSERT_EQ(Reopen(), kOk);
    EXPECT_EQ(Page(next).back(), stray_bytes ? 0xAA : 0x00);
    EXPECT_EQ(Forward().size(), m + 1);
    EXPECT_TRUE(Problems().empty());
  }
}

// Inserts keys in the given order into a tag of 4 keys per page and checks
// the walk both ways and the structure after each.
TEST_F(InsertTest, SplitsCarryUpSeveralLevelsInAnyOrder) {
  struct Case {
    const char* name;
    int32_t key_type;
    std::vector<int> order;
  };
  std::vector<int> ascending, descending_order, mixed;
  for (int i = 1; i <= 120; ++i) ascending.push_back(i);
  for (int i = 120; i >= 1; --i) descending_order.push_back(i);
  for (int i = 0; i < 120; ++i) mixed.push_back((i * 37) % 120 + 1);
  const Case cases[] = {
      {"ascending", 'C', ascending},
      {"reverse", 'C', descending_order},
      {"mixed", 'C', mixed},
      {"descending tag", 'C' | kMdxTagDescending, mixed},
      {"unique tag", 'C' | kMdxTagUnique, mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    NewTag shape;
    shape.key_type = c.key_type;
    shape.key_length = 100;  // 4 keys per page: deep trees
    Make(shape);
    ASSERT_EQ(Tag().max_keys, 4);
    for (int n : c.order) {
      ASSERT_EQ(Add(Num(n), static_cast<uint32_t>(n)), kOk) << n;
      // The position is the entry just inserted.
      uint8_t key[kMdxKeyBufferSize] = {};
      uint32_t record = 0;
      ASSERT_EQ(MdxSelectTag(tag_), kOk);
      ASSERT_EQ(MdxKeyCurrent(key, &record), kOk);
      ASSERT_EQ(record, static_cast<uint32_t>(n));
    }
    EXPECT_GE(Tag().level, 3);
    std::vector<KeyEntry> forward = Forward();
    ASSERT_EQ(forward.size(), 120u);
    const bool down = (c.key_type & kMdxTagDescending) != 0;
    for (int i = 0; i < 120; ++i) {
      EXPECT_EQ(forward[i].second, static_cast<uint32_t>(down ? 120 - i : i + 1));
    }
    std::vector<KeyEntry> backward = Backward();
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    ASSERT_EQ(Reopen(), kOk);
    EXPECT_EQ(Forward(), forward);
  }
}

TEST_F(InsertTest, DuplicatesAcrossTheSplitPointStayInOrder) {
  NewTag shape;
  shape.key_length = 100;
  Make(shape);
  for (uint32_t r = 1; r <= 30; ++r) ASSERT_EQ(Add(r % 2 ? "A" : "B", r), kOk);
  std::vector<KeyEntry> walk = Forward();
  ASSERT_EQ(walk.size(), 30u);
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(walk[i].second, 2 * i + 1);
    EXPECT_EQ(walk[15 + i].second, 2 * i + 2);
  }
  EXPECT_TRUE(Problems().empty());
}

TEST_F(InsertTest, SplitLandingInTheRightPageStepsBothWays) {
  NewTag shape;
  shape.key_length = 100;
  Make(shape);
  for (int n : {10, 20, 30, 40}) ASSERT_EQ(Add(Num(n), n), kOk);
  ASSERT_EQ(Add(Num(35), 35), kOk);  // splits; 35 goes to the right page
  uint8_t key[kMdxKeyBufferSize] = {};
  uint32_t record = 0;
  EXPECT_EQ(MdxKeyNext(tag_, key, &record), kOk);
  EXPECT_EQ(record, 40u);
  EXPECT_EQ(MdxKeySkip(tag_, key, &record, kMdxSkipPrevious), kOk);
  EXPECT_EQ(record, 35u);
  EXPECT_EQ(MdxKeySkip(tag_, key, &record, kMdxSkipPrevious), kOk);
  EXPECT_EQ(record, 30u);
}

TEST_F(InsertTest, RefusedOnReadOnlyAndUnlockedSharedFiles) {
  Make();
  ASSERT_EQ(Add("A", 1), kOk);
  Close();
  std::u16string name = dir_.Name("t.mdx");
  struct Case {
    int32_t mode;
    StatusCode expected;
  } cases[] = {{kMdxOpenReadOnly, kReadOnly},
               {kMdxOpenShared, kMustLockFirst},
               {kMdxOpenAutoLock, kOk}};
  for (const Case& c : cases) {
    ASSERT_EQ(MdxOpen(&index_, name.c_str(), c.mode), kOk);
    ASSERT_EQ(MdxTagOpenByName(&tag_, index_, "T"), kOk);
    EXPECT_EQ(Add("B", static_cast<uint32_t>(c.mode)), c.expected) << c.mode;
    EXPECT_EQ(Remove("A", 1), c.expected == kOk ? kOk : c.expected);
    if (c.expected == kOk) {
      ASSERT_EQ(Add("A", 1), kOk);
    }
    Close();
  }
}

// A tree that ends in an empty leaf (as damage or another writer leaves it):
// a key after every entry goes into that leaf, where searches look for it,
// not behind the last entry of the leaf before, past its separator.
TEST_F(InsertTest, KeyAfterEveryEntryGoesIntoAnEmptyLastLeaf) {
  NewTag shape;
  shape.key_length = 100;  // 4 keys a page
  Make(shape);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(Add(Num(i), static_cast<uint32_t>(i)), kOk);
  const uint32_t root = Tag().root_page;
  ASSERT_EQ(Count(root), 1u);
  const uint32_t left = Pointer(root, 0);
  const uint32_t right = Pointer(root, 1);
  Close();
  std::vector<uint8_t> bytes = ReadFileBytes(dir_.Path("t.mdx"));
  // The right leaf loses its keys: count 0, and 0 in the pointer field of
  // slot 0, which marks a leaf.
  std::fill(bytes.begin() + right * 512, bytes.begin() + right * 512 + 12, 0);
  WriteFileBytes(dir_.Path("t.mdx"), bytes);
  std::u16string name = dir_.Name("t.mdx");
  ASSERT_EQ(MdxOpen(&index_, name.c_str(), 0), kOk);
  ASSERT_EQ(MdxTagOpenByName(&tag_, index_, "T"), kOk);

  ASSERT_EQ(Add(Num(9), 9), kOk);
  EXPECT_EQ(Count(left), 3u);
  EXPECT_EQ(Count(right), 1u);
  std::string key = Key(Num(9));
  uint32_t record = 9;
  uint8_t buffer[kMdxKeyBufferSize] = {};
  std::copy(key.begin(), key.end(), buffer);
  EXPECT_EQ(MdxKeySeek(tag_, buffer, &record, kMdxSeekExact), kOk);
  EXPECT_EQ(Forward().size(), 4u);
  EXPECT_TRUE(Problems().empty());
}

}  // namespace
}  // namespace xdb::testing
