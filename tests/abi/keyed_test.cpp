// Opening index files and tags, walking tags in key order and seeking keys
// assembled from the host's key parts, through the exports.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/abi/host_fixture.h"
#include "tests/support/index_bytes.h"

namespace xdb::testing {
namespace {

// Four people records and an index of six tags are written anew for each test, then opened, walked
// and searched through the driver's exports. HostKey holds the key area and part descriptions that
// a call passes in, and reads back what a walk decodes into that area. Call joins them to a fresh
// record area, and WalkAll repeats Call, with a restart first, until a nonzero status or a step
// limit ends the walk. The expected records follow from the entries in SetUp, so a change to the
// table or a tag must be carried into the tests.
const std::vector<DbfField> kFields = {
    {"NAME", 'C', 10}, {"AGE", 'N', 3}, {"BORN", 'D', 8}};

// Day numbers as the host gets them, and the date keys of a tag.
constexpr int32_t k19700101 = 2440587;
constexpr int32_t k19991231 = 2451543;
constexpr int32_t k20000101 = 2451544;

// A stored date key is one day above the host's number: 1970-01-01 is 2440587 to the host and
// 2440588.0 in the tag.
std::string DayKey(int32_t day_number) {
  return DateKey(static_cast<double>(day_number) + 1.0);
}

// Leaves the key type and expression at the shape's defaults, which is why BORN is built by hand.
// Entries are copied as given, so callers list them in ascending key order.
MdxTagShape CharTag(const std::string& name, uint16_t length,
                    const std::vector<MdxEntry>& entries) {
  MdxTagShape shape;
  shape.name = name;
  shape.key_length = length;
  shape.entries = entries;
  return shape;
}

// The host's key parts over a key area.
class HostKey {
 public:
  // Adds a part at the next free place of the key area (64 bytes each).
  HostKey& Text(const std::string& text, uint32_t width) {
    // Add must come first: it makes the part whose slot the copy then finds as size() - 1. The
    // terminator is copied too, so a text of more than 63 characters runs into the next slot and
    // has to be the last part.
    Add(kText, width);
    std::memcpy(area_ + 64 * (parts_.size() - 1), text.c_str(), text.size() + 1);
    return *this;
  }
  HostKey& Int32(int32_t value, uint32_t width = 8) {
    Add(4, width);
    std::memcpy(area_ + 64 * (parts_.size() - 1), &value, sizeof value);
    return *this;
  }
  HostKey& Int16(int16_t value, uint32_t width = 8) {
    Add(2, width);
    std::memcpy(area_ + 64 * (parts_.size() - 1), &value, sizeof value);
    return *this;
  }
  // The pointers are rebuilt on each call because adding a part can move the vector's storage, and
  // a copied HostKey would still point at the parts of its source. Call this on the final object,
  // after its last part. A pointer that a test sets to null is restored by the next call.
  KeyDescription* description() {
    pointers_.clear();
    for (KeyPart& part : parts_) pointers_.push_back(&part);
    description_ = {static_cast<int32_t>(parts_.size()), pointers_.data()};
    return &description_;
  }
  uint8_t* area() { return area_; }
  std::string TextAt(size_t i) const {
    return reinterpret_cast<const char*>(area_ + 64 * i);
  }
  // The index counts parts, not bytes. Copying the bytes out avoids reading a typed value through
  // a byte array that has no alignment of its own.
  template <typename T>
  T ValueAt(size_t i) const {
    T value;
    std::memcpy(&value, area_ + 64 * i, sizeof value);
    return value;
  }

