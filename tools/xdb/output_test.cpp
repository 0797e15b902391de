// The writers' quoting and escaping, the CSV reader, and the text helpers
// that decide what a value looks like.
#include "tools/xdb/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"
#include "tools/xdb/import.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Checks the tool's text handling in memory and on small scratch files: CSV and JSON quoting,
// reading CSV back, the three row writers, and the helpers for numbers, paths and file sizes.
// Writers send rows to a StringStream, whose text is compared after End or, for buffering, before
// it. The CSV reader is asked for its line before each record and for its error once Next returns
// false, since both the end of the text and an unclosed quote stop it.
TEST(CsvFieldTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string text;
    std::string field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" spaced ", " spaced "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(JsonStringTest, EscapesAndKeepsUtf8Valid) {
  struct Case {
    std::string text;
    // Bytes that form no UTF-8 are taken one by one as Latin-1: 0xFC becomes 0xC3 0xBC, and the
    // cut pair 0xE2 0x82 becomes two characters of two bytes. The explicit lengths keep the case
    // with a zero byte whole.
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"M\xC3\xBCller", "\"M\xC3\xBCller\""},  // UTF-8 stays
      {"M\xFCller", "\"M\xC3\xBCller\""},      // a Latin-1 byte becomes UTF-8
      {"\xE2\x82", "\"\xC3\xA2\xC2\x82\""},    // a cut sequence is no UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

TEST(CsvReaderTest, ReadsRecordsAsWritten) {
  // Mixes both kinds of line end. The byte order mark must not become part of the first name, and
  // the last record counts without a newline.
  std::string text =
      "\xEF\xBB\xBFNAME,NOTE\r\n"
      "plain,\"a, b\"\r\n"
      "\"say \"\"hi\"\"\",\"two\nlines\"\n"
      ",\n"
      "last,no newline";
  CsvReader reader(text);
  std::vector<std::vector<std::string>> expected = {
      {"NAME", "NOTE"}, {"plain", "a, b"},      {"say \"hi\"", "two\nlines"},
      {"", ""},         {"last", "no newline"},
  };
  std::vector<uint32_t> lines = {1, 2, 3, 5, 6};
  std::vector<std::string> record;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reader.line(), lines[i]);
    ASSERT_TRUE(reader.Next(&record)) << i;
    EXPECT_EQ(record, expected[i]);
  }
  EXPECT_FALSE(reader.Next(&record));
  // An empty error tells a plain end from a broken record; Next returns false for both.
  EXPECT_EQ(reader.error(), "");
}

// A file is read a piece at a time: values, quotes and line ends that cross
// from one piece to the next read as they do from the whole text.
TEST(CsvReaderTest, FileReadsAsTheWholeText) {
  std::string text = "\xEF\xBB\xBFNAME,NOTE\r\n";
  for (int i = 0; text.size() < 2000000; ++i) {
    // Each pass adds two records. The lengths vary with i % 97 and i % 13, so piece borders fall
    // at ever other places: inside doubled quotes, between \r and \n, or in a value.
    text += "row" + std::to_string(i) + ",\"say \"\"" + std::string(i % 97, 'x') +
            "\"\", then\r\nmore\"\r\n" + std::string(i % 13, 'y') + ",\n";
  }
  // The quote stays open so that both readers also have to end with the same error.
  text += "last,\"open";
  xdb::testing::TempDir dir;
  const std::string path = dir.Path("rows.csv");
  // Binary mode keeps \r\n as written on Windows, and w+ lets the same stream be read after the
  // write.
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  // Needed between writing and reading on one stream; without it the reader would start at the
  // end.
  std::rewind(file);
  CsvReader whole(text);
  CsvReader pieces(file);
  std::vector<std::string> expected;
  std::vector<std::string> got;
  size_t records = 0;
  for (;;) {
    ASSERT_EQ(pieces.line(), whole.line()) << records;
    bool more = whole.Next(&expected);
    ASSERT_EQ(pieces.Next(&got), more) << records;
    EXPECT_EQ(got, expected) << records;
    if (!more) break;
    ++records;
  }
  // Guards against both readers stopping early in the same way, which the comparison alone would
  // accept.
  EXPECT_GT(records, 1000u);
  EXPECT_EQ(pieces.error(), whole.error());
  EXPECT_NE(whole.error(), "");
  std::fclose(file);
}

TEST(CsvReaderTest, UnendedQuoteIsAnError) {
  CsvReader reader("A\n\"open,\nstill open");
  std::vector<std::string> record;
  ASSERT_TRUE(reader.Next(&record));
  EXPECT_FALSE(reader.Next(&record));
  EXPECT_NE(reader.error().find("line 2"), std::string::npos);
}

TEST(RowWriterTest, JsonOfNoRowsIsAnEmptyArray) {
  StringStream out;
  auto writer = MakeRowWriter("json", out);
  writer->Begin({{"A"}});
  writer->End();
  EXPECT_EQ(out.Text(), "[]\n");
}

