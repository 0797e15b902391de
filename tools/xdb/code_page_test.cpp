// Texts in the table's code page: converted from and to UTF-8 by the
// header's language driver byte, a .cpg file or --encoding; characters the
// code page cannot hold refused; texts cut at a character boundary.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/table_fixture.h"
#include "tools/xdb/code_page.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

constexpr size_t kDriverByte = 29;

class CodePageTest : public ToolTest {
 protected:
  // A table of one record written by another program, with this language
  // driver byte.
  std::string Foreign(uint8_t driver, const std::string& name = "t.dbf") {
    std::string table = Path(name);
    std::vector<xdb::testing::DbfField> fields = {{"NAME", 'C', 10}};
    xdb::testing::WriteDbf(table, fields,
                           {xdb::testing::DbfRecord(fields, {"old"})});
    std::vector<uint8_t> bytes = ReadFileBytes(table);
    bytes[kDriverByte] = driver;
    WriteFileBytes(table, bytes);
    return table;
  }
  // The stored bytes of the first field of record 1.
  std::string StoredName(const std::string& table, size_t width = 10) {
    std::vector<uint8_t> bytes = ReadFileBytes(table);
    size_t start = xdb::testing::BytesU16(bytes, 8) + 1;
    return std::string(bytes.begin() + start, bytes.begin() + start + width);
  }
};

TEST_F(CodePageTest, TextsAreWrittenAndReadInTheHeadersCodePage) {
  struct Case {
    uint8_t driver;
    std::string stored;  // "Ünïcödé" in that code page
  } cases[] = {
      {0x57, "\xDCn\xEF" "c\xF6" "d\xE9   "},  // 1252, as GDAL writes it
      {0x03, "\xDCn\xEF" "c\xF6" "d\xE9   "},  // 1252
      {0x02, "\x9An\x8B" "c\x94" "d\x82   "},  // 850
      {0x01, "\x9An\x8B" "c\x94" "d\x82   "},  // 437
  };
  for (const Case& c : cases) {
    std::string table = Foreign(c.driver);
    Ok({"update", table, "1", "NAME=Ünïcödé"});
    EXPECT_EQ(StoredName(table), c.stored) << int{c.driver};
    EXPECT_EQ(Ok({"list", "--format", "json", "--deleted", "hide", table}),
              "[\n  {\"NAME\": \"Ünïcödé\"}\n]\n");
  }
  // Cyrillic and Central European code pages hold their own letters.
  std::string table = Foreign(0xC9);
  Ok({"update", table, "1", "NAME=Жук"});
  EXPECT_EQ(StoredName(table, 3), "\xC6\xF3\xEA");
  table = Foreign(0x64);  // 852
  Ok({"update", table, "1", "NAME=Łódź"});
  EXPECT_EQ(Ok({"list", "--format", "csv", "--deleted", "hide", table}),
            "NAME\r\nŁódź\r\n");
}

TEST_F(CodePageTest, ACharacterTheCodePageCannotHoldIsRefused) {
  std::string table = Foreign(0x01);  // 437
  const std::vector<uint8_t> before = ReadFileBytes(table);
  RunResult result = RunTool({"append", table, "NAME=5 €"});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err, "xdb: " + table +
                            ": NAME: the character € (U+20AC) has no place "
                            "in code page 437\n");
  EXPECT_EQ(ReadFileBytes(table), before);
}

TEST_F(CodePageTest, TextsAreCutAtACharacterBoundary) {
  // UTF-8 (from a .cpg file): never half a character.
  std::string table = Foreign(0x00);
  WriteFileBytes(Path("t.cpg"), {'U', 'T', 'F', '-', '8'});
  RunResult result = RunTool({"update", table, "1", "NAME=ééééé!"});
  EXPECT_EQ(result.status, kExitOk);
  EXPECT_EQ(result.err,
            "xdb: warning: " + table + ": NAME: Data field truncated. (205)\n");
  EXPECT_EQ(StoredName(table), "ééééé");
  EXPECT_EQ(RunTool({"update", table, "1", "NAME=aéééééé"}).status, kExitOk);
  EXPECT_EQ(StoredName(table), "aéééé ");
  // A single-byte code page holds ten of them.
  table = Foreign(0x03, "w.dbf");
  Ok({"update", table, "1", "NAME=aéééééé"});
  EXPECT_EQ(StoredName(table), "a\xE9\xE9\xE9\xE9\xE9\xE9   ");
}