 private:
  static constexpr uint16_t kText = 11;
  void Add(uint16_t type, uint32_t width) {
    KeyPart part{};
    part.hostType = type;
    part.width = width;
    // Taken before the push, so the size is still the new part's index: offsets run 0, 64, 128,
    // 192.
    part.keyOffset = static_cast<uint32_t>(64 * parts_.size());
    parts_.push_back(part);
  }
  std::vector<KeyPart> parts_;
  std::vector<KeyPart*> pointers_;
  KeyDescription description_{};
  // Four slots, with 200 bytes behind them so that a long text in the last slot still fits.
  uint8_t area_[64 * 4 + 200] = {};
};

class KeyedTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Records are stored out of name order, so the NAME tag yields 2, 4, 3, 1 and cannot be
    // mistaken for a walk by record number. CARL and BOB share age 36 to give a duplicate key, and
    // ADAM has no date.
    WriteTable("people.dbf", kFields,
               {{"CARL", "36", "19991231"},
                {"ADA", "41", "20000101"},
                {"BOB", "36", "19700101"},
                {"ADAM", "7", ""}});
    // Tags are numbered from 1 in the order they are added: BORN is 5 and EMPTY is 6. Inserting a
    // tag earlier shifts the numbers that the opening tests use.
    MdxBuilder index;
    index.AddTag(CharTag("NAME", 10,
                         {{CharKey("ADA", 10), 2}, {CharKey("ADAM", 10), 4},
                          {CharKey("BOB", 10), 3}, {CharKey("CARL", 10), 1}}));
    index.AddTag(CharTag("NAMEAGE", 13,
                         {{"ADA        41", 2}, {"ADAM        7", 4},
                          {"BOB        36", 3}, {"CARL       36", 1}}));
    index.AddTag(CharTag("AGENAME", 13,
                         {{"  7ADAM      ", 4}, {" 36BOB       ", 3},
                          {" 36CARL      ", 1}, {" 41ADA       ", 2}}));
    // The keys are 8 characters wide although the field has 3, matching an integer part of width
    // 8. Records 1 and 3 hold the same key.
    index.AddTag(CharTag("AGE", 8,
                         {{"       7", 4}, {"      36", 1}, {"      36", 3},
                          {"      41", 2}}));
    MdxTagShape born;
    born.name = "BORN";
    born.key_type = 'D';
    born.key_length = 8;
    born.expression = "BORN";
    // ADAM's empty date is stored as 1.0E100, not through DayKey. It sorts after the real dates,
    // and the host sees it as -1.
    born.entries = {{DayKey(k19700101), 3}, {DayKey(k19991231), 1},
                    {DayKey(k20000101), 2}, {DateKey(1.0E100), 4}};
    index.AddTag(born);
    index.AddTag(CharTag("EMPTY", 10, {}));
    WriteFile("people.mdx", index.Bytes());
  }

  // With no index name the driver derives people.mdx from the table's name; -1 means that no tag
  // number is given.
  HostHandles OpenTag(const char* tag, StatusCode* status = nullptr) {
    return OpenIndexed("people.dbf", nullptr, tag, -1, status);
  }

  // One call in a mode; the record's NAME into *name.
  struct Result {
    StatusCode status;
    uint16_t key_found;
    uint16_t record_found;
    uint32_t record;
    std::string name;
  };
  // A null key passes both a null key area and a null description, as the walk in mode 'B' does.
  // The record number goes in as the host's and comes back as the one delivered.
  Result Call(HostHandles& h, int32_t mode, HostKey* key, int16_t restart,
              uint32_t record = 0) {
    HostArea area(kFields.size());
    // The flags start at 9, neither 0 nor 1, so a flag that the call failed to write shows up in
    // the checks.
    Result r{0, 9, 9, record, ""};
    r.status = XDBReadOrSearchRecordByKey(
        &h.table, &h.tag, key != nullptr ? key->area() : nullptr, 0, mode,
        key != nullptr ? key->description() : nullptr, &r.key_found,
        area.area(), area.bindings(), area.empty(), &r.record,
        &r.record_found, restart);
    if (r.record_found == 1) r.name = area.Text(0);
    return r;
  }

  // Walks a tag from its first key to the end, each step's record and,
  // after the first, its decoded parts by decode(key).
  template <typename Decode>
  std::vector<std::string> WalkAll(const char* tag, HostKey& key,
                                   Decode decode, StatusCode* end) {
    HostHandles h = OpenTag(tag);
    std::vector<std::string> steps;
    for (int16_t restart = 1;; restart = 0) {
      // Decoded before the call, since a later step overwrites the key area.
      const std::string before = decode(key);
      Result r = Call(h, 'A', &key, restart);
      if (r.status != 0) {
        *end = r.status;
        EXPECT_EQ(r.key_found, 0);
        EXPECT_EQ(r.record_found, 0);
        break;
      }
      EXPECT_EQ(r.key_found, 1);
      std::string step = std::to_string(r.record) + ":" + r.name;
      if (restart != 0) {
        // The first step leaves the key area as it was.
        EXPECT_EQ(decode(key), before);
      } else {
        step += ":" + decode(key);
      }
      steps.push_back(step);
      // Stops a walk that never reports its end. The eleven steps then fail the comparison, and
      // *end keeps its earlier value.
      if (steps.size() > 10) break;
    }
    EXPECT_EQ(Close(h), 0);
    return steps;
  }
};

