// Seeking and walking tags: every seek mode over the small tag of hand-made
// cases, the same seeks over trees of one to five levels (ascending and
// descending, unique or not, duplicates across leaf boundaries) against the
// single-leaf tree of the same entries, and the steps at both ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "index/index.h"
#include "runtime/sys.h"
#include "tests/support/index_fixture.h"

namespace xdb {
namespace {

using testing::CharEntries;
using testing::CharKey;
using testing::IndexTest;
using testing::MdxBuilder;
using testing::MdxEntry;
using testing::MdxTagShape;

// Drives the public seek and skip calls on tags built for each test. Expected entries are texts of
// the form key/record, so one comparison checks both the key and the record that came back.
class IndexSearchTest : public IndexTest {
 protected:
  // Writes a one-tag index file and returns the handle of the opened tag. Entries must already be
  // in tag order, so a descending tag gets them from high to low. Tests that keep several tags
  // open give each its own file name.
  int32_t Tag(const std::vector<MdxEntry>& entries, uint16_t key_length,
              uint32_t per_leaf = 0, uint32_t per_node = 0,
              uint8_t key_format = 0, uint32_t blocks = 1,
              const std::string& file = "t.mdx") {
    MdxTagShape shape;
    shape.key_length = key_length;
    shape.entries = entries;
    shape.per_leaf = per_leaf;
    shape.per_node = per_node;
    shape.key_format = key_format;
    MdxBuilder builder(blocks);
    builder.AddTag(shape);
    return OpenBuilt(builder, 0, file);
  }