TEST_F(CodePageTest, CpgFilesAndTheEncodingOption) {
  std::string table = Foreign(0x00);
  WriteFileBytes(Path("t.cpg"), {'C', 'P', '1', '2', '5', '1', '\r', '\n'});
  Ok({"update", table, "1", "NAME=Жук"});
  EXPECT_EQ(StoredName(table, 3), "\xC6\xF3\xEA");
  EXPECT_NE(Ok({"info", table}).find("code page      1251 (" + Path("t.cpg") +
                                     ")\n"),
            std::string::npos);
  // The option wins over the file.
  EXPECT_EQ(Ok({"list", "--encoding", "1252", "--format", "csv", "--deleted",
                "hide", table}),
            "NAME\r\nÆóê\r\n");
  EXPECT_NE(Ok({"info", "--format", "json", "--encoding", "cp850", table})
                .find("\"code_page\": \"850\",\n"),
            std::string::npos);
  RunResult unknown = RunTool({"list", "--encoding", "klingon", table});
  EXPECT_EQ(unknown.status, kExitUsage);
  EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n')),
            "xdb: list: unknown encoding 'klingon' (a code page such as 1252, "
            "850 or UTF-8)");
}

// A table that records no code page (no language driver byte, no .cpg
// file): every command reads its texts as ISO-8859-1 and writes them back
// so, and --encoding names another.
TEST_F(CodePageTest, TextsOfATableWithoutCodePageAreIso88591) {
  const std::vector<xdb::testing::DbfField> fields = {{"TEXT", 'C', 40}};
  std::vector<std::string> records = {
      xdb::testing::DbfRecord(fields, {"Zo\xEB, \"q\""})};
  for (int from = 0x80; from < 0x100; from += 32) {
    std::string bytes;
    for (int b = from; b < from + 32; ++b) bytes += static_cast<char>(b);
    records.push_back(xdb::testing::DbfRecord(fields, {bytes}));
  }
  const std::string table = Path("none.dbf");
  xdb::testing::WriteDbf(table, fields, records);
  EXPECT_NE(Ok({"info", table})
                .find("code page      none recorded, read as ISO-8859-1 "
                      "(language driver byte 0x00)\n"),
            std::string::npos);
  EXPECT_NE(Ok({"info", "--format", "json", table})
                .find("\"code_page\": null,\n  \"read_as\": \"ISO-8859-1\",\n"),
            std::string::npos);
  // The same text in every format.
  const std::string zoe = "Zo\xC3\xAB, \"q\"";
  EXPECT_EQ(Ok({"list", "--format", "csv", "--count", "1", table}),
            "TEXT,_deleted\r\n\"Zo\xC3\xAB, \"\"q\"\"\",false\r\n");
  EXPECT_NE(Ok({"list", "--count", "1", table}).find(zoe), std::string::npos);
  EXPECT_NE(Ok({"list", "--format", "json", "--count", "1", table})
                .find("\"Zo\xC3\xAB, \\\"q\\\"\""),
            std::string::npos);
  EXPECT_NE(Ok({"eval", table, "1", "TEXT"}).find("Zo\xC3\xAB"), std::string::npos);
  // --encoding names another: byte 0xE0 is a Cyrillic a (U+0430) in 1251.
  EXPECT_NE(Ok({"list", "--encoding", "1251", "--format", "csv", "--from", "5",
                "--count", "1", table})
                .find("\xD0\xB0"),
            std::string::npos);
  // CSV out and back in: the same bytes.
  const std::string csv = Ok({"list", "--format", "csv", table});
  WriteFileBytes(Path("rows.csv"), std::vector<uint8_t>(csv.begin(), csv.end()));
  const std::string copy = Path("copy.dbf");
  xdb::testing::WriteDbf(copy, fields, {});
  Ok({"import", copy, Path("rows.csv")});
  const std::vector<uint8_t> original = ReadFileBytes(table);
  const std::vector<uint8_t> copied = ReadFileBytes(copy);
  const size_t start = xdb::testing::BytesU16(original, 8);
  ASSERT_EQ(copied.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin() + static_cast<long>(start),
                         original.end(), copied.begin() + static_cast<long>(start)));
  // Written as ISO-8859-1: a character beyond it is refused.
  Ok({"update", table, "1", "TEXT=\xC3\xBF"});
  EXPECT_EQ(ReadFileBytes(table)[start + 1], 0xFF);
  const RunResult euro = RunTool({"update", table, "1", "TEXT=5 \xE2\x82\xAC"});
  EXPECT_EQ(euro.status, kExitFailure);
  EXPECT_NE(euro.err.find("(U+20AC) has no place in code page ISO-8859-1"),
            std::string::npos)
      << euro.err;
}

