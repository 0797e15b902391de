// xdb info: what a table's header says, its fields and the files beside it.
#include <array>
#include <cstdio>

#include "table/table_format.h"
#include "tools/xdb/index_access.h"
#include "tools/xdb/output.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Gathers what a table's header, field list and neighbouring files say, and prints it as aligned
// text or as one JSON object. RunInfo opens the table and settles its code page first, because
// TableFacts reads the chosen coding; it then collects the index details and file sizes and hands
// the same data to one of the two writers. Field types from A to Z show as their letter, so 67
// gives "C", and other values as decimal numbers, so 64 gives "64".
std::string TypeName(int32_t type) {
  if (type >= 'A' && type <= 'Z')
    return std::string(1, static_cast<char>(type));
  return std::to_string(type);
}

// Header values made ready for both writers. The three numbers have no default, so TableFacts has
// to set them all before it returns.
struct Facts {
  std::string version;
  std::string code_page;  // empty: none recorded
  std::string code_page_source;
  std::string read_as;  // the code page the texts are read in
  std::string last_change;
  uint32_t records;
  int32_t header_length;
  int32_t record_length;
};

Facts TableFacts(const Table& table) {
  // Kept in a named local because header points into it until the function returns.
  const std::array<uint8_t, kHeaderSize> header_bytes = table.Header();
  const uint8_t* header = header_bytes.data();
  Facts facts;
  // Shared by three formats, each copied into a string before the next overwrites it. The longest
  // is the date: a four-digit year with month and day bytes of 255 takes 12 characters and the
  // terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", header[kHeaderVersion]);
  facts.version = text;
  const uint8_t driver = header[kHeaderLanguageDriver];
  std::snprintf(text, sizeof text, "0x%02X", driver);
  switch (table.coding().source()) {
    case CodePageSource::kHeader:
      facts.code_page_source = std::string("language driver byte ") + text;
      break;
    case CodePageSource::kCpgFile:
      facts.code_page_source = SiblingPath(table.path(), ".cpg");
      break;
    case CodePageSource::kOption:
      facts.code_page_source = "--encoding";
      break;
    // The driver byte is still shown here, to tell which value gave no code page.
    case CodePageSource::kNone:
      facts.code_page_source = std::string("language driver byte ") + text;
      break;
  }
  facts.read_as = CodePageName(table.coding().code_page());
  // Without a source code_page stays empty while read_as still names the page in use, so text says
  // "none recorded, read as" that page and JSON has null for code_page.
  if (table.coding().source() != CodePageSource::kNone) {
    facts.code_page = facts.read_as;
  }
  // The year byte is an offset from kYearBase. Month and day are printed unchecked, so zero bytes
  // come out as "-00-00".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d",
                kYearBase + header[kHeaderYear], header[kHeaderMonth],
                header[kHeaderDay]);
  facts.last_change = text;
  facts.records = HeaderRecordCount(header);
  facts.header_length = HeaderLength(header);
  facts.record_length = HeaderRecordLength(header);
  return facts;
}

// The index file beside the table, when there is one: its path and tag
// count.
struct IndexFacts {
  // While this is false, path and tags hold only their defaults and the writers do not print them.
  bool present = false;
  std::string path;
  size_t tags = 0;
};

IndexFacts IndexFactsOf(Context& context, const Table& table) {
  IndexFacts facts;
  Index index(context);
  // An index that does not open is not an error for this command: the table's own facts are still
  // shown.
  if (index.Open(table.path(), true) != Index::Opened::kOpen) return facts;
  std::vector<TagInfo> tags;
  // Tags that cannot be read are reported; the others are counted.
  index.Tags(&tags);
  // Set whatever the tag read gave, so an open index can be present with a count of 0.
  facts.present = true;
  facts.path = index.path();
  facts.tags = tags.size();
  return facts;
}

void WriteText(Context& context, const Table& table, const Facts& facts,
               const std::vector<std::pair<std::string, int64_t>>& files,
               const IndexFacts& index) {
  auto line = [&](const std::string& label, const std::string& value) {
    // Pads so that values start in column 16: "table" gets 10 spaces, "record length" gets 2. A
    // label may have at most 15 characters, because the subtraction is unsigned and would wrap to
    // a huge count.
    context.out.Write(label + std::string(15 - label.size(), ' ') + value +
                      "\n");
  };
  line("table", table.path());
  line("version", facts.version);
  line("last change", facts.last_change);
  line("code page", (facts.code_page.empty()
                         ? "none recorded, read as " + facts.read_as
                         : facts.code_page) +
                        " (" + facts.code_page_source + ")");
  line("records", std::to_string(facts.records));
  line("header length", std::to_string(facts.header_length));
  line("record length", std::to_string(facts.record_length));
  line("fields", std::to_string(table.fields().size()));
  for (const auto& [path, size] : files) {
    if (path == table.memo_path()) {
      line("memo file", path + " (" + std::to_string(size) + " bytes)");
    } else if (!index.present) {
      // The index file exists but did not open, so it is listed with its size and no tag count. An
      // open one gets its line after the loop.
      line("index file", path + " (" + std::to_string(size) + " bytes)");
    }
  }
  if (index.present) {
    // A 2048-byte index with 3 tags ends in "(2048 bytes, 3 tags)"; when its size is not in files,
    // only the tag count stands in the brackets.
    std::string text = index.path + " (";
    for (const auto& [path, size] : files) {
      if (path == index.path) text += std::to_string(size) + " bytes, ";
    }
    line("index file", text + std::to_string(index.tags) +
                           (index.tags == 1 ? " tag)" : " tags)"));
  }
  context.out.Write("\n");
  auto writer = MakeRowWriter("table", context.out);
  // The cells of each row below must follow this column order.
  writer->Begin({{"NAME"}, {"TYPE"}, {"WIDTH", true}, {"DECIMALS", true}});
  for (const Field& field : table.fields()) {
    Cell name{CellKind::kText, field.info.name};
    Cell type{CellKind::kText, TypeName(field.info.type)};
    Cell width{CellKind::kNumber, std::to_string(field.info.width)};
    Cell decimals{CellKind::kNumber, std::to_string(field.info.decimals)};
    writer->Row({name, type, width, decimals});
  }
  writer->End();
}

