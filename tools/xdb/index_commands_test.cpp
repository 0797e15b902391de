// xdb tags, walk, seek and info's index line: over the people-512 set written
// by an independent xBase library (its dump lists every tag's entries as
// that library reads them), over a table without an index file, and their
// usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_data.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool {
namespace {

using testing::RunResult;
using testing::RunTool;
using testing::ToolTest;

// Checks the index commands against a text dump of the same tags. DumpTags reads the dump into one
// DumpEntry list for each tag and keeps the order of its lines, which the tests take as tag order.
// ExpectedKeyText turns a dump key into the text a walk prints, and CsvRecords cuts CSV output
// down to record numbers, so that both sides can be compared. The fixture copies the table, memo
// and index files before each test, and the tests run commands through RunTool.
struct DumpEntry {
  uint32_t record;
  std::string key;  // as the dump shows it, unescaped
};

// Undoes the dump's escapes (\r, \n, \\, \[, \], \xHH).
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      // Both hex digits must be there: for \x41 i is 1 at the x, 1 + 2 < 4 holds, "41" gives 'A',
      // and i moves to the last digit.
      out += '\n';
    } else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The entries of every tag in the dump, in tag order.
std::map<std::string, std::vector<DumpEntry>> DumpTags() {
  const std::vector<uint8_t> bytes = xdb::testing::ReadFileBytes(
      xdb::testing::TestDataPath("people-512/dump.txt"));
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::map<std::string, std::vector<DumpEntry>> tags;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("key ", 0) != 0) continue;
    // key TAG POSITION KEY rec=RECNO
    const size_t tag_end = line.find(' ', 4);
    // In a line such as "key NAME 6 [ADAMS BOB] rec=77" tag_end is 8, key_start is 11 and rec is
    // 22, so the key is "[ADAMS BOB]" and the record 77.
    const std::string tag = line.substr(4, tag_end - 4);
    const size_t key_start = line.find(' ', tag_end + 1) + 1;
    // The search runs from the end because a key may itself hold spaces, or even this text.
    const size_t rec = line.rfind(" rec=");
    std::string key = line.substr(key_start, rec - key_start);
    if (key.size() >= 2 && key.front() == '[' && key.back() == ']') {
      key = Unescape(key.substr(1, key.size() - 2));
    }
    tags[tag].push_back(
        {static_cast<uint32_t>(std::stoul(line.substr(rec + 5))), key});
  }
  return tags;
}

// The key text xdb walk --keys prints for a dump key of the tag.
std::string ExpectedKeyText(const std::string& tag, const std::string& key) {
  if (tag == "NAME") {
    const size_t end = key.find_last_not_of(' ');
    return end == std::string::npos ? "" : key.substr(0, end + 1);
  }
  if (tag == "HIRED") {
    if (key.rfind("nondate", 0) == 0) return "";
    return key.substr(0, 4) + "-" + key.substr(4, 2) + "-" + key.substr(6, 2);
  }
  return "";
}

// The record numbers of CSV rows (the first column).
std::vector<uint32_t> CsvRecords(const std::string& csv) {
  std::vector<uint32_t> records;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    // Memo texts hold line breaks: a row starts with its record number.
    const size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0) continue;
    bool digits = true;
    // The cast matters: std::isdigit is undefined for a negative char, which a line of memo text
    // may hold.
    for (size_t i = 0; i < comma; ++i) digits = digits && std::isdigit(
        static_cast<unsigned char>(line[i]));
    if (digits) records.push_back(static_cast<uint32_t>(std::stoul(line.substr(0, comma))));
  }
  return records;
}

class IndexCommandsTest : public ToolTest {
 protected:
  void SetUp() override {
    // A failed copy is fatal here, and googletest then skips the test body, so no command runs on
    // a missing table.
    ASSERT_TRUE(xdb::testing::CopyTestData(
        "people-512", {"PEOPLE.dbf", "PEOPLE.dbt", "PEOPLE.MDX"}, Path("")));
    table_ = Path("PEOPLE.dbf");
  }
  std::string table_;
};