TEST_F(KeyedTest, OpensTagsByNameAndByNumber) {
  StatusCode status;
  // The tag is stored as "BORN", so this also shows that letter case does not matter.
  HostHandles by_name = OpenTag("born", &status);
  ASSERT_EQ(status, 0);
  EXPECT_GE(by_name.index, 0);
  // A tag handle is the tag's slot times 65536 plus the index handle. The first tag opened takes
  // slot 1, the next slot 2.
  EXPECT_EQ(by_name.tag, 65536 + by_name.index);
  // A further tag of the same index, then closed alone.
  int32_t second = -7;
  EXPECT_EQ(XDBOpenTag("NAME", by_name.index, &second, -1), 0);
  EXPECT_EQ(second, 2 * 65536 + by_name.index);
  EXPECT_EQ(XDBCloseTag(second), 0);
  int32_t third = -7;
  EXPECT_EQ(XDBOpenTag(nullptr, by_name.index, &third, 3), 0);
  // Slot 2 again, because closing the second tag freed it.
  EXPECT_EQ(third, 2 * 65536 + by_name.index);
  // Nothing asked for, nothing opened.
  int32_t none = -7;
  EXPECT_EQ(XDBOpenTag(nullptr, by_name.index, &none, -1), 0);
  EXPECT_EQ(none, -7);
  EXPECT_EQ(XDBCloseTag(-1), 0);
  EXPECT_EQ(XDBCloseTag(third), 0);
  EXPECT_EQ(Close(by_name), 0);

  HostHandles by_number = OpenIndexed("people.dbf", "people.mdx", nullptr, 5,
                                      &status);
  ASSERT_EQ(status, 0);
  HostKey key;
  key.Int32(0);
  Result first = Call(by_number, 'A', &key, 1);
  EXPECT_EQ(first.record, 3u);  // BORN, the fifth tag
  Result next = Call(by_number, 'A', &key, 0);
  EXPECT_EQ(next.record, 1u);
  EXPECT_EQ(key.ValueAt<int32_t>(0), k19991231);
  EXPECT_EQ(Close(by_number), 0);
}

TEST_F(KeyedTest, FailedIndexOpensLeaveTheTableToClose) {
  // A missing index file gives -246 and no index handle. A tag that cannot be found gives -250 but
  // leaves the index open. Either way the table is open and the caller has to close what was
  // handed out. Number 7 is one past the last tag.
  struct Case {
    const char* index;
    const char* tag;
    int32_t number;
    StatusCode status;
    bool index_open;
  } cases[] = {
      {"nothing.mdx", nullptr, -1, -246, false},
      {nullptr, "NOSUCH", -1, -250, true},
      {nullptr, nullptr, 7, -250, true},
      {nullptr, "ELEVENCHARS", -1, -250, true},
  };
  for (const Case& c : cases) {
    StatusCode status;
    HostHandles h = OpenIndexed("people.dbf", c.index, c.tag, c.number, &status);
    EXPECT_EQ(status, c.status) << (c.tag ? c.tag : "");
    EXPECT_GE(h.table, 0);
    EXPECT_EQ(h.index >= 0, c.index_open);
    EXPECT_EQ(h.tag, -1);
    EXPECT_EQ(Close(h), 0);
  }
  // A table without an index file fails at the index, its table open.
  WriteDbf(Path("lonely.dbf"), kFields, {});
  StatusCode status;
  HostHandles h = OpenIndexed("lonely.dbf", nullptr, nullptr, -1, &status);
  EXPECT_EQ(status, -246);
  EXPECT_GE(h.table, 0);
  EXPECT_EQ(h.index, -1);
  EXPECT_EQ(Close(h), 0);
}