  // Makes one skip and gives the entry it returned as text. The text is empty for a failure or an
  // empty tag; a warning such as kNoMoreKeys still yields the entry, so callers can check where
  // the position stayed.
  std::string Step(int32_t tag, int32_t op, StatusCode* status) {
    uint8_t key[kMdxKeyBufferSize] = {};
    uint32_t record = 0;
    *status = MdxKeySkip(tag, key, &record, op);
    if (*status == kFileEmpty || IsFailure(*status)) return "";
    // The key buffer carries no length of its own, so the length to print comes from the tag.
    TagInfo info{};
    MdxTagInfo(tag, &info);
    return testing::EntryText(key, static_cast<uint32_t>(info.key_length),
                              record);
  }
};

// The small tag: AB/1, AC/2, "B "/3 in an ascending character tag of key
// length 2.
TEST_F(IndexSearchTest, EveryModeOnASmallTag) {
  const int32_t tag = Tag(CharEntries({"AB", "AC", "B"}, 2), 2);
  ASSERT_GE(tag, 0);
  // The record is non-zero only in rows of mode 2, which looks for a key and record together. The
  // entry is checked on warnings too: "AC" with record 9 is not found, yet the key buffer must
  // hold B/3, the entry after it.
  const struct {
    const char* key;
    int32_t mode;
    uint32_t record;
    StatusCode status;
    const char* entry;
  } cases[] = {
      {"A", 14, 0, kOk, "AB/1"},           // a prefix matches
      {"AD", 1, 0, kOk, "AC/2"},           // back to the entry before
      {"A", 1, 0, kOk, "AB/1"},
      {"0", 1, 0, kNoMoreKeys, "AB/1"},    // before every key
      {"C", 1, 0, kKeyNotFound, "B/3"},    // past the last
      {"AC", 2, 9, kKeyNotFound, "B/3"},
      {"AC", 2, 2, kOk, "AC/2"},
      {"B", 2, 3, kOk, "B/3"},             // padded as insertion pads
      {"B", 2, 4, kNoMoreKeys, "B/3"},
      {"AC", 15, 0, kOk, "B/3"},
      {"B", 15, 0, kKeyNotFound, "B/3"},
      {"AC", 11, 0, kOk, "AB/1"},
      {"AB", 11, 0, kKeyNotFound, "AB/1"},
      {"C", 11, 0, kOk, "B/3"},
      {"AC", 12, 0, kOk, "AC/2"},
      {"AD", 12, 0, kOk, "AC/2"},
      {"AA", 12, 0, kKeyNotFound, "AB/1"},
      {"C", 12, 0, kOk, "B/3"},
      {"AD", 13, 0, kOk, "AC/2"},
      {"AA", 13, 0, kKeyNotFound, "AB/1"},
      {"C", 13, 0, kKeyNotFound, "B/3"},
      {"AD", 14, 0, kOk, "B/3"},
      {"C", 14, 0, kKeyNotFound, "B/3"},
      {"AC", 14 + 64, 0, kOk, "AC/2"},
      {"", 14, 0, kOk, "AB/1"},            // the empty text matches all
  };
  for (const auto& c : cases) {
    // All cases run on one open tag, so each seek must give its result wherever the one before it
    // left the position.
    const Seek seek = SeekKey(tag, c.key, c.mode, c.record);
    EXPECT_EQ(seek.status, c.status) << c.key << " mode " << c.mode;
    EXPECT_EQ(seek.entry, c.entry) << c.key << " mode " << c.mode;
  }
}

// In a descending tag the search runs past the end for small keys, not large ones. Mode 14 with
// "0" passes A and still succeeds on A/3, while "D" stops before C and reports kKeyNotFound with
// C/1. Mode 1 swaps its two warnings in the same way.
TEST_F(IndexSearchTest, EveryModeOnADescendingTag) {
  // Tag order C, B, A (descending).
  const int32_t tag = Tag(CharEntries({"C", "B", "A"}, 1), 1, 0, 0, 0x08);
  ASSERT_GE(tag, 0);
  const struct {
    const char* key;
    int32_t mode;
    StatusCode status;
    const char* entry;
  } cases[] = {
      {"B", 14, kOk, "B/2"},      {"BB", 14, kOk, "B/2"},
      {"D", 14, kKeyNotFound, "C/1"},  {"0", 14, kOk, "A/3"},
      {"B", 15, kOk, "C/1"},      {"C", 15, kKeyNotFound, "C/1"},
      {"0", 15, kOk, "A/3"},      {"B", 11, kOk, "A/3"},
      {"A", 11, kKeyNotFound, "A/3"},  {"B", 12, kOk, "B/2"},
      {"0", 12, kKeyNotFound, "A/3"},  {"B", 13, kOk, "B/2"},
      {"D", 13, kKeyNotFound, "C/1"},  {"B", 1, kOk, "B/2"},
      {"D", 1, kNoMoreKeys, "C/1"},    {"0", 1, kKeyNotFound, "A/3"},
  };
  for (const auto& c : cases) {
    const Seek seek = SeekKey(tag, c.key, c.mode);
    EXPECT_EQ(seek.status, c.status) << c.key << " mode " << c.mode;
    EXPECT_EQ(seek.entry, c.entry) << c.key << " mode " << c.mode;
  }
}

TEST_F(IndexSearchTest, UndefinedModesAndOperationsAreRefused) {
  const int32_t tag = Tag(CharEntries({"A", "B"}, 1), 1);
  // Only the continue bit of 64 is taken off before the mode is checked: 64 + 5 leaves the
  // undefined 5, and 128 + 1 stays 129. Negative modes are checked as they are.
  for (int32_t mode : {0, 3, 7, 10, 16, 63, -1, -64, 64 + 5, 128 + 1}) {
    EXPECT_EQ(SeekKey(tag, "A", mode).status, kInvalidCommand) << mode;
  }
  StatusCode status = kOk;
  // The lowest bit of an operation is dropped before the check, so 31 and 47 are judged as 30 and
  // 46, which name no operation.
  for (int32_t op : {0, 31, 34, 47, 50, 96, -32}) {
    Step(tag, op, &status);
    EXPECT_EQ(status, kInvalidCommand) << op;
  }
  // Odd values pass as the even operation below them, 33 as 32. The steps share one position in a
  // tag of two entries, so another order could turn a kOk into kNoMoreKeys.
  for (int32_t op : {33, 49, 81, 65}) {
    Step(tag, op, &status);
    EXPECT_EQ(status, kOk) << op;
  }
  uint32_t record = 0;
  uint8_t key[8] = {};
  // Null pointers are refused before the tag is selected, so these calls neither move the position
  // nor write to the short key buffer.
  EXPECT_EQ(MdxKeySeek(tag, nullptr, &record, 1), kParameterNull);
  EXPECT_EQ(MdxKeySkip(tag, key, nullptr, 32), kParameterNull);
}

// Five entries at two per leaf need three leaves, so these steps also cross leaf boundaries.
TEST_F(IndexSearchTest, StepsAtBothEnds) {
  const int32_t tag = Tag(CharEntries({"A", "B", "C", "D", "E"}, 1), 1, 2, 2);
  StatusCode status = kOk;
  // No position after open: next gives the first, previous the last.
  EXPECT_EQ(Step(tag, kMdxSkipNext, &status), "A/1");
  EXPECT_EQ(Step(tag, kMdxSkipLast, &status), "E/5");
  // A step past the end repeats the last entry with a warning and does not move beyond it. That is
  // why the next step back gives D/4 and not E/5 again.
  EXPECT_EQ(Step(tag, kMdxSkipNext, &status), "E/5");
  EXPECT_EQ(status, kNoMoreKeys);
  EXPECT_EQ(Step(tag, kMdxSkipPrevious, &status), "D/4");
  EXPECT_EQ(Step(tag, kMdxSkipFirst, &status), "A/1");
  EXPECT_EQ(Step(tag, kMdxSkipPrevious, &status), "A/1");
  EXPECT_EQ(status, kNoMoreKeys);
  EXPECT_EQ(Step(tag, kMdxSkipNext, &status), "B/2");
  // The position is on B/2 here; the walk must start from the first entry regardless.
  EXPECT_EQ(Walk(tag), (std::vector<std::string>{"A/1", "B/2", "C/3", "D/4", "E/5"}));
  EXPECT_EQ(Walk(tag, true),
            (std::vector<std::string>{"E/5", "D/4", "C/3", "B/2", "A/1"}));
}

TEST_F(IndexSearchTest, AnEmptyTagGivesFileEmptyEverywhere) {
  const int32_t tag = Tag({}, 4);
  StatusCode status = kOk;
  for (int32_t op : {kMdxSkipFirst, kMdxSkipLast, kMdxSkipNext,
                     kMdxSkipPrevious}) {
    EXPECT_EQ(Step(tag, op, &status), "");
    EXPECT_EQ(status, kFileEmpty) << op;
  }
  // kFileEmpty is passed on before the mode is looked at, so every defined mode reports it alike,
  // with none turning it into its own not-found status.
  for (int32_t mode : {1, 2, 11, 12, 13, 14, 15}) {
    EXPECT_EQ(SeekKey(tag, "A", mode).status, kFileEmpty) << mode;
  }
}

// Six entries at two per leaf make three leaves under an interior root. Emptying a leaf leaves the
// root as it was, still pointing to it, so searches and steps can arrive at a page without entries
// and must move on to a neighbour.
TEST_F(IndexSearchTest, EmptyLeavesAreSteppedOver) {
  MdxTagShape shape;
  shape.key_length = 1;
  shape.entries = CharEntries({"A", "B", "C", "D", "E", "F"}, 1);
  shape.per_leaf = 2;
  MdxBuilder builder;
  builder.AddTag(shape);
  // A copy of the built file that the test damages step by step; the leaves emptied earlier stay
  // empty in the files written later.
  std::vector<uint8_t> bytes = builder.Bytes();
  // Empty the middle leaf (C, D) as another writer might leave it.
  const auto empty_leaf = [&bytes](uint32_t page) {
    std::memset(bytes.data() + page * 512, 0, 12);  // count and slot-0 pointer
  };
  empty_leaf(builder.Leaves()[1]);
  WriteIndex("e.mdx", bytes);
  const int32_t tag = OpenTag(OpenIndex("e.mdx"), 1);
  const std::vector<std::string> expected = {"A/1", "B/2", "E/5", "F/6"};
  EXPECT_EQ(Walk(tag), expected);
  EXPECT_EQ(Walk(tag, true),
            (std::vector<std::string>{"F/6", "E/5", "B/2", "A/1"}));
  // C is gone with its leaf. The first entry not below it is E/5 in the next leaf, and the last
  // one not above it is B/2 in the leaf before.
  EXPECT_EQ(SeekKey(tag, "C", 14).entry, "E/5");
  EXPECT_EQ(SeekKey(tag, "C", 12).entry, "B/2");
  // An empty last leaf: past the last entry is the last one before it.
  empty_leaf(builder.Leaves()[2]);
  WriteIndex("last.mdx", bytes);
  const int32_t last = OpenTag(OpenIndex("last.mdx"), 1);
  EXPECT_EQ(Walk(last), (std::vector<std::string>{"A/1", "B/2"}));
  const Seek past = SeekKey(last, "Z", 14);
  EXPECT_EQ(past.status, kKeyNotFound);
  EXPECT_EQ(past.entry, "B/2");

  // Every leaf empty under an interior root: no keys, never item -1.
  for (uint32_t leaf : builder.Leaves()) empty_leaf(leaf);
  WriteIndex("all.mdx", bytes);
  const int32_t empty = OpenTag(OpenIndex("all.mdx"), 1);
  StatusCode status = kOk;
  for (int32_t op : {kMdxSkipFirst, kMdxSkipLast, kMdxSkipNext,
                     kMdxSkipPrevious}) {
    EXPECT_EQ(Step(empty, op, &status), "");
    // Either warning will do here; what matters is that no step fails or returns an entry.
    EXPECT_TRUE(status == kFileEmpty || status == kNoMoreKeys) << status;
  }
  EXPECT_EQ(SeekKey(empty, "C", 14).entry, "");
}

// The records of B are deliberately out of numeric order, so the walk has to follow the order of
// the entries in the tag. At three per leaf the seven B entries spread over all three leaves.
TEST_F(IndexSearchTest, ContinueFlagWalksTheEqualKeys) {
  std::vector<MdxEntry> entries = CharEntries({"A"}, 1, 1);
  for (uint32_t r : {7u, 3u, 9u, 4u, 8u, 2u, 6u}) entries.emplace_back("B", r);
  entries.emplace_back("C", 5);
  const int32_t tag = Tag(entries, 1, 3, 3);
  // With 64 added the seek stores the found key, and each later step compares its own key with the
  // stored one.
  const Seek seek = SeekKey(tag, "B", 14 + 64);
  EXPECT_EQ(seek.status, kOk);
  EXPECT_EQ(seek.entry, "B/7");
  std::vector<std::string> seen;
  StatusCode status = kOk;
  std::string entry;
  // The comma operator runs the step first and then tests the status it set, so the entry that
  // ends the loop stays in `entry`.
  while ((entry = Step(tag, kMdxSkipNext, &status)), status == kOk) {
    seen.push_back(entry);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"B/3", "B/9", "B/4", "B/8",
                                            "B/2", "B/6"}));
  // Leaving the run of equal keys is a warning, but the step itself was made: the position is on
  // C/5, not on the last B.
  EXPECT_EQ(status, kKeyNotFound);
  EXPECT_EQ(entry, "C/5");
  // The flag is gone: the next step is an ordinary one.
  EXPECT_EQ(Step(tag, kMdxSkipPrevious, &status), "B/6");
  EXPECT_EQ(status, kOk);
}