TEST_F(IndexCommandsTest, WalkListsEveryTagAsTheIndependentLibraryReadsIt) {
  const auto dump = DumpTags();
  ASSERT_EQ(dump.size(), 3u);
  for (const auto& [tag, entries] : dump) {
    ASSERT_EQ(entries.size(), 300u) << tag;
    for (bool reverse : {false, true}) {
      std::vector<std::string> args = {"walk", table_, tag, "--keys"};
      if (reverse) args.push_back("--reverse");
      const RunResult result = RunTool(args);
      ASSERT_EQ(result.status, 0) << result.err;
      std::istringstream in(result.out);
      std::string line;
      size_t i = 0;
      while (std::getline(in, line)) {
        // Stops before an extra line could index past the end; in reverse, entries.size() - 1 - i
        // would wrap around.
        ASSERT_LT(i, entries.size()) << tag;
        const DumpEntry& e = entries[reverse ? entries.size() - 1 - i : i];
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, tab), std::to_string(e.record)) << tag << " " << i;
        // AMOUNT is checked by record number alone, since ExpectedKeyText has no text for it.
        if (tag != "AMOUNT") {
          EXPECT_EQ(line.substr(tab + 1), ExpectedKeyText(tag, e.key))
              << tag << " " << i;
        }
        ++i;
      }
      // Catches a walk that stops early, which the loop alone would let pass.
      EXPECT_EQ(i, entries.size()) << tag;
    }
  }
}

TEST_F(IndexCommandsTest, SeekFindsTheRecordsOfEachKeyInTagOrder) {
  const auto dump = DumpTags();
  for (const char* tag : {"NAME", "HIRED", "AMOUNT"}) {
    const std::vector<DumpEntry>& entries = dump.at(tag);
    std::map<std::string, std::vector<uint32_t>> by_key;
    std::vector<std::string> order;
    for (const DumpEntry& e : entries) {
      // The map sorts its keys by bytes, so order keeps them as the tag does. operator[] makes an
      // empty list on first sight of a key, so a key enters order once.
      if (by_key[e.key].empty()) order.push_back(e.key);
      by_key[e.key].push_back(e.record);
    }
    size_t checked = 0;
    for (size_t k = 0; k < order.size(); k += 3) {  // every third key
      const std::string& key = order[k];
      std::string value = std::string(tag) == "AMOUNT" ? key
                                                       : ExpectedKeyText(tag, key);
      // Blank keys and the other writer's own zero and empty date have no
      // text to seek by.
      if (value.empty() || value == "0") continue;
      const RunResult result =
          RunTool({"seek", table_, tag, value, "--format", "csv"});
      ASSERT_EQ(result.status, 0) << tag << " " << value << result.err;
      // The order counts too: records that share a key must come out as the tag holds them.
      EXPECT_EQ(CsvRecords(result.out), by_key[key]) << tag << " " << value;
      ++checked;
    }
    // Keeps the test from passing when nearly every key was skipped.
    EXPECT_GT(checked, 20u) << tag;
  }
  // A prefix of a character key finds every key that begins with it.
  const RunResult adams = RunTool({"seek", table_, "name", "ADAMS", "--format", "csv"});
  EXPECT_EQ(CsvRecords(adams.out),
            (std::vector<uint32_t>{77, 237, 141, 45, 205, 109, 269, 13, 173}));
}

TEST_F(IndexCommandsTest, SeekFindsEveryDateOfTheOtherWriter) {
  // Its date keys are ours: every date, down to the year 1, finds all its
  // records in tag order, and the day before and after none of them.
  std::map<std::string, std::vector<uint32_t>> by_date;
  const auto dump = DumpTags();
  for (const DumpEntry& e : dump.at("HIRED")) {
    if (e.key.size() != 8) continue;  // another writer's empty date
    by_date[ExpectedKeyText("HIRED", e.key)].push_back(e.record);
  }
  ASSERT_GT(by_date.size(), 100u);
  for (const auto& [date, records] : by_date) {
    const RunResult result = RunTool({"seek", table_, "HIRED", date, "--format", "csv"});
    ASSERT_EQ(result.status, 0) << date << result.err;
    EXPECT_EQ(CsvRecords(result.out), records) << date;
  }
  EXPECT_EQ(RunTool({"seek", table_, "HIRED", "1899-12-30"}).status, 1);
  EXPECT_EQ(CsvRecords(RunTool({"seek", table_, "HIRED", "0001-01-02", "--mode", "lt",
                                "--format", "csv"})
                           .out),
            by_date.at("0001-01-01"));
}