TEST_F(KeyedTest, TheDefaultIndexNameReplacesTheLastExtension) {
  namespace fs = std::filesystem;
  // The same bytes are written under each pair of names, so only the derived index name can make a
  // case fail.
  const std::vector<uint8_t> table = ReadFileBytes(Path("people.dbf"));
  const std::vector<uint8_t> index = ReadFileBytes(Path("people.mdx"));
  fs::create_directory(fs::u8path(Path("old.dir")));
  struct Case {
    const char* table;
    const char* index;
  } cases[] = {
      {"UPPER.DBF", "UPPER.mdx"},
      {"noext", "noext.mdx"},
      {"two.dots.dbf", "two.dots.mdx"},
      {"old.dir/plain", "old.mdx"},  // the last "." of the whole name
  };
  for (const Case& c : cases) {
    WriteFile(c.table, table);
    WriteFile(c.index, index);
    // Since the last "." of the whole path counts, the "noext" case relies on a test directory
    // whose path contains no dot.
    std::string name = Path(c.table);
    const std::string before = name;
    HostHandles h;
    EXPECT_EQ(XDBOpenForWriteAndRead(name.c_str(), nullptr, nullptr, "NAME",
                                     &h.table, &h.memo, &h.index, &h.tag, -1,
                                     0),
              0)
        << c.table;
    EXPECT_EQ(name, before);  // cut in a copy
    EXPECT_GT(h.tag, 0);
    EXPECT_EQ(Close(h), 0);
  }
}

TEST_F(KeyedTest, WalksDecodeTheKeyParts) {
  StatusCode end = 0;
  HostKey name;
  name.Text("", 10);
  EXPECT_EQ(WalkAll("NAME", name, [](HostKey& k) { return k.TextAt(0); }, &end),
            (std::vector<std::string>{"2:ADA", "4:ADAM:ADAM      ",
                                      "3:BOB:BOB       ", "1:CARL:CARL      "}));
  EXPECT_EQ(end, 203);

  // A text part takes the whole key; the part after it starts past the key.
  HostKey pair;
  // The text takes all 13 characters of the key, so nothing is left for the number. The 5 set here
  // turning into 0 shows that the part was written and not skipped.
  pair.Text("", 10).Int16(5, 3);
  EXPECT_EQ(WalkAll("NAMEAGE", pair,
                    [](HostKey& k) {
                      return k.TextAt(0) + "|" +
                             std::to_string(k.ValueAt<int16_t>(1));
                    },
                    &end),
            (std::vector<std::string>{"2:ADA", "4:ADAM:ADAM        7|0",
                                      "3:BOB:BOB        36|0",
                                      "1:CARL:CARL       36|0"}));

  // An integer part reads 8 characters, whatever its width.
  HostKey age_name;
  // In " 36CARL      " the integer reads the first 8 characters, " 36CARL ", and stops at the C
  // with 36. The text part gets the remaining 5 characters, all spaces.
  age_name.Int16(0, 3).Text("", 10);
  EXPECT_EQ(WalkAll("AGENAME", age_name,
                    [](HostKey& k) {
                      return std::to_string(k.ValueAt<int16_t>(0)) + "|" +
                             k.TextAt(1);
                    },
                    &end),
            (std::vector<std::string>{"4:ADAM", "3:BOB:36|     ",
                                      "1:CARL:36|     ", "2:ADA:41|     "}));

  HostKey age;
  age.Int32(0);
  EXPECT_EQ(WalkAll("AGE", age,
                    [](HostKey& k) { return std::to_string(k.ValueAt<int32_t>(0)); },
                    &end),
            (std::vector<std::string>{"4:ADAM", "1:CARL:36", "3:BOB:36",
                                      "2:ADA:41"}));

  HostKey born;
  born.Int32(0);
  EXPECT_EQ(WalkAll("BORN", born,
                    [](HostKey& k) { return std::to_string(k.ValueAt<int32_t>(0)); },
                    &end),
            (std::vector<std::string>{"3:BOB", "1:CARL:2451543",
                                      "2:ADA:2451544", "4:ADAM:-1"}));

  // An empty tag reports its warning with nothing found.
  EXPECT_EQ(WalkAll("EMPTY", name, [](HostKey& k) { return k.TextAt(0); }, &end),
            std::vector<std::string>{});
  // 202 reports a tag without entries, while 203 marks the end of a walk that did deliver some.
  EXPECT_EQ(end, 202);
}

