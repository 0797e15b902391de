// The table, memo and index files of an independent program, read through
// the exports: every record by number and every tag in key order agree with
// what that program reads from them (its dump).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/abi/host_fixture.h"

namespace xdb::testing {
namespace {

// An empty path here makes SetUp skip every test of the fixture. kPeople is built from this
// string, so it must stay defined after it: globals of one file are initialised in order of
// definition.
const std::string kFixtures = XDB_INDEPENDENT_FIXTURES;
const std::string kPeople = kFixtures + "/people-512/";

// The bracketed texts of a dump line, unescaped.
std::vector<std::string> Bracketed(const std::string& line) {
  // Both loops move the same index, so the scan resumes after each closing bracket. For example,
  // the line x [a\tb] [c\]d] gives two texts: a, tab, b and then c]d, because an escaped bracket
  // does not end its text. A text with no closing bracket runs to the line's end and is still
  // kept.
  std::vector<std::string> texts;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '[') continue;
    std::string text;
    for (++i; i < line.size() && line[i] != ']'; ++i) {
      // A backslash that is the line's last character has nothing to escape and is kept as it is.
      if (line[i] != '\\' || i + 1 >= line.size()) {
        text += line[i];
        continue;
      }
      const char e = line[++i];
      if (e == 'r') {
        text += '\r';
      } else if (e == 'n') {
        text += '\n';
      } else if (e == 't') {
        text += '\t';
      } else if (e == 'x' && i + 2 < line.size()) {
        // With \x41 the index stands on the x, the two characters after it give 0x41, the letter
        // A, and adding 2 leaves the index on the last digit for the loop to step past. Too few
        // characters after the x fall to the last branch, which keeps the x itself.
        text += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        text += e;
      }
    }
    texts.push_back(text);
  }
  return texts;
}

// Keys stay in the order of the dump's lines, duplicates included, since the walks compare them
// step by step. Records are found by position, so record n is at n - 1.
struct Dump {
  std::vector<std::vector<std::string>> records;  // flag, then the fields
  std::map<uint32_t, std::string> memos;          // by record
  std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> keys;
};

// Picks the parser by each line's first word and passes over lines of other kinds. A dump that
// cannot be opened gives an empty result, which the record count check in SetUp catches.
Dump ReadDump() {
  Dump dump;
  std::ifstream in(kPeople + "dump.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "rec") {
      dump.records.push_back(Bracketed(line));
    } else if (kind == "memo") {
      uint32_t record = 0;
      words >> record;
      dump.memos[record] = Bracketed(line).at(0);
    } else if (kind == "key") {
      std::string tag, position, key;
      words >> tag >> position;
      // Searching from the right keeps a key that itself contains this text whole.
      const size_t rec = line.rfind(" rec=");
      // The position is looked for only after the tag, so a digit in the tag's name cannot match.
      // In "key NAME 1 [HAR] rec=7" the tag ends at 8, the position is found at 9, and 9 + 1 + 1 =
      // 11 is where the bracket opens.
      const size_t start = line.find(position, line.find(tag) + tag.size()) +
                           position.size() + 1;
      key = line.substr(start, rec - start);
      // Keys without brackets stay as plain text; the tests turn them into numbers or days
      // themselves.
      if (!key.empty() && key[0] == '[') key = Bracketed(key).at(0);
      dump.keys[tag].emplace_back(
          key, static_cast<uint32_t>(std::stoul(line.substr(rec + 5))));
    }
  }
  return dump;
}

std::string RightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The host's day number of a date text YYYYMMDD: the julian day number less
// one, by the Julian calendar before 15 October 1582.
int32_t ExpectedDay(const std::string& date) {
  // Needs eight digits: std::stoi throws on text that is no number, so callers sort out blank
  // dates and "nondate" keys first.
  const int64_t y = std::stoi(date.substr(0, 4));
  const int64_t m = std::stoi(date.substr(4, 2));
  const int64_t d = std::stoi(date.substr(6, 2));
  // Years are counted from March, which puts the leap day last. For 19700101, a is 1, yy 6769 and
  // mm 10; the sum is 307 + 2470685 + 1692 = 2472684, the Gregorian correction -67 + 16 - 32045
  // makes it 2440588, and the result is 2440587.
  const int64_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  int64_t jdn = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4;
  jdn += date >= "15821015" ? -yy / 100 + yy / 400 - 32045 : -32083;
  return static_cast<int32_t>(jdn - 1);
}