TEST_F(CodePageTest, CreateWritesTheCodePage) {
  std::string table = Path("new.dbf");
  Ok({"create", "--encoding", "850", table, "NAME:C:10", "NOTE:M"});
  EXPECT_EQ(ReadFileBytes(table)[kDriverByte], 0x02);
  Ok({"append", table, "NAME=Æble", "NOTE=smørrebrød"});
  EXPECT_EQ(StoredName(table, 4), "\x92" "ble");
  EXPECT_EQ(Ok({"list", "--format", "csv", table}),
            "NAME,NOTE,_deleted\r\nÆble,smørrebrød,false\r\n");
  // The memo's bytes are as stored.
  EXPECT_EQ(Ok({"memo", table, "1", "NOTE"}), "sm\x9Brrebr\x9B" "d");
  // UTF-8 has no language driver byte: a .cpg file says it.
  Ok({"create", "--force", "--encoding", "utf-8", table, "NAME:C:4"});
  EXPECT_EQ(ReadFileBytes(table)[kDriverByte], 0x00);
  EXPECT_EQ(ReadFileBytes(Path("new.cpg")),
            std::vector<uint8_t>({'U', 'T', 'F', '-', '8', '\n'}));
  EXPECT_EQ(RunTool({"append", table, "NAME=ééé"}).status, kExitOk);
  EXPECT_EQ(StoredName(table, 4), "éé");
  Ok({"create", "--force", table, "NAME:C:4"});
  EXPECT_FALSE(xdb::testing::FileExists(Path("new.cpg")));
}

TEST_F(CodePageTest, ImportReadsUtf8) {
  std::string table = Foreign(0x02);
  std::string csv = Path("rows.csv");
  std::string text = "NAME\nÆble\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  Ok({"import", table, csv});
  EXPECT_EQ(Ok({"list", "--format", "csv", "--from", "2", "--deleted", "hide",
                table}),
            "NAME\r\nÆble\r\n");
}

TEST(CodePageNames, AsFilesAndOptionsGiveThem) {
  struct Case {
    const char* name;
    uint32_t code_page;
  } cases[] = {
      {"1252", 1252},         {"CP1252", 1252}, {"windows-1251", 1251},
      {"ANSI 1250", 1250},    {"ibm850", 850},  {"UTF-8", kCodePageUtf8},
      {" utf8\r\n", kCodePageUtf8}, {"866", 866}, {"cp437", 437},
      {"ISO-8859-1", kCodePageLatin1}, {"latin1", kCodePageLatin1},
      {"1234", kCodePageNone}, {"", kCodePageNone}, {"CP", kCodePageNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodePageOfName(c.name), c.code_page) << c.name;
  }
}

}  // namespace
}  // namespace xdb::tool::testing