void WriteJson(Context& context, const Table& table, const Facts& facts,
               const std::vector<std::pair<std::string, int64_t>>& files,
               const IndexFacts& index_facts) {
  std::string text = "{\n";
  text += "  \"table\": " + JsonString(table.path()) + ",\n";
  text += "  \"version\": " + JsonString(facts.version) + ",\n";
  text += "  \"last_change\": " + JsonString(facts.last_change) + ",\n";
  text += "  \"code_page\": " +
          (facts.code_page.empty() ? "null" : JsonString(facts.code_page)) +
          ",\n";
  text += "  \"read_as\": " + JsonString(facts.read_as) + ",\n";
  text += "  \"records\": " + std::to_string(facts.records) + ",\n";
  text += "  \"header_length\": " + std::to_string(facts.header_length) + ",\n";
  text += "  \"record_length\": " + std::to_string(facts.record_length) + ",\n";
  text += "  \"fields\": [";
  for (size_t f = 0; f < table.fields().size(); ++f) {
    const FieldInfo& info = table.fields()[f].info;
    // The separator goes before each entry, so no comma follows the last one; a table without
    // fields closes as "[]".
    text += f == 0 ? "\n" : ",\n";
    text += "    {\"name\": " + JsonString(info.name) +
            ", \"type\": " + JsonString(TypeName(info.type)) +
            ", \"width\": " + std::to_string(info.width) +
            ", \"decimals\": " + std::to_string(info.decimals) + "}";
  }
  text += table.fields().empty() ? "],\n" : "\n  ],\n";
  std::string memo = "null";
  std::string index = "null";
  for (const auto& [path, size] : files) {
    // Whatever is not the memo path is taken for the index, so files may hold only those two kinds
    // of path.
    std::string entry = "{\"path\": " + JsonString(path) +
                        ", \"size\": " + std::to_string(size) + "}";
    (path == table.memo_path() ? memo : index) = entry;
  }
  // The index opened but has no entry in files, so it is given by path alone, without a size.
  if (index_facts.present && index == "null") {
    index = "{\"path\": " + JsonString(index_facts.path) + "}";
  }
  text += "  \"memo_file\": " + memo + ",\n";
  text += "  \"index_file\": " + index + ",\n";
  text += "  \"index_tags\": " +
          (index_facts.present ? std::to_string(index_facts.tags) : "null") +
          "\n}\n";
  context.out.Write(text);
}

int RunInfo(Context& context, const Args& args) {
  std::string format = args.Get("format", "text");
  // Checked before the table is opened, so a wrong format touches no file.
  if (format != "text" && format != "json") {
    return UsageError(context, "--format is text or json");
  }
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kRead)) return kExitFailure;
  if (!table.ChooseCodePage(args.Get("encoding", ""))) return kExitUsage;
  Facts facts = TableFacts(table);
  std::vector<std::pair<std::string, int64_t>> files;
  // Needed before the loop, since an open index supplies its own path and the ".mdx" sibling is
  // only the fallback.
  const IndexFacts index = IndexFactsOf(context, table);
  for (std::string path :
       {table.memo_path(), index.present ? index.path
                                         : SiblingPath(table.path(), ".mdx")}) {
    int64_t size = FileSize(path);
    // A negative size leaves the file out of the list, and the writers then treat it as absent.
    if (size >= 0) files.emplace_back(path, size);
  }
  bool has_memo = false;
  for (const Field& field : table.fields()) has_memo = has_memo || field.IsMemo();
  // A missing memo file is only a warning, and it goes to the error stream so that JSON output
  // stays parseable.
  if (has_memo && FileSize(table.memo_path()) < 0) {
    context.err.Write("xdb: warning: " + table.memo_path() +
                      ": the table has memo fields but there is no memo "
                      "file\n");
  }
  if (format == "json") {
    WriteJson(context, table, facts, files, index);
  } else {
    WriteText(context, table, facts, files, index);
  }
  // A failed close makes the exit code a failure even though the output has been written.
  return table.Close() ? kExitOk : kExitFailure;
}

}  // namespace

const Command& InfoCommand() {
  // Static and defined before command, which keeps a pointer to its characters.
  static const std::string help =
      std::string(
          "Usage: xdb info [--format text|json] TABLE\n"
          "Show the table's version byte, date of last change, record count,\n"
          "header and record length, its fields (name, type, width, decimals)\n"
          "and the memo (.dbt) and index (.mdx) files beside it, with the\n"
          "index file's tag count.\n\n"
          "Options:\n"
          "  --format text|json   how to write it (default text)\n"
          "\nThe table and its memo file are opened for reading only, shared\n"
          "with other programs, so that read-only files can be read.\n") +
      "\n" + kEncodingHelp;
  static const Command command = {
      "info",
      "show a table's header, fields and files",
      help.c_str(),
      {{"format", true}, {"encoding", true}},
      1,
      1,
      RunInfo,
  };
  return command;
}

}  // namespace xdb::tool