// The order is that of the table's fields. The dump puts the flag first, hence the 1 + in front of
// these when indexing a dump record.
enum { kName, kAmount, kHired, kActive, kNotes, kFieldCount };

class IndependentTest : public HostTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the driver is started or a file copied, and the test body
    // does not run. GoogleTest still calls TearDown, which has to cope with that state.
    if (kFixtures.empty()) GTEST_SKIP() << "the independent files are not here";
    HostTest::SetUp();
    // Copies: the driver opens every file for writing.
    for (const char* file : {"PEOPLE.dbf", "PEOPLE.dbt", "PEOPLE.MDX"}) {
      WriteFile(file, ReadFileBytes(kPeople + file));
    }
    dump_ = ReadDump();
    ASSERT_EQ(dump_.records.size(), 300u);
  }

  // Opens the three copies together; a null tag leaves the choice to the number, which is -1. A
  // failed open is reported but does not stop the test, and the caller closes the handles.
  HostHandles OpenTag(const char* tag) {
    const std::string table = Path("PEOPLE.dbf");
    const std::string memo = Path("PEOPLE.dbt");
    const std::string index = Path("PEOPLE.MDX");
    HostHandles h;
    EXPECT_EQ(XDBOpenForWriteAndRead(table.c_str(), memo.c_str(), index.c_str(),
                                     tag, &h.table, &h.memo, &h.index, &h.tag,
                                     -1, 0),
              0);
    return h;
  }

  // Checks the delivered record against the dump's record n.
  void CheckRecord(const HostHandles& h, uint32_t n, HostArea& area) {
    const std::vector<std::string>& fields = dump_.records.at(n - 1);
    const std::string name = RightTrimmed(fields[1 + kName]);
    EXPECT_EQ(area.Text(kName), name) << n;
    EXPECT_EQ(area.empty()[kName], name.empty() ? 1 : 0) << n;

    const std::string amount = RightTrimmed(fields[1 + kAmount]);
    // The tests ask for host type 6 for this field, a double holding hundredths: 12.5 in the dump
    // is expected as 1250. The comparison is exact.
    const double expected =
        amount.empty() ? 0.0 : std::strtod(amount.c_str(), nullptr) * 100.0;
    EXPECT_EQ(area.Value<double>(kAmount), expected) << n;

    const std::string hired = fields[1 + kHired];
    const bool no_date = RightTrimmed(hired).empty();
    EXPECT_EQ(area.Value<int32_t>(kHired), no_date ? -1 : ExpectedDay(hired))
        << n << " " << hired;
    EXPECT_EQ(area.empty()[kHired], no_date ? 1 : 0) << n;

    const char truth = fields[1 + kActive][0];
    // Only a blank counts as empty below; any other character outside these four is a plain 0 with
    // the empty flag clear.
    EXPECT_EQ(area.Value<int16_t>(kActive),
              truth == 'T' || truth == 't' || truth == 'Y' || truth == 'y')
        << n;
    EXPECT_EQ(area.empty()[kActive], truth == ' ' ? 1 : 0) << n;

    const int32_t block = area.Value<int32_t>(kNotes);
    const std::string notes = RightTrimmed(fields[1 + kNotes]);
    EXPECT_EQ(block, notes.empty() ? 0 : std::atoi(notes.c_str())) << n;
    auto memo = dump_.memos.find(n);
    // Without a block number the dump must have no memo for this record either, so a memo missed
    // by the driver shows up here.
    if (block <= 0) {
      EXPECT_EQ(memo, dump_.memos.end()) << n;
      return;
    }
    char* text = nullptr;
    char length[12];
    // The driver sets text to its own buffer, which is handed back through
    // XDBFreePersistentMemoField after the comparison. A fatal failure here leaves only
    // CheckRecord; the caller's loop goes on.
    ASSERT_EQ(XDBFetchPersistentMemoField(h.memo, block, &text, length), 0);
    ASSERT_NE(memo, dump_.memos.end()) << n;
    std::string wanted = memo->second;
    // The driver is expected to deliver tabs as spaces, while the dump keeps them.
    for (char& c : wanted) {
      if (c == '\t') c = ' ';
    }
    EXPECT_EQ(std::string(text), wanted) << n;
    XDBFreePersistentMemoField(&text, 0, 0);
  }

  Dump dump_;
};

