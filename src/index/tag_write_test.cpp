// Tag creation and removal: the tag header and table they write, replacing
// a tag, refusals that must leave the old tag alone, freeing every page
// once, and damaged free lists and trees that must give a status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/index.h"
#include "index/index_format.h"
#include "index/index_internal.h"
#include "index/write_internal.h"
#include "runtime/bytes.h"
#include "tests/support/index_write_fixture.h"

namespace xdb::testing {
namespace {

// Fixture for tests that mostly judge the file's raw bytes rather than what the engine reports. A
// tag table entry i sits at byte 512 + 32 * i, and entry 0 is the table's head, so tags count from
// 1.
class TagWriteTest : public IndexWriteTest {
 protected:
  std::vector<uint8_t> Bytes() { return FileBytes(); }
  // Names of the tag table entries 1 to tags in use, in table order.
  std::vector<std::string> Names() {
    std::vector<uint8_t> bytes = Bytes();
    std::vector<std::string> names;
    for (uint32_t i = 1; i <= BytesU16(bytes, 28); ++i) {
      // The name starts at byte 4 of its entry and is read up to the first zero byte. Entry 1 is
      // therefore read from byte 512 + 32 + 4 = 548.
      names.emplace_back(reinterpret_cast<const char*>(bytes.data() + 512 + 32 * i + 4));
    }
    return names;
  }
  // Creates the tag without opening it, so a test can erase or replace it straight away; an open
  // tag would give kTagInUse.
  StatusCode Create(const char* name, int32_t type = 'C', const char* expression = "K",
                    int32_t length = 4) {
    return MdxTagCreate(index_, name, type, expression, length);
  }
};

TEST_F(TagWriteTest, HeaderTableAndPagesOfANewTag) {
  NewTag shape;
  shape.name = "B";
  shape.key_length = 10;
  shape.blocks_per_page = 2;
  shape.expression = "upper( name )";
  // The flags travel in the same integer as the key type. Creation must separate them: they end up
  // in header byte 8, and byte 9 holds the bare, upper-cased letter.
  shape.key_type = 'c' | kMdxTagUnique | kMdxTagDescending;
  Make(shape);
  ASSERT_EQ(Create("a", 'D', "LEFT(X,2)"), kOk);
  std::vector<uint8_t> bytes = Bytes();
  // B took blocks 4 and 6 (2-block pages), A 8 and 10.
  EXPECT_EQ(BytesU32(bytes, 32), 12u);
  // B was created first, yet A comes first: the table is kept in name order, not in order of
  // creation.
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  const uint8_t* head = bytes.data() + 512;
  // Bytes 17 and 18 of an entry link the tags by entry number, forwards and backwards, with 0 for
  // none. Here the head leads to 1 (A), 1 to 2 (B) and 2 to 0, while B's byte 18 leads back to 1.
  EXPECT_EQ(head[17], 1);
  EXPECT_EQ(head[32 + 17], 2);
  EXPECT_EQ(head[32 + 18], 0);
  EXPECT_EQ(head[64 + 17], 0);
  EXPECT_EQ(head[64 + 18], 1);
  EXPECT_EQ(head[32 + 20], 'D');
  EXPECT_EQ(head[32 + 15], 0);     // LEFT( in the expression
  EXPECT_EQ(head[64 + 15], 0x10);
  const uint8_t* b = bytes.data() + 4 * 512;
  EXPECT_EQ(BytesU32(bytes, 4 * 512), 6u);  // root
  EXPECT_EQ(b[8], 0x48 | 0x10);
  EXPECT_EQ(b[9], 'C');
  EXPECT_EQ(BytesU16(bytes, 4 * 512 + 12), 10);
  EXPECT_EQ(BytesU16(bytes, 4 * 512 + 14), 63);  // (1024 - 12) / 16
  // An item takes 16 bytes: a 4-byte number and the 10-byte key make 14, and 2 are left as
  // padding. The keys per page follow from this size, so both fields must agree.
  EXPECT_EQ(BytesU16(bytes, 4 * 512 + 18), 16);
  // The expression is stored in upper case and without its spaces, starting at byte 24 of the
  // header.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 24)), "UPPER(NAME)");
  const uint8_t* a = bytes.data() + 8 * 512;
  // Create passed its default length of 4, but a 'D' key has a fixed length of 8 and the argument
  // has no effect.
  EXPECT_EQ(BytesU16(bytes, 8 * 512 + 12), 8);
  EXPECT_EQ(BytesU16(bytes, 8 * 512 + 16), 1);
  EXPECT_EQ(a[8], 0);
  EXPECT_TRUE(Problems().empty());
}

TEST_F(TagWriteTest, RefusedCreationsLeaveTheOldTagAlone) {
  Make();
  ASSERT_EQ(Add("KEEP", 1), kOk);
  // Make leaves the tag open, and creating a tag under an open tag's name gives kTagInUse. Opening
  // just the file again lets each case reach the check it is meant for.
  Close();
  std::u16string name = dir_.Name("t.mdx");
  ASSERT_EQ(MdxOpen(&index_, name.c_str(), 0), kOk);
  // One character above the longest accepted expression; the creation with 220 characters further
  // down must succeed.
  const std::string long_expression(221, 'X');
  struct Case {
    const char* name;
    int32_t type;
    const char* expression;
    int32_t length;
    StatusCode expected;
  } cases[] = {
      {"", 'C', "K", 4, kInvalidTagName},
      {"ELEVENCHARS", 'C', "K", 4, kInvalidTagName},
      {"T", 'L', "K", 1, kInvalidKeyType},
      {"T", 'C', "K", 101, kInvalidKeyLength},
      {"T", 'C', "K", 0, kInvalidKeyLength},
      {"t", 'C', long_expression.c_str(), 4, kBadKeyExpression},
      {"T", 'C', nullptr, 4, kParameterNull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MdxTagCreate(index_, c.name, c.type, c.expression, c.length), c.expected)
        << c.name << " " << c.length;
  }
  EXPECT_EQ(MdxTagCreate(index_, "T", 'C', std::string(220, 'X').c_str(), 4), kOk);
  ASSERT_EQ(MdxTagOpenByName(&tag_, index_, "T"), kOk);
  EXPECT_EQ(Forward().size(), 0u);  // replaced by an empty tag
  EXPECT_EQ(Names(), std::vector<std::string>{"T"});
  // The name is compared with the open tags regardless of case, so "t" collides with the open T.
  EXPECT_EQ(MdxTagCreate(index_, "t", 'C', "K", 4), kTagInUse);
  EXPECT_TRUE(Problems().empty());
}

TEST_F(TagWriteTest, FortySevenTagsFit) {
  Make();
  // Make already created T, so 46 more tags bring the table to 47 entries.
  for (int i = 2; i <= 47; ++i) {
    ASSERT_EQ(Create(("T" + std::to_string(i)).c_str()), kOk) << i;
  }
  EXPECT_EQ(Create("ONE_MORE"), kNoHandlesAvailable);
  // T2 already has an entry and the replacement reuses its place, so a full table does not refuse
  // it.
  EXPECT_EQ(Create("T2"), kOk);  // replacing still works
  EXPECT_EQ(Names().size(), 47u);
  EXPECT_TRUE(Problems().empty());
}

TEST_F(TagWriteTest, ErasingFreesEveryPageOnceRootLast) {
  NewTag shape;
  // With 100-byte keys an item takes 104 bytes and a 512-byte page holds (512 - 12) / 104 = 4
  // keys, so nine insertions are enough for a root above three leaves.
  shape.key_length = 100;
  Make(shape);
  ASSERT_EQ(Create("B"), kOk);
  ASSERT_EQ(Create("C"), kOk);
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(Add(std::to_string(i), static_cast<uint32_t>(i)), kOk);
  const uint32_t root = Tag().root_page;
  const uint32_t header = Tag().header_page;
  ASSERT_EQ(Count(root), 2u);  // a root and three leaves
  Close();
  std::u16string name = dir_.Name("t.mdx");
  ASSERT_EQ(MdxOpen(&index_, name.c_str(), 0), kOk);
  ASSERT_EQ(MdxTagErase(index_, "b"), kOk);
  EXPECT_EQ(Names(), (std::vector<std::string>{"C", "T"}));
  ASSERT_EQ(MdxTagErase(index_, "T"), kOk);
  std::vector<uint8_t> bytes = Bytes();
  // Byte 40 counts the free pages: header and root of B make 2, and header, root and three leaves
  // of T make 5.
  EXPECT_EQ(BytesU32(bytes, 40), 2u + 5u);
  EXPECT_EQ(BytesU32(bytes, 36), root);
  EXPECT_EQ(MdxTagErase(index_, "T"), kInvalidTagName);
  EXPECT_TRUE(Problems().empty());
  // Creation takes the freed pages again, last freed first.
  ASSERT_EQ(Create("NEW"), kOk);
  bytes = Bytes();
  // NEW sorts after C and so is entry 2. Its header page is T's old root, which was freed last and
  // therefore headed the free list.
  EXPECT_EQ(BytesU32(bytes, 512 + 32 * 2), root);  // C, NEW
  EXPECT_NE(header, 0u);
  EXPECT_TRUE(Problems().empty());
}

TEST_F(TagWriteTest, OpenTagsAreNotErasedAndTheirPagesAreWrittenFirst) {
  Make();
  ASSERT_EQ(Create("OTHER"), kOk);
  ASSERT_EQ(Add("A", 1), kOk);  // buffered: only in the cache
  EXPECT_EQ(MdxTagErase(index_, "T"), kTagInUse);
  ASSERT_EQ(MdxTagErase(index_, "OTHER"), kOk);
  // The open tag's page reached the file before the table was rewritten.
  EXPECT_EQ(BytesU32(Bytes(), Tag().root_page * 512), 1u);
  // Erasing OTHER also dropped the cached pages, so this walk shows that the open tag can carry on
  // from the file.
  EXPECT_EQ(Forward().size(), 1u);
}

TEST_F(TagWriteTest, DamagedFreeListsGiveAStatus) {
  Make();
  for (int i = 0; i < 80; ++i) ASSERT_EQ(Add(std::to_string(i), static_cast<uint32_t>(i)), kOk);
  for (int i = 0; i < 80; ++i) Remove(std::to_string(i), static_cast<uint32_t>(i));
  ASSERT_EQ(Reopen(), kOk);
  ASSERT_GT(File().free_page_count, 0u);
  const uint32_t head = File().first_free_page;
  Close();
  const std::vector<uint8_t> good = Bytes();
  struct Case {
    const char* name;
    uint32_t head_link;  // written at offset 4 of the first free page
    uint32_t header_head;
  } cases[] = {
      {"loop", 0, 0},             // the head points at itself
      {"into the header", 2, 0},  // a block of the tag table
      {"past the end", 999, 0},
      {"head past the end", 0, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    // The number of the first free page is known only at run time, so a head_link of 0 stands for
    // that page itself and makes the loop.
    const uint32_t link = c.head_link != 0 ? c.head_link : head;
    StoreU32(bytes.data() + head * 512 + 4, link);
    if (c.header_head != 0) StoreU32(bytes.data() + 36, c.header_head);
    WriteFileBytes(dir_.Path("t.mdx"), bytes);
    std::u16string name = dir_.Name("t.mdx");
    ASSERT_EQ(MdxOpen(&index_, name.c_str(), 0), kOk);
    ASSERT_EQ(MdxTagOpenByName(&tag_, index_, "T"), kOk);
    StatusCode status = kOk;
    // An insertion takes a page only when one splits, so the first few may succeed before the
    // damaged list is met. The loop stops at the first failure and keeps its status.
    for (int i = 0; i < 80 && !IsFailure(status); ++i) {
      status = Add(std::to_string(i), static_cast<uint32_t>(i));
    }
    EXPECT_EQ(status, kFileCorrupted);
    EXPECT_EQ(MdxTagCreate(index_, "NEW", 'C', "K", 4), kFileCorrupted);
    EXPECT_FALSE(Problems().empty());
    Close();
  }
}

TEST_F(TagWriteTest, ErasingADamagedTreeFreesEachPageOnce) {
  NewTag shape;
  shape.key_length = 100;
  Make(shape);
  ASSERT_EQ(Create("KEEP"), kOk);
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(Add(std::to_string(i), static_cast<uint32_t>(i)), kOk);
  // Page numbers are noted while the tag is open, because the bytes are changed after it is
  // closed.
  const uint32_t root = Tag().root_page;
  const uint32_t leaf = Pointer(root, 0);
  Close();
  std::vector<uint8_t> bytes = Bytes();
  // Every child of the root names the first leaf, which names the root;
  // the last child names the other tag's root.
  const uint32_t keep_root = BytesU32(bytes, BytesU32(bytes, 512 + 32 * 1) * 512);
  // Page items start at byte 8 and each begins with its child pointer. With 104-byte items the
  // three children of the root are at 8, 112 and 216; the last two are overwritten here.
  StoreU32(bytes.data() + root * 512 + 8 + 104, leaf);
  StoreU32(bytes.data() + root * 512 + 8 + 208, keep_root);
  // This is the pointer slot behind three items, at 8 + 312 = 320. Pointing it at the root closes
  // a loop from root to leaf and back.
  StoreU32(bytes.data() + leaf * 512 + 8 + 3 * 104, root);
  WriteFileBytes(dir_.Path("t.mdx"), bytes);
  std::u16string name = dir_.Name("t.mdx");
  ASSERT_EQ(MdxOpen(&index_, name.c_str(), 0), kOk);
  EXPECT_FALSE(CheckProblems(index_).empty());
  // The erase reports the damage but still removes the tag, which is why the check afterwards
  // finds no problem.
  EXPECT_EQ(MdxTagErase(index_, "T"), kFileCorrupted);
  std::vector<uint8_t> after = Bytes();
  // A count of 4 would mean that KEEP's root had been freed through T's damaged pointer.
  EXPECT_EQ(BytesU32(after, 40), 3u);  // header, root, first leaf: once each
  EXPECT_EQ(CheckProblems(index_), std::vector<std::string>{});
  std::vector<std::string> notes = CheckNotes(index_);
  ASSERT_EQ(notes.size(), 1u);  // the two leaves nobody reaches now
  EXPECT_NE(notes[0].find("2 pages belong to no tag"), std::string::npos);
}

TEST_F(TagWriteTest, RootSplitBeyondTheDeepestPathIsRefused) {
  NewTag shape;
  shape.key_length = 100;
  Make(shape);
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(Add(std::to_string(100 + i), static_cast<uint32_t>(i)), kOk);
  ASSERT_EQ(MdxSelectTag(tag_), kOk);
  // Pretend the path stack has no room for another level.
  IndexTag& tag = *MdxState().tag;
  const int16_t saved = tag.max_depth;
  // Leaves the path one level short of what a root split needs, so insertions succeed until the
  // root itself has to split.
  tag.max_depth = static_cast<int16_t>(tag.level + 1);
  StatusCode status = kOk;
  int added = 0;
  for (int i = 1; i <= 200 && status == kOk; ++i, ++added) {
    status = Add(std::to_string(500 + i), static_cast<uint32_t>(100 + i));
  }
  EXPECT_EQ(status, kFileCorrupted);
  tag.max_depth = saved;
  std::vector<KeyEntry> walk = Forward();
  // The loop's increment also runs after the refused insertion, so added counts it. If the 12th
  // were refused, added would be 12 and the walk would find 30 + 11 = 41 entries.
  EXPECT_EQ(walk.size(), static_cast<size_t>(30 + added - 1));
  EXPECT_TRUE(Problems().empty());
}


TEST_F(TagWriteTest, APageTakenFromTheFreeListIsWrittenByItsNewTag) {
  NewTag shape;
  shape.key_length = 100;
  Make(shape);
  ASSERT_EQ(Create("B", 'C', "K", 100), kOk);
  int32_t b = -1;
  ASSERT_EQ(MdxTagOpenByName(&b, index_, "B"), kOk);
  // Tag T frees pages, and its flush leaves them cached and clean.
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(Add(std::to_string(100 + i), i), kOk);
  // Removing the last key succeeds with kFileEmpty instead of kOk, so the final round expects that
  // status.
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(Remove(std::to_string(100 + i), i), i == 30 ? kFileEmpty : kOk);
  // MdxTagFlush takes no handle and works on the current tag, so T must be selected first.
  ASSERT_EQ(MdxSelectTag(tag_), kOk);
  ASSERT_EQ(MdxTagFlush(), kOk);
  ASSERT_GT(File().free_page_count, 0u);
  // Tag B takes them; closing T first must not lose B's pages.
  for (int i = 1; i <= 30; ++i) {
    std::string key = Key(std::to_string(500 + i));
    ASSERT_EQ(MdxKeyAdd(b, reinterpret_cast<const uint8_t*>(key.data()), i), kOk);
  }
  // The order matters: had a reused page still been cached as T's, closing T would discard what B
  // wrote there.
  ASSERT_EQ(MdxTagClose(tag_), kOk);
  ASSERT_EQ(MdxTagClose(b), kOk);
  shape_.name = "B";
  ASSERT_EQ(Reopen(), kOk);
  EXPECT_EQ(Forward().size(), 30u);
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

TEST_F(TagWriteTest, GrowthPastTheFileLimitIsRefused) {
  NewTag shape;
  shape.key_length = 100;
  Make(shape);
  // Four keys fill the single page, so the fifth has to split it and needs new pages.
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(Add(std::to_string(i), i), kOk);
  // A header whose next available block leaves no room for another page.
  IndexFile& file = File();
  const uint32_t next_block = file.next_block;
  // The division gives block 4194303, which starts at byte 2147483136. A 512-byte page there would
  // end at 2147483648, one byte beyond the largest signed 32-bit offset.
  file.next_block = 0x7FFFFFFFu / 512;
  EXPECT_EQ(Add("5", 5), kFilePointerRepositionFailed);
  EXPECT_EQ(MdxTagCreate(index_, "NEW", 'C', "K", 4), kFilePointerRepositionFailed);
  // The true value goes back before the walk, which must find the four earlier keys and no trace
  // of the refused one.
  file.next_block = next_block;
  EXPECT_EQ(Forward().size(), 4u);
}


TEST_F(TagWriteTest, TagChangesFollowTheSharedLockRules) {
  Make();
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
    EXPECT_EQ(Create("NEW"), c.expected) << c.mode;
    // The mode that allows changes erases the NEW it just created; the other modes try T and must
    // be refused. T is thus the one tag left for the final check.
    EXPECT_EQ(MdxTagErase(index_, c.expected == kOk ? "NEW" : "T"), c.expected) << c.mode;
    Close();
  }
  ASSERT_EQ(MdxOpen(&index_, name.c_str(), kMdxOpenShared), kOk);
  EXPECT_EQ(Names(), std::vector<std::string>{"T"});
  EXPECT_TRUE(Problems().empty());
}

}  // namespace
}  // namespace xdb::testing
