// Key deletion: borrowing from either side, merging, cascades to the root,
// the root's shrinking, the last key of a page and of the tag, the position
// after a deletion and freed pages taken again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/index_internal.h"
#include "tests/support/index_write_fixture.h"

namespace xdb::testing {
namespace {

class DeleteTest : public IndexWriteTest {
 protected:
  // A tag of 62 keys per page (key length 4) holding keys 1 to n.
  void Fill(int n, int32_t key_length = 4) {
    NewTag shape;
    shape.key_length = key_length;
    Make(shape);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(Add(Num(i), static_cast<uint32_t>(i)), kOk);
  }
  static std::string Num(int n) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04d", n);
    return text;
  }
  uint32_t Child(int32_t i) { return Pointer(Tag().root_page, i); }
};

TEST_F(DeleteTest, MissingEntriesChangeNothing) {
  NewTag shape;
  Make(shape);
  EXPECT_EQ(Remove("A", 1), kFileEmpty);
  ASSERT_EQ(Add("A", 1), kOk);
  EXPECT_EQ(Remove("A", 2), kKeyNotFound);  // same key, other record
  EXPECT_EQ(Remove("B", 1), kKeyNotFound);  // after every key
  EXPECT_EQ(Remove("0", 1), kKeyNotFound);  // before every key
  EXPECT_EQ(Forward().size(), 1u);
  EXPECT_EQ(Remove("A", 1), kFileEmpty);  // the last key: an empty leaf root
  EXPECT_EQ(Forward().size(), 0u);
  EXPECT_EQ(Count(Tag().root_page), 0u);
}

TEST_F(DeleteTest, UniqueTagRemovesTheKeyWhateverItsRecord) {
  NewTag shape;
  shape.key_type = 'C' | kMdxTagUnique;
  Make(shape);
  ASSERT_EQ(Add("A", 1), kOk);
  ASSERT_EQ(Add("B", 2), kOk);
  EXPECT_EQ(Remove("A", 99), kOk);
  EXPECT_EQ(Forward(), (std::vector<KeyEntry>{{"B   ", 2}}));
}

// 63 keys: leaves of 32 and 31 under a root with one key. Removing two
// keys from the left leaf takes it below half (30 < 31); the right neighbour of 31 keys is
// merged, one of 40 lends 5 keys.
TEST_F(DeleteTest, UnderfullLeafMergesOrBorrowsFromItsRightNeighbour) {
  struct Case {
    int extra;  // keys added to the right leaf
    uint32_t left;
    uint32_t right;  // 0: merged
  } cases[] = {{0, 0, 0}, {9, 35, 35}};
  for (const Case& c : cases) {
    Close();
    Fill(63);
    for (int i = 0; i < c.extra; ++i) ASSERT_EQ(Add(Num(100 + i), 100 + i), kOk);
    const uint32_t left = Child(0);
    const uint32_t right = Child(1);
    const uint32_t free_before = File().free_page_count;
    ASSERT_EQ(Remove(Num(1), 1), kOk);  // 31 left: still half full
    EXPECT_EQ(Count(left), 31u);
    ASSERT_EQ(Remove(Num(2), 2), kOk);
    if (c.right == 0) {
      // The root lost its only key and gave way to the merged leaf.
      EXPECT_EQ(Tag().root_page, left);
      EXPECT_EQ(Tag().level, 0);
      EXPECT_EQ(Count(left), 61u);
      EXPECT_EQ(File().free_page_count, free_before + 2);
    } else {
      EXPECT_EQ(Count(left), c.left);
      EXPECT_EQ(Count(right), c.right);
      EXPECT_EQ(KeyAt(Tag().root_page, 0), KeyAt(left, 34));
    }
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    EXPECT_EQ(Forward().size(), static_cast<size_t>(61 + c.extra));
  }
}

TEST_F(DeleteTest, RightmostLeafBorrowsFromItsLeftNeighbour) {
  Fill(63);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Add(Num(i * 2 + 1) + "a", 200 + i), kOk);
  // The left leaf is now the fuller one; empty the right one below half.
  const uint32_t right = Child(1);
  ASSERT_EQ(Remove(Num(63), 63), kOk);  // the last key of the tag
  EXPECT_EQ(Count(right), 35u);
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  EXPECT_EQ(Forward().back().second, 62u);
}

TEST_F(DeleteTest, LastKeyOfALeafUpdatesTheSeparatorAbove) {
  Fill(70);
  const uint32_t left = Child(0);
  const std::string before = KeyAt(Tag().root_page, 0);
  ASSERT_EQ(before, Num(32));
  ASSERT_EQ(Add(Num(31) + "z", 500), kOk);  // keeps the leaf above half
  ASSERT_EQ(Remove(Num(32), 32), kOk);
  EXPECT_EQ(KeyAt(Tag().root_page, 0), KeyAt(left, static_cast<int32_t>(Count(left)) - 1));
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

TEST_F(DeleteTest, MergesCascadeToTheRootAndTheTreeShrinks) {
  NewTag shape;
  shape.key_length = 100;  // 4 keys per page
  Make(shape);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(Add(Num(i), static_cast<uint32_t>(i)), kOk);
  const int16_t deepest = Tag().level;
  ASSERT_GE(deepest, 4);
  for (int i = 1; i <= 200; ++i) {
    ASSERT_EQ(Remove(Num(i), static_cast<uint32_t>(i)), i == 200 ? kFileEmpty : kOk) << i;
    if (i % 20 == 0) {
      ASSERT_EQ(Problems(), std::vector<std::string>{}) << i;
    }
  }
  EXPECT_EQ(Tag().level, 0);
  // Every page but the header and the root went on the free list.
  const IndexFile& file = File();
  EXPECT_EQ(file.free_page_count, (file.next_block - 4) - 2);
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

TEST_F(DeleteTest, PositionRestsOnTheFollowingEntry) {
  Fill(100);
  // Deleting 40 leaves the position on 41: the next step gives 42.
  ASSERT_EQ(Remove(Num(40), 40), kOk);
  uint8_t key[kMdxKeyBufferSize] = {};
  uint32_t record = 0;
  EXPECT_EQ(MdxKeyNext(tag_, key, &record), kOk);
  EXPECT_EQ(record, 42u);
  // The last entry of a leaf: the position moves into the next leaf.
  ASSERT_EQ(Remove(Num(32), 32), kOk);
  ASSERT_EQ(MdxSelectTag(tag_), kOk);
  EXPECT_EQ(MdxKeyCurrent(key, &record), kOk);
  EXPECT_EQ(record, 33u);
}

TEST_F(DeleteTest, FreedPagesAreTakenAgainLastFreedFirst) {
  NewTag shape;
  shape.key_length = 100;
  Make(shape);
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(Add(Num(i), static_cast<uint32_t>(i)), kOk);
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(Remove(Num(i), static_cast<uint32_t>(i)), kOk);
  const uint32_t next_block = File().next_block;
  const uint32_t first_free = File().first_free_page;
  ASSERT_GT(File().free_page_count, 2u);
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(Add(Num(i), static_cast<uint32_t>(i)), kOk);
  EXPECT_EQ(File().next_block, next_block);  // no growth while pages are free
  EXPECT_NE(File().first_free_page, first_free);
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  EXPECT_EQ(Forward().size(), 40u);
}

}  // namespace
}  // namespace xdb::testing