// Output is gathered in large blocks, but a person watching a terminal sees
// each row as soon as it is made; a row made value by value is the row made
// whole.
TEST(RowWriterTest, ATerminalGetsEachRowAtOnce) {
  class Watched : public StringStream {
   public:
    // The one difference between the two streams, so a difference in output before End comes from
    // this answer.
    bool Terminal() const override { return true; }
  };
  for (const char* format : {"csv", "json"}) {
    Watched watched;
    StringStream piped;
    auto to_terminal = MakeRowWriter(format, watched);
    auto to_pipe = MakeRowWriter(format, piped);
    for (RowWriter* writer : {to_terminal.get(), to_pipe.get()}) {
      writer->Begin({{"A"}, {"B"}});
      writer->Row(
          {Cell{CellKind::kText, "x,y"}, Cell{CellKind::kBool, "", true}});
      writer->BeginRow();
      writer->Value(CellView(CellKind::kNumber, "1"));
      writer->Value(CellView());
      writer->EndRow();
    }
    // Taken before End, when the piped writer must still hold everything back: two short rows are
    // far below kOutputBlockSize.
    const std::string rows = watched.Text();
    EXPECT_NE(rows, "") << format;
    EXPECT_EQ(piped.Text(), "") << format;
    to_terminal->End();
    to_pipe->End();
    // End may add to what the terminal got but not change it; afterwards both streams hold the
    // same text.
    EXPECT_EQ(watched.Text().substr(0, rows.size()), rows) << format;
    EXPECT_EQ(piped.Text(), watched.Text()) << format;
  }
  StringStream out;
  auto writer = MakeRowWriter("csv", out);
  writer->Begin({{"A"}, {"B"}});
  writer->BeginRow();
  writer->Value(CellView(CellKind::kText, "say \"hi\""));
  writer->Value(CellView());
  writer->EndRow();
  writer->End();
  // The value written piece by piece is quoted like a whole row's, and the default cell leaves an
  // empty field after the comma.
  EXPECT_EQ(out.Text(), "A,B\r\n\"say \"\"hi\"\"\",\r\n");
}

TEST(RowWriterTest, AlignedTableCutsMemosToTheirFirstLine) {
  StringStream out;
  auto writer = MakeRowWriter("table", out);
  writer->Begin({{"N", true}, {"NOTE"}});
  Cell number{CellKind::kNumber, "7"};
  Cell memo{CellKind::kText, "first line\nsecond line"};
  // The flag turns on the cut to one line and 40 characters; the kind stays kText.
  memo.memo = true;
  Cell long_memo{CellKind::kText, std::string(50, 'x')};
  long_memo.memo = true;
  writer->Row({number, memo});
  writer->Row({Cell{CellKind::kNumber, "12"}, long_memo});
  writer->End();
  // "12" makes the number column two wide, and the numbers line up on the right. The long memo
  // keeps 37 of its 50 characters, which with the dots gives the 40 dashes above.
  std::string expected =
      " N  NOTE\n"
      "--  ----------------------------------------\n"
      " 7  first line...\n"
      "12  " +
      std::string(37, 'x') + "...\n";
  EXPECT_EQ(out.Text(), expected);
}

TEST(TextTest, RecordNumbersAndIntegers) {
  uint32_t record = 0;
  EXPECT_TRUE(ParseRecordNumber("1", &record));
  EXPECT_EQ(record, 1u);
  EXPECT_TRUE(ParseRecordNumber("4294967295", &record));
  // Record numbers start at 1 and end at 4294967295, the largest 32-bit value; one more must be
  // refused, not wrapped to 0. Blanks, signs and trailing letters are refused as well.
  for (const char* bad : {"0", "-1", "4294967296", "1x", "", " 1", "+"}) {
    EXPECT_FALSE(ParseRecordNumber(bad, &record)) << bad;
  }
  int64_t value = 0;
  EXPECT_TRUE(ParseInteger("-246", &value));
  EXPECT_EQ(value, -246);
}

TEST(TextTest, TableAndSiblingNames) {
  EXPECT_EQ(TablePath("people"), "people.dbf");
  EXPECT_EQ(TablePath("people.dbf"), "people.dbf");
  // The dot in the directory's name is no extension; the search has to stay within the last part
  // of the path.
  EXPECT_EQ(TablePath("dir.v2/people"), "dir.v2/people.dbf");
  EXPECT_EQ(SiblingPath("people.dbf", ".dbt"), "people.dbt");
  // The new extension follows the case of the old one, which matters where file names are
  // case-sensitive.
  EXPECT_EQ(SiblingPath("PEOPLE.DBF", ".dbt"), "PEOPLE.DBT");
  EXPECT_EQ(SiblingPath("dir.v2/people", ".mdx"), "dir.v2/people.mdx");
}

// Sizes come from the file system: a file that the engine holds
// exclusively (no other open of it succeeds on Windows) is there with its
// size; a directory is no file.
TEST(TextTest, FileSizeOfHeldMissingAndOtherFiles) {
  xdb::testing::TempDir dir;
  const std::string held = dir.Path("gr\xC3\xB6\xC3\x9F.mdx");
  xdb::testing::WriteFileBytes(held, std::vector<uint8_t>(1536, 0));
  xdb::testing::WriteFileBytes(dir.Path("empty.dbt"), {});
  std::filesystem::create_directory(std::filesystem::u8path(dir.Path("folder.dbf")));
  Platform& platform = PlatformGet();
  FileHandle file = kInvalidFile;
  // Opened with shared false and kept open, so a size found by opening the file again could fail
  // on Windows.
  ASSERT_TRUE(platform.FileOpen(dir.Name("gr\xC3\xB6\xC3\x9F.mdx").c_str(), false, false,
                                &file));
  EXPECT_EQ(FileSize(held), 1536);
  platform.FileClose(file);
  EXPECT_EQ(FileSize(held), 1536);
  // An empty file is 0 and a missing one -1, so callers can tell the two apart.
  EXPECT_EQ(FileSize(dir.Path("empty.dbt")), 0);
  EXPECT_EQ(FileSize(dir.Path("missing.dbf")), -1);
  EXPECT_EQ(FileSize(dir.Path("folder.dbf")), -1);
}

}  // namespace
}  // namespace xdb::tool