// The same entries as one leaf and as trees of several levels: every seek
// of every mode, and both walks, must agree.
TEST_F(IndexSearchTest, TreesOfEveryDepthAgreeWithOneLeaf) {
  struct Shape {
    uint32_t per_leaf;
    uint32_t per_node;
  };
  const Shape shapes[] = {{4, 200}, {4, 4}, {3, 3}, {2, 2}, {5, 2}};
  // Keys with duplicates across leaf boundaries: even numbers, some
  // repeated, probes at every key and between them.
  std::vector<MdxEntry> entries;
  uint32_t record = 1;
  for (int k = 0; k < 40; k += 2) {
    // Every third key gets four copies, which makes 41 entries from 20 keys. In leaves of four,
    // K006 has records 7 to 10 and is split after record 8.
    const int copies = (k % 6 == 0) ? 4 : 1;
    for (int c = 0; c < copies; ++c) {
      char text[8];
      std::snprintf(text, sizeof(text), "K%03d", k);
      entries.emplace_back(text, record++);
    }
  }
  // These are short probes: the empty text and "K" match every key as prefixes, "A" lies before
  // all keys and "Z" after them.
  std::vector<std::string> probes = {"", "A", "K", "Z", "K0", "K01"};
  // Odd numbers fall between two keys, and 39 to 41 lie past the last key, K038.
  for (int k = -1; k < 42; ++k) {
    char text[8];
    std::snprintf(text, sizeof(text), "K%03d", k < 0 ? 0 : k);
    probes.push_back(text);
  }
  for (uint8_t format : {uint8_t{0}, uint8_t{0x08}, uint8_t{0x40}}) {
    std::vector<MdxEntry> ordered = entries;
    // The records are reversed along with the keys, so the descending tag starts with K038.
    if (format & 0x08) std::reverse(ordered.begin(), ordered.end());
    if (format & 0x40) {  // unique: one entry per key
      std::vector<MdxEntry> unique;
      for (const MdxEntry& e : ordered) {
        // Equal keys are adjacent, so comparing with the last one kept is enough. The first copy
        // stays, K006 with record 7.
        if (unique.empty() || unique.back().first != e.first) unique.push_back(e);
      }
      ordered = unique;
    }
    const int32_t leaf = Tag(ordered, 4, 0, 0, format, 4,
                             "leaf" + std::to_string(format) + ".mdx");
    ASSERT_GE(leaf, 0) << SysStatusGet();
    const std::vector<std::string> walk = Walk(leaf);
    // This walk is the reference for all the trees below; had it lost entries, a tree losing the
    // same ones would still agree.
    ASSERT_EQ(walk.size(), ordered.size());
    for (const Shape& shape : shapes) {
      const std::string file = "tree" + std::to_string(format) + "-" +
                               std::to_string(shape.per_leaf) + "-" +
                               std::to_string(shape.per_node) + ".mdx";
      const int32_t tree = Tag(ordered, 4, shape.per_leaf, shape.per_node,
                               format, 1, file);
      ASSERT_GE(tree, 0) << file;
      EXPECT_EQ(Walk(tree), walk) << file;
      EXPECT_EQ(Walk(tree, true),
                std::vector<std::string>(walk.rbegin(), walk.rend()))
          << file;
      for (const std::string& probe : probes) {
        for (int32_t mode : {1, 11, 12, 13, 14, 15, 2}) {
          // Record 0 belongs to no entry, 5 to K002 and 13 to the first K012, so the exact mode is
          // tried with hits and misses.
          for (uint32_t r : {0u, 5u, 13u}) {
            // The other modes are run once only, with record 0.
            if (mode != 2 && r != 0) continue;
            const Seek a = SeekKey(leaf, probe, mode, r);
            const Seek b = SeekKey(tree, probe, mode, r);
            EXPECT_EQ(b.status, a.status)
                << file << " " << probe << " mode " << mode << " format "
                << int(format);
            EXPECT_EQ(b.entry, a.entry)
                << file << " " << probe << " mode " << mode << " format "
                << int(format);
            // Stepping on from where the seek left agrees too.
            StatusCode sa = kOk;
            StatusCode sb = kOk;
            // Each tag keeps its own position, so both must take the same steps in the same order
            // to stay comparable.
            EXPECT_EQ(Step(tree, kMdxSkipNext, &sb), Step(leaf, kMdxSkipNext, &sa));
            EXPECT_EQ(sb, sa);
            EXPECT_EQ(Step(tree, kMdxSkipPrevious, &sb),
                      Step(leaf, kMdxSkipPrevious, &sa));
          }
        }
      }
    }
  }
}

