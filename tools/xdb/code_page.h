// The code page of a table's texts, and their conversion between it and
// the terminal's UTF-8: from the header's language driver byte, a .cpg file
// beside the table, or --encoding.
#ifndef XDB_TOOLS_XDB_CODE_PAGE_H_
#define XDB_TOOLS_XDB_CODE_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace xdb::tool {

constexpr uint32_t kCodePageNone = 0;  // bytes as they are
constexpr uint32_t kCodePageUtf8 = 65001;
// ISO-8859-1: byte N is the character U+00NN, so that any bytes read as text
// are written back the same. The texts of a table that records no code page
// are read so (as other programs assume for such files).
constexpr uint32_t kCodePageLatin1 = 28591;

// The code page of a language driver byte; kCodePageNone when unknown.
uint32_t CodePageOfDriverByte(uint8_t byte);
// The language driver byte of a code page; 0 when it has none.
uint8_t DriverByteOfCodePage(uint32_t code_page);
// A code page by name: "1252", "cp1252", "windows-1252", "ibm850",
// "dos850", "ansi 1251", "utf-8", "ISO-8859-1", as .cpg files hold them
// (any case).
// kCodePageNone when the name is unknown.
uint32_t CodePageOfName(const std::string& name);
// How the tool names a code page: "1252", "UTF-8", "ISO-8859-1".
std::string CodePageName(uint32_t code_page);

// Where a table's code page came from; kNone: the table records none, and
// its texts are read as ISO-8859-1.
enum class CodePageSource { kNone, kHeader, kCpgFile, kOption };

class TextCoding {
 public:
  uint32_t code_page() const { return code_page_; }
  CodePageSource source() const { return source_; }
  void Set(uint32_t code_page, CodePageSource source) {
    code_page_ = code_page;
    source_ = source;
  }

  // True when ToTerminal changes these bytes: a single-byte code page
  // (ISO-8859-1 too) and a byte beyond ASCII (plain ASCII is the same in
  // every code page the tool knows).
  bool Converts(std::string_view stored) const;
  // Stored bytes as UTF-8. Bytes that do not convert are read as Latin-1;
  // with no code page they stay as they are.
  std::string ToTerminal(const std::string& stored) const;
  // UTF-8 text as stored bytes. False when a character has no form in the
  // code page; *problem then names it.
  bool ToStored(const std::string& text, std::string* stored,
                std::string* problem) const;
  // The longest start of stored bytes of at most width bytes that ends on
  // a character boundary (UTF-8 when the code page is UTF-8 or none and the
  // bytes are UTF-8; else every byte is a character).
  std::string CutToWidth(const std::string& stored, size_t width) const;

 private:
  uint32_t code_page_ = kCodePageNone;
  CodePageSource source_ = CodePageSource::kNone;
};

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_CODE_PAGE_H_