TEST_F(IndexCommandsTest, SeekModesFindOneRecordOrSayNone) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<uint32_t> records;
  } cases[] = {
      {{"HIRED", "1899-12-31", "--mode", "gt"}, 0, {3}},
      {{"HIRED", "18991231", "--mode", "ge"}, 0, {4}},
      {{"HIRED", "1900-01-01", "--mode", "lt"}, 0, {4}},
      {{"HIRED", "0001-01-01", "--mode", "lt"}, 1, {}},
      {{"NAME", "ADAMS BOB", "--mode", "le"}, 0, {77}},
      {{"NAME", "ADAMS BOB", "--mode", "lt"}, 0, {265}},
      {{"NAME", "ZZZ"}, 1, {}},
      {{"NAME", "ZZZ", "--mode", "le"}, 0, {}},
      {{"AMOUNT", "0.5", "--mode", "gt"}, 0, {9}},
      {{"AMOUNT", "-999999.99"}, 0, {7}},
      {{"AMOUNT", "-1000000", "--mode", "lt"}, 1, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"seek", table_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--format", "csv"});
    const RunResult result = RunTool(args);
    EXPECT_EQ(result.status, c.status) << c.args[1] << " " << result.err;
    if (c.status == 1) {
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find("no record found"), std::string::npos);
    } else if (!c.records.empty()) {
      EXPECT_EQ(CsvRecords(result.out), c.records) << c.args[1];
    }
  }
}

// Every mode against a sorted list of keys, for exact keys, prefixes and
// values between keys: eq takes a text as a prefix, the other modes as the
// whole key padded with blanks; a descending tag finds the same.
TEST_F(ToolTest, SeekModesCompareAsTheManualSays) {
  const std::string table = Path("keys.dbf");
  const std::vector<std::string> keys = {"AB", "AB 2", "AB 2995", "AB 3",
                                         "ABC", "B", "B 1"};
  Ok({"create", table, "NAME:C:10"});
  // Appended out of order, so that record numbers do not follow the keys.
  std::map<std::string, uint32_t> record_of;
  uint32_t record = 0;
  for (size_t i : {3, 0, 6, 1, 5, 2, 4}) {
    Ok({"append", table, "NAME=" + keys[i]});
    record_of[keys[i]] = ++record;
  }
  Ok({"index", "create", table, "NAME", "NAME"});
  Ok({"index", "create", table, "DOWN", "NAME", "--descending"});
  const auto padded = [](std::string text) {
    text.resize(10, ' ');
    return text;
  };
  const std::vector<std::string> values = {
      "AB", "AB 2", "AB 2995", "B 1",                   // keys
      "A", "AB 29", "AB 299", "B ",                    // prefixes
      "0", "AA", "AB 1", "AB 25", "AB 4", "AZ", "C",  // between keys
      "AB 2995 and more"};                             // longer than a key
  for (const std::string& value : values) {
    const std::string whole = padded(value.substr(0, 10));
    for (const std::string mode : {"eq", "ge", "gt", "le", "lt"}) {
      std::vector<uint32_t> expected;
      for (const std::string& key : keys) {
        const std::string k = padded(key);
        const bool hit = mode == "eq"   ? k.compare(0, std::min<size_t>(value.size(), 10),
                                                    value, 0, 10) == 0
                         : mode == "ge" ? k >= whole
                         : mode == "gt" ? k > whole
                         : mode == "le" ? k <= whole
                                        : k < whole;
        if (hit) expected.push_back(record_of[key]);
      }
      // One record but for eq: the least key found going up, the greatest
      // going down.
      if (mode == "ge" || mode == "gt") expected.resize(std::min<size_t>(expected.size(), 1));
      if ((mode == "le" || mode == "lt") && !expected.empty()) {
        expected.assign(1, expected.back());
      }
      for (const std::string tag : {"NAME", "DOWN"}) {
        if (tag == "DOWN" && mode == "eq") std::reverse(expected.begin(), expected.end());
        const RunResult result =
            RunTool({"seek", table, tag, value, "--mode", mode, "--format", "csv"});
        EXPECT_EQ(result.status, expected.empty() ? 1 : 0)
            << tag << " " << mode << " '" << value << "'";
        EXPECT_EQ(CsvRecords(result.out), expected) << tag << " " << mode << " '" << value << "'";
      }
    }
  }
}

