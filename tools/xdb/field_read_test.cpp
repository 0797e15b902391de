// Field values as the writers take them: a value viewed in the record buffer
// is the value that Value gives, with the same messages, for every stored
// form, whether the view takes it straight from the stored bytes or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "date/date.h"
#include "runtime/sys.h"
#include "tests/support/file_fixture.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool_fixture.h"

namespace xdb::tool::testing {
namespace {

using xdb::testing::ReadFileBytes;
using xdb::testing::WriteFileBytes;

std::string Describe(bool ok, const CellView& value) {
  if (!ok) return "failed|";
  return std::to_string(static_cast<int>(value.kind)) + ":" +
         std::string(value.text) + ":" + (value.flag ? "1" : "0") +
         (value.memo ? "m" : "") + "|";
}

class FieldViewTest : public ToolTest {
 protected:
  void SetUp() override {
    table_ = Path("t.dbf");
    memo_ = Path("t.dbt");
    Ok({"create", table_, "NAME:C:12", "AMOUNT:N:10:2", "RATE:F:12:4",
        "HIRED:D", "ACTIVE:L", "NOTE:M", "BLOB:B"});
    Ok({"append", table_, "NAME=Ann", "AMOUNT=12.5", "RATE=0.25",
        "HIRED=2024-02-29", "ACTIVE=T", "NOTE=a \"quoted\", two\nlines",
        "BLOB=\xFC"});
    Ok({"append", table_, "NAME=M\xC3\xBCller", "AMOUNT=-0.01",
        "HIRED=19991231", "ACTIVE=F",
        "NOTE=Gr\xC3\xBC\xC3\x9F"
        "e"});
    Ok({"append", table_});
    Ok({"delete", table_, "2"});
  }

  // Every value of every record, through View or through Value, and the
  // messages told on the way.
  std::string Values(bool view, const std::string& encoding, bool strict,
                     std::string* err) {
    StringStream out;
    StringStream errors;
    Context context{out, errors};
    // As each command starts the engine.
    EXPECT_EQ(SysInit(2000, 0), kOk);
    DateSetFormat(kDateFormatStored);
    std::string text;
    {
      Table table(context);
      if (table.Open(table_, Table::Access::kRead) &&
          table.ChooseCodePage(encoding)) {
        table.SetStrict(strict);
        for (uint32_t n = 1; n <= table.RecordCount(); ++n) {
          bool deleted = false;
          if (!table.Read(n, &deleted)) {
            text += "unread\n";
            break;
          }
          for (size_t f = 0; f < table.fields().size(); ++f) {
            if (view) {
              CellView value;
              const bool ok = table.View(f, &value);
              text += Describe(ok, value);
            } else {
              Cell value;
              const bool ok = table.Value(f, &value);
              text += Describe(ok, CellView(value));
            }
          }
          text += "\n";
        }
        table.Close();
      }
    }
    SysTerm();
    *err = errors.Text();
    return text;
  }

  // View and Value agree on the files as they are now.
  void ExpectViewsAsValues(const std::string& encoding, bool strict,
                           const std::string& what) {
    std::string value_err;
    std::string view_err;
    const std::string values = Values(false, encoding, strict, &value_err);
    EXPECT_EQ(Values(true, encoding, strict, &view_err), values) << what;
    EXPECT_EQ(view_err, value_err) << what;
  }

  std::string table_;
  std::string memo_;
};

TEST_F(FieldViewTest, ViewsWhatValueGives) {
  for (const char* encoding : {"", "1252", "850", "UTF-8"}) {
    for (bool strict : {false, true}) {
      ExpectViewsAsValues(encoding, strict, encoding);
    }
  }
  std::string err;
  EXPECT_EQ(Values(true, "1252", false, &err),
            "1:Ann:0|2:12.50:0|2:0.2500:0|4:2024-02-29:0|3::1|"
            "1:a \"quoted\", two\nlines:0m|1:\xFC:0m|\n"
            "1:M\xC3\xBCller:0|2:-0.01:0|0::0|4:1999-12-31:0|3::0|"
            "1:Gr\xC3\xBC\xC3\x9F"
            "e:0m|1::0m|\n"
            "1::0|0::0|0::0|0::0|0::0|1::0m|1::0m|\n");
  EXPECT_EQ(err, "");
}

// Each byte of the records, and of the memo file, set in turn to bytes that
// make or break numbers, dates, logicals and texts.
TEST_F(FieldViewTest, ViewsWhatValueGivesOfDamagedValues) {
  const std::vector<uint8_t> table = ReadFileBytes(table_);
  const std::vector<uint8_t> memo = ReadFileBytes(memo_);
  const size_t records = xdb::testing::BytesU16(table, 8);
  const size_t end = records + 3 * xdb::testing::BytesU16(table, 10);
  for (size_t offset = records; offset < end && offset < table.size();
       ++offset) {
    for (uint8_t byte : std::vector<uint8_t>{0x00, 0x01, ' ', '\t', '*', '.',
                                             '-', '9', 'e', 'T', 0xFC}) {
      std::vector<uint8_t> bad = table;
      bad[offset] = byte;
      WriteFileBytes(table_, bad);
      ExpectViewsAsValues(offset % 2 == 0 ? "" : "1252", offset % 3 == 0,
                          "table offset " + std::to_string(offset) + " byte " +
                              std::to_string(byte));
    }
  }
  WriteFileBytes(table_, table);
  for (size_t offset = 0; offset < memo.size(); offset += 5) {
    for (uint8_t byte : {0x00, 0xFF, 0xFC}) {
      std::vector<uint8_t> bad = memo;
      bad[offset] = byte;
      WriteFileBytes(memo_, bad);
      ExpectViewsAsValues("1252", false,
                          "memo offset " + std::to_string(offset));
    }
  }
}

}  // namespace
}  // namespace xdb::tool::testing