TEST_F(KeyedTest, WalkingByRecordOrderReadsTheNextRecord) {
  HostHandles h = OpenTag("NAME");
  std::vector<uint32_t> records;
  for (int16_t restart = 1;; restart = 0) {
    Result r = Call(h, 'B', nullptr, restart);
    if (r.status != 0) {
      EXPECT_EQ(r.status, 203);
      break;
    }
    // A step without a record is kept as 0, which spoils the comparison instead of passing
    // unnoticed.
    records.push_back(r.record_found == 1 ? r.record : 0);
  }
  EXPECT_EQ(records, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Close(h), 0);
}

TEST_F(KeyedTest, SeeksAssembledKeys) {
  struct Case {
    const char* tag;
    int32_t mode;
    HostKey key;
    const char* name;  // the record delivered
  };
  std::vector<Case> cases;
  // The key is taken by value and copied again as the vector grows, which works because
  // description() builds its pointers only when the seek is made.
  auto add = [&cases](const char* tag, int32_t mode, HostKey key,
                      const char* name) {
    cases.push_back({tag, mode, key, name});
  };
  add("NAME", 1, HostKey().Text("ADAM", 10), "ADAM");
  add("NAME", 14, HostKey().Text("AD", 10), "ADA");  // a prefix matches
  // Not ADAM: the text is sought unpadded, so "ADA" matches the start of "ADAM" as well, and the
  // first entry past both is BOB.
  add("NAME", 15, HostKey().Text("ADA", 10), "BOB");
  add("NAME", 1, HostKey().Text("BZ", 10), "BOB");  // the entry before
  // A text longer than the key is cut at the key length.
  add("NAME", 14, HostKey().Text("ADAMXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", 40),
      "BOB");
  add("AGE", 1, HostKey().Int32(36), "CARL");  // sought as "      36"
  add("AGE", 1, HostKey().Int16(7), "ADAM");
  // Each part in its width; the last text part unpadded.
  add("NAMEAGE", 1, HostKey().Text("BOB", 10).Int16(36, 3), "BOB");
  add("NAMEAGE", 1, HostKey().Text("ADA", 10).Int32(41, 3), "ADA");
  add("AGENAME", 14, HostKey().Int32(36, 3).Text("CA", 10), "CARL");
  // "  7ADAMS" sorts just after "  7ADAM      ", so the seek moves on to " 36BOB".
  add("AGENAME", 14, HostKey().Int32(7, 3).Text("ADAMS", 10), "BOB");
  // Dates: the host's day number, or a date text; -1 is the empty date.
  add("BORN", 1, HostKey().Int32(k19991231), "CARL");
  add("BORN", 1, HostKey().Int32(-1), "ADAM");
  add("BORN", 14, HostKey().Int32(k19991231 + 1), "ADA");
  add("BORN", 1, HostKey().Text("19700101", 8), "BOB");
  for (Case& c : cases) {
    HostHandles h = OpenTag(c.tag);
    // 99 is no record of this table, so the name delivered must come from the key.
    Result r = Call(h, c.mode, &c.key, 0, 99);
    EXPECT_EQ(r.status, 0) << c.tag << " " << c.name;
    EXPECT_EQ(r.key_found, 1) << c.tag << " " << c.name;
    EXPECT_EQ(r.record_found, 1) << c.tag << " " << c.name;
    EXPECT_EQ(r.name, c.name) << c.tag;
    EXPECT_EQ(Close(h), 0);
  }
}