TEST_F(IndependentTest, EveryRecordByNumber) {
  HostHandles h = OpenTag(nullptr);
  HostArea area(kFieldCount, {0, 6});
  uint16_t found = 0;
  uint32_t n = 1;
  // Reading past the last record is no error: the status stays 0 and found becomes 0, which ends
  // the loop at 301, one past the 300 records.
  for (;; ++n) {
    ASSERT_EQ(Read(h, n, area, &found), 0) << n;
    if (found == 0) break;
    CheckRecord(h, n, area);
  }
  EXPECT_EQ(n, 301u);
  EXPECT_EQ(Close(h), 0);
}

TEST_F(IndependentTest, EveryTagInKeyOrder) {
  struct Tag {
    const char* name;
    uint16_t host_type;
    uint32_t width;
  } tags[] = {{"NAME", 11, 20}, {"AMOUNT", 6, 0}, {"HIRED", 4, 0}};
  for (const Tag& tag : tags) {
    HostHandles h = OpenTag(tag.name);
    const auto& keys = dump_.keys.at(tag.name);
    KeyPart part{0, tag.host_type, tag.width, 0};
    KeyPart* parts[] = {&part};
    KeyDescription description{1, parts};
    HostArea area(kFieldCount, {0, 6});
    size_t step = 0;
    // Only the first call restarts the walk. The step count is raised in the loop header so that
    // the continue below advances it too.
    for (int16_t restart = 1;; restart = 0, ++step) {
      // Cleared for each step, so a key left from the step before cannot pass for a new one.
      uint8_t key[64] = {};
      uint16_t key_found = 9, record_found = 9;
      uint32_t record = 0;
      const StatusCode status = XDBReadOrSearchRecordByKey(
          &h.table, &h.tag, key, 0, 'A', &description, &key_found, area.area(),
          area.bindings(), area.empty(), &record, &record_found, restart);
      // The walk ends with status 203 and no key found. Any other failure is reported and also
      // ends the loop.
      if (status != 0) {
        EXPECT_EQ(status, 203);
        EXPECT_EQ(key_found, 0);
        break;
      }
      // Guards the indexing below if the driver delivers more entries than the dump has; the check
      // after the loop catches fewer.
      ASSERT_LT(step, keys.size());
      EXPECT_EQ(record, keys[step].second) << tag.name << " " << step;
      ASSERT_EQ(record_found, 1);
      CheckRecord(h, record, area);
      const std::string& text = keys[step].first;
      double value;
      int32_t day;
      if (restart != 0) {
        // The first step of a walk leaves the key area as it was.
        EXPECT_EQ(std::count(key, key + sizeof key, 0), 64) << tag.name;
        continue;
      }
      switch (tag.host_type) {
        case 11:
          EXPECT_EQ(std::string(reinterpret_cast<char*>(key)), text);
          break;
        case 6:
          std::memcpy(&value, key, sizeof value);
          EXPECT_EQ(value, std::strtod(text.c_str(), nullptr) * 100.0) << text;
          break;
        // This is host type 4, a day number. Keys the dump marks as "nondate" must decode to -1,
        // the value an empty date also has.
        default:
          std::memcpy(&day, key, sizeof day);
          // Another writer's date keys decode to the host's day numbers of
          // their dates, down to the year 1.
          EXPECT_EQ(day, text.rfind("nondate", 0) == 0 ? -1 : ExpectedDay(text))
              << text;
          break;
      }
    }
    EXPECT_EQ(step, keys.size()) << tag.name;
    EXPECT_EQ(Close(h), 0);
  }
}