// Keys of twelve bytes that agree in their first eight and differ after
// them, and bytes above 0x7F: seeks with every prefix of every key land
// where the byte-wise order of the padded keys puts them.
TEST_F(IndexSearchTest, LongKeysOrderByEveryByte) {
  constexpr uint32_t kLength = 12;
  std::vector<std::string> keys = {
      "ABCDEFGH",     "ABCDEFGHA", "ABCDEFGHAB", "ABCDEFGHB",
      "ABCDEFGH\xC4", "ABCDEFG\xC4", "ABCDEFGI", "\xC4" "BCDEFGHIJK",
      "ZZZZZZZZZZZZ", "ABCDEFGHZZZZ", "ABCDEFGH!"};
  for (std::string& key : keys) key.resize(kLength, ' ');
  // std::string compares its characters as unsigned bytes, so 0xC4 sorts after 'Z', the order the
  // tag is expected to have.
  std::sort(keys.begin(), keys.end());
  std::vector<MdxEntry> entries;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The record is the place in sorted order plus one, so it identifies the key in the checks
    // below.
    entries.emplace_back(keys[i], static_cast<uint32_t>(i + 1));
  }
  const int32_t tag = Tag(entries, kLength, 2, 2);
  ASSERT_GE(tag, 0);
  for (const std::string& key : keys) {
    for (size_t length = 1; length <= kLength; ++length) {
      const std::string probe = key.substr(0, length);
      if (probe.back() == ' ') continue;  // the same search as a shorter one
      for (int32_t mode : {kMdxSeekGreaterOrEqual, kMdxSeekGreater}) {
        // Finds the expected entry by plain scan. Only the length of the probe is compared, so a
        // key that begins with it counts as equal: "ABCDEFGH" stops at the first such key for
        // greater-or-equal, but for greater it passes all seven and stops at "ABCDEFGI", record 8.
        size_t at = 0;
        while (at < keys.size()) {
          const int c = std::memcmp(probe.data(), keys[at].data(), length);
          if (mode == kMdxSeekGreaterOrEqual ? c <= 0 : c < 0) break;
          ++at;
        }
        const Seek seek = SeekKey(tag, probe, mode);
        // When no key qualifies, the seek is expected to stay on the last entry and warn.
        const size_t lands = at < keys.size() ? at : keys.size() - 1;
        EXPECT_EQ(seek.status, at < keys.size() ? kOk : kKeyNotFound)
            << probe << " mode " << mode;
        EXPECT_EQ(seek.entry,
                  testing::EntryText(
                      reinterpret_cast<const uint8_t*>(keys[lands].data()),
                      kLength, static_cast<uint32_t>(lands + 1)))
            << probe << " mode " << mode;
      }
    }
  }
}