TEST_F(KeyedTest, SeekModes) {
  // Mode 2 weighs the record number with the key: BOB with 3 finds the entry itself, but BOB with
  // 99 lies past it and gives CARL. Mode 11 takes the entry before, 12 the one at or before, 14
  // the one at or after and 15 the one after. Adding 64 leaves the result of mode 14 unchanged.
  struct Case {
    int32_t mode;
    const char* text;
    uint32_t record;  // the host's number going in
    const char* name;
  } cases[] = {
      {1, "BOB", 0, "BOB"},   {2, "BOB", 3, "BOB"},  {2, "BOB", 99, "CARL"},
      {11, "BOB", 0, "ADAM"}, {12, "BOB", 0, "BOB"}, {12, "BOA", 0, "ADAM"},
      {13, "BOB", 0, "BOB"},  {14, "BOB", 0, "BOB"}, {15, "BOB", 0, "CARL"},
      {14 + 64, "ADA", 0, "ADA"},
  };
  for (const Case& c : cases) {
    HostHandles h = OpenTag("NAME");
    HostKey key = HostKey().Text(c.text, 10);
    Result r = Call(h, c.mode, &key, 0, c.record);
    EXPECT_EQ(r.status, 0) << c.mode;
    EXPECT_EQ(r.key_found, 1) << c.mode;
    EXPECT_EQ(r.name, c.name) << c.mode << " " << c.text;
    EXPECT_EQ(Close(h), 0);
  }
}

TEST_F(KeyedTest, SeeksBeyondEveryKeyStayWithinTheKey) {
  // "%8d" of a number wider than its part, a 16-bit -1 taken as 65535, and
  // parts together wider than the key: each lands past the last entry.
  HostKey wide = HostKey().Int32(123456789);
  // As 65535 the key is "   65535", beyond "      41". Read as signed it would be "      -1",
  // which falls between 7 and 36 and would deliver ADAM.
  HostKey minus_one = HostKey().Int16(-1);
  // The widths add up to 23 against a key of 13, so the third part has no room at all.
  HostKey overlong =
      HostKey().Int32(999, 3).Text("ZZZZZZZZZZ", 10).Text("MORE", 10);
  struct Case {
    const char* tag;
    HostKey* key;
  } cases[] = {{"AGE", &wide}, {"AGE", &minus_one}, {"AGENAME", &overlong}};
  for (const Case& c : cases) {
    HostHandles h = OpenTag(c.tag);
    Result r = Call(h, 1, c.key, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.key_found, 1);
    EXPECT_EQ(r.name, "ADA");  // the last entry
    EXPECT_EQ(Close(h), 0);
  }
}

TEST_F(KeyedTest, ASeekOnAnEmptyTagFindsNothing) {
  HostHandles h = OpenTag("EMPTY");
  HostKey key = HostKey().Text("ADA", 10);
  Result r = Call(h, 1, &key, 0, 3);
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(r.key_found, 0);
  EXPECT_EQ(r.record_found, 0);
  // With a restart the first key is wanted first: the same answer.
  r = Call(h, 13, &key, 1, 3);
  EXPECT_EQ(r.key_found, 0);
  EXPECT_EQ(r.record_found, 0);
  EXPECT_EQ(Close(h), 0);
}

TEST_F(KeyedTest, DatesArriveAsByRecordNumber) {
  HostHandles h = OpenTag("BORN");
  HostKey key = HostKey().Int32(k20000101);
  HostArea by_key(kFields.size());
  uint16_t key_found = 0, record_found = 0;
  uint32_t record = 0;
  ASSERT_EQ(XDBReadOrSearchRecordByKey(&h.table, &h.tag, key.area(), 0, 1,
                                       key.description(), &key_found,
                                       by_key.area(), by_key.bindings(),
                                       by_key.empty(), &record, &record_found,
                                       0),
            0);
  HostArea by_number(kFields.size());
  uint16_t found = 0;
  // Reads the record number that the seek just delivered, so both areas hold the same record and
  // their dates can be compared.
  ASSERT_EQ(Read(h, record, by_number, &found), 0);
  EXPECT_EQ(by_key.Value<int32_t>(2), k20000101);
  EXPECT_EQ(by_number.Value<int32_t>(2), k20000101);
  EXPECT_EQ(Close(h), 0);
}