TEST_F(IndexCommandsTest, TagsAndInfo) {
  const RunResult tags = RunTool({"tags", table_, "--format", "json"});
  ASSERT_EQ(tags.status, 0) << tags.err;
  EXPECT_NE(tags.out.find("\"name\": \"NAME\""), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("\"type\": \"N\""), std::string::npos);
  EXPECT_NE(tags.out.find("\"expression\": \"HIRED\""), std::string::npos);
  const RunResult aligned = RunTool({"tags", table_});
  EXPECT_NE(aligned.out.find("AMOUNT  N         12  no      no          AMOUNT"),
            std::string::npos) << aligned.out;
  const RunResult info = RunTool({"info", table_});
  // The index file's name as found (on a system whose names have no case,
  // as the table's extension has it).
  EXPECT_NE(Upper(info.out).find("PEOPLE.MDX ("), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("3 tags)"), std::string::npos) << info.out;
}

TEST_F(IndexCommandsTest, WalkShowsRecordsWithTheirNumbersAndDeletedOnes) {
  // --from counts positions in the tag, not record numbers: positions 6 and 7 of NAME are records
  // 77 and 237.
  const RunResult csv =
      RunTool({"walk", table_, "NAME", "--format", "csv", "--from", "6", "--count", "2"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.rfind("_recno,NAME,AMOUNT,HIRED,ACTIVE,NOTES,_deleted", 0), 0u);
  EXPECT_EQ(CsvRecords(csv.out), (std::vector<uint32_t>{77, 237}));
  EXPECT_NE(csv.out.find(",true"), std::string::npos);  // 77 is deleted
}

TEST_F(IndexCommandsTest, UsageErrorsAndATableWithoutIndex) {
  // Status 2 stands for a command line that cannot be used, such as a date that is not in the
  // calendar or a position below 1; a tag that the table lacks gives status 1 instead.
  EXPECT_EQ(RunTool({"seek", table_, "HIRED", "1999-02-30"}).status, 2);
  EXPECT_EQ(RunTool({"seek", table_, "AMOUNT", "ten"}).status, 2);
  EXPECT_EQ(RunTool({"seek", table_, "NAME", "A", "--mode", "near"}).status, 2);
  EXPECT_EQ(RunTool({"walk", table_, "NAME", "--from", "0"}).status, 2);
  EXPECT_EQ(RunTool({"walk", table_}).status, 2);
  EXPECT_EQ(RunTool({"walk", table_, "NOSUCH"}).status, 1);
  for (const char* command : {"tags", "walk", "seek"}) {
    const RunResult help = RunTool({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: xdb "), std::string::npos);
  }
  ASSERT_EQ(RunTool({"create", Path("plain.dbf"), "NAME:C:10"}).status, 0);
  // Listing the tags of a table without an index succeeds and says so on standard output, while
  // walking one fails with a message on the error stream.
  const RunResult none = RunTool({"tags", Path("plain.dbf")});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("has no index file"), std::string::npos);
  const RunResult walk = RunTool({"walk", Path("plain.dbf"), "NAME"});
  EXPECT_EQ(walk.status, 1);
  EXPECT_NE(walk.err.find("no index file"), std::string::npos);
}

}  // namespace
}  // namespace xdb::tool