// The nine B entries fill several leaves at each size tried. A seek must reach the first of them,
// not just any equal key, and the modes for less and greater must clear the whole run.
TEST_F(IndexSearchTest, FirstOfEqualKeysAcrossLeaves) {
  std::vector<MdxEntry> entries = {{"A", 1}};
  for (uint32_t r = 2; r <= 10; ++r) entries.emplace_back("B", r);
  entries.emplace_back("C", 11);
  for (uint32_t per_leaf : {2u, 3u, 4u}) {
    const int32_t tag = Tag(entries, 1, per_leaf, 2, 0, 1,
                            "d" + std::to_string(per_leaf) + ".mdx");
    EXPECT_EQ(SeekKey(tag, "B", 14).entry, "B/2");
    EXPECT_EQ(SeekKey(tag, "B", 1).entry, "B/2");
    // The exact mode has to look through the equal keys, across leaves, until the record matches
    // too.
    EXPECT_EQ(SeekKey(tag, "B", 2, 7).entry, "B/7");
    EXPECT_EQ(SeekKey(tag, "B", 15).entry, "C/11");
    EXPECT_EQ(SeekKey(tag, "B", 11).entry, "A/1");
  }
}

TEST_F(IndexSearchTest, LargePagesHoldManyKeys) {
  std::vector<MdxEntry> entries;
  for (uint32_t i = 0; i < 600; ++i) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04u", i);
    entries.emplace_back(text, i + 1);
  }
  // 8 blocks per page, item length 8: 510 keys a page; two leaves.
  const int32_t tag = Tag(entries, 4, 0, 0, 0, 8);
  const std::vector<std::string> walk = Walk(tag);
  ASSERT_EQ(walk.size(), 600u);
  EXPECT_EQ(walk[599], "0599/600");
  EXPECT_EQ(SeekKey(tag, "0300", 14).entry, "0300/301");
  // 0509 is the last of the 510 keys in the first leaf, so the next greater key has to come from
  // the second leaf.
  EXPECT_EQ(SeekKey(tag, "0509", 15).entry, "0510/511");
}

}  // namespace
}  // namespace xdb