TEST_F(KeyedTest, RefusedCallsMoveNothing) {
  HostHandles h = OpenTag("NAME");
  HostArea area(kFields.size());
  HostKey key = HostKey().Text("ADA", 10);
  // The 9s must survive the calls refused with -221, which return before writing any flag. The
  // refusal with -248 comes later and sets both flags to 0.
  uint16_t key_found = 9, record_found = 9;
  uint32_t record = 0;
  auto call = [&](int32_t* table, int32_t* tag, void* key_area,
                  KeyDescription* parts, int32_t mode) {
    return XDBReadOrSearchRecordByKey(table, tag, key_area, 0, mode, parts,
                                      &key_found, area.area(), area.bindings(),
                                      area.empty(), &record, &record_found, 0);
  };
  EXPECT_EQ(call(nullptr, &h.tag, key.area(), key.description(), 1), -221);
  EXPECT_EQ(call(&h.table, nullptr, key.area(), key.description(), 1), -221);
  EXPECT_EQ(call(&h.table, &h.tag, nullptr, key.description(), 1), -221);
  EXPECT_EQ(call(&h.table, &h.tag, key.area(), nullptr, 1), -221);
  KeyDescription* parts = key.description();
  parts->parts[0] = nullptr;
  EXPECT_EQ(call(&h.table, &h.tag, key.area(), parts, 1), -221);
  EXPECT_EQ(key_found, 9);
  // Slot 0 is never a tag, as slots start at 1, so a bare index handle is refused. The
  // description() call below also restores the part pointer set to null above.
  int32_t no_tag = h.index;  // tag slot 0
  EXPECT_EQ(call(&h.table, &no_tag, key.area(), key.description(), 1), -248);
  EXPECT_EQ(key_found, 0);
  EXPECT_EQ(record_found, 0);
  EXPECT_EQ(Close(h), 0);
}

TEST_F(KeyedTest, TheLongestKeyFitsTheKeyBuffer) {
  const std::string long_name(100, 'N');
  WriteTable("long.dbf", {{"TEXT", 'C', 100}}, {{"A"}, {long_name}});
  MdxBuilder index;
  index.AddTag(CharTag("TEXT", 100, {{CharKey("A", 100), 1}, {long_name, 2}}));
  WriteFile("long.mdx", index.Bytes());
  HostHandles h = OpenIndexed("long.dbf", nullptr, "TEXT", -1);
  HostKey key = HostKey().Text("", 100);
  // The first step leaves the key area alone, so the long key is the second entry and is decoded
  // by the second call.
  EXPECT_EQ(Call(h, 'A', &key, 1).status, 0);
  Result r = Call(h, 'A', &key, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(key.TextAt(0), long_name);
  EXPECT_EQ(r.name, long_name);
  EXPECT_EQ(Close(h), 0);
}

// The text of a decimal key may be far longer than the key (here 60
// integer places, as a damaged key may hold): it arrives cut to the key
// length, as a character key's text does, whatever the part's width.
TEST_F(KeyedTest, NumberKeysArriveNoLongerThanTheKey) {
  WriteTable("wide.dbf", {{"AMOUNT", 'N', 12}}, {{"1"}, {"2"}});
  std::string key(12, '\0');
  // The first byte is 52 plus the number of integer places: 112 here, and 53 for the plain 1
  // below.
  key[0] = static_cast<char>(52 + 60);  // the exponent: 60 integer places
  key[1] = 0x01;
  key[2] = 0x10;  // the digits: 1, then zeros
  std::string one(12, '\0');
  one[0] = static_cast<char>(52 + 1);
  one[1] = 0x01;
  one[2] = 0x10;
  MdxTagShape amount;
  amount.name = "AMOUNT";
  amount.key_type = 'N';
  amount.key_length = 12;
  amount.expression = "AMOUNT";
  // The smaller value comes first, which also puts the oversized key on the second step, the first
  // one to decode a key.
  amount.entries = {{one, 2}, {key, 1}};
  MdxBuilder index;
  index.AddTag(amount);
  WriteFile("wide.mdx", index.Bytes());
  HostHandles h = OpenIndexed("wide.dbf", nullptr, "AMOUNT", -1);
  HostKey text = HostKey().Text("", 4);
  EXPECT_EQ(Call(h, 'A', &text, 1).status, 0);
  Result r = Call(h, 'A', &text, 0);
  EXPECT_EQ(r.status, 0);
  // The full text would be a 1 and 59 zeros. The key length of 12 leaves the 1 and 11 zeros, and
  // the part's width of 4 plays no role.
  EXPECT_EQ(text.TextAt(0), "100000000000");
  EXPECT_EQ(Close(h), 0);
}

}  // namespace
}  // namespace xdb::testing