TEST_F(IndependentTest, SeeksFindWhatTheDumpHas) {
  // The first entry at or after each key of the dump, by tag.
  struct Case {
    const char* tag;
    uint16_t host_type;
    std::string text;
    double number;
  } cases[] = {{"NAME", 11, "HARRIS DORA", 0},
               {"NAME", 11, "HAR", 0},
               {"AMOUNT", 6, "", -1964.98},
               {"AMOUNT", 6, "", 0},
               {"HIRED", 4, "19991231", 0},
               {"HIRED", 4, "19700101", 0}};
  for (const Case& c : cases) {
    HostHandles h = OpenTag(c.tag);
    const auto& keys = dump_.keys.at(c.tag);
    uint32_t wanted = 0;
    // The dump's keys are in tag order, so the first match is the entry the seek must land on.
    // "HAR" need not be a key itself: the first name not below it is wanted.
    for (const auto& [text, record] : keys) {
      const bool at_or_after =
          c.host_type == 11 ? text >= c.text
          : c.host_type == 6 ? std::strtod(text.c_str(), nullptr) >= c.number
                             : text >= c.text;
      if (at_or_after) {
        wanted = record;
        break;
      }
    }
    uint8_t key[64] = {};
    if (c.host_type == 11) {
      std::memcpy(key, c.text.c_str(), c.text.size() + 1);
    } else if (c.host_type == 6) {
      // The key area takes numbers in hundredths, as records deliver them, while the dump and the
      // cases hold the plain value.
      const double value = c.number * 100.0;
      std::memcpy(key, &value, sizeof value);
    } else {
      const int32_t day = ExpectedDay(c.text);
      std::memcpy(key, &day, sizeof day);
    }
    KeyPart part{0, c.host_type, 20, 0};
    KeyPart* parts[] = {&part};
    KeyDescription description{1, parts};
    HostArea area(kFieldCount, {0, 6});
    uint16_t key_found = 0, record_found = 0;
    uint32_t record = 0;
    EXPECT_EQ(XDBReadOrSearchRecordByKey(&h.table, &h.tag, key, 0, 14,
                                         &description, &key_found, area.area(),
                                         area.bindings(), area.empty(), &record,
                                         &record_found, 0),
              0);
    EXPECT_EQ(key_found, 1);
    EXPECT_EQ(record, wanted) << c.tag << " " << c.text << c.number;
    EXPECT_EQ(Close(h), 0);
  }
}

TEST_F(IndependentTest, EveryHiredDateIsFoundByItsDayNumberAndItsText) {
  // Mode 2 finds only the equal key of the given record: each date's first
  // entry, sought by the host's day number and by the date's text.
  std::map<std::string, uint32_t> first;
  for (const auto& [text, record] : dump_.keys.at("HIRED")) {
    // emplace leaves an existing entry alone, so of several entries with one date the first in key
    // order stays: records 5 and then 9 leave 5.
    if (text.rfind("nondate", 0) != 0) first.emplace(text, record);
  }
  // Keeps the loops below from passing with little or nothing to check.
  ASSERT_GT(first.size(), 100u);
  HostHandles h = OpenTag("HIRED");
  HostArea area(kFieldCount, {0, 6});
  for (uint16_t host_type : {4, 11}) {
    KeyPart part{0, host_type, 8, 0};
    KeyPart* parts[] = {&part};
    KeyDescription description{1, parts};
    for (const auto& [text, wanted] : first) {
      uint8_t key[64] = {};
      if (host_type == 11) {
        std::memcpy(key, text.c_str(), text.size() + 1);
      } else {
        const int32_t day = ExpectedDay(text);
        std::memcpy(key, &day, sizeof day);
      }
      uint16_t key_found = 0, record_found = 0;
      // The record number is an input in this mode and already holds the wanted value, so an
      // unchanged record proves little; key_found and the delivered date show that the seek
      // worked.
      uint32_t record = wanted;
      EXPECT_EQ(XDBReadOrSearchRecordByKey(&h.table, &h.tag, key, 0, 2, &description,
                                           &key_found, area.area(), area.bindings(),
                                           area.empty(), &record, &record_found, 0),
                0)
          << text << " " << host_type;
      EXPECT_EQ(key_found, 1) << text << " " << host_type;
      EXPECT_EQ(record, wanted) << text << " " << host_type;
      EXPECT_EQ(area.Value<int32_t>(kHired), ExpectedDay(text)) << text;
    }
  }
  EXPECT_EQ(Close(h), 0);
}

}  // namespace
}  // namespace xdb::testing
