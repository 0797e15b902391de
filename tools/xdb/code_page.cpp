// Code pages of tables: the language driver bytes, code page names, and
// conversion through the platform's code page services.
#include "tools/xdb/code_page.h"

#include <cstdio>

#include "platform/platform.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

struct DriverByte {
  uint8_t byte;
  uint32_t code_page;
};

// The language driver bytes of single-byte code pages, the first of each
// code page being the one create writes.
constexpr DriverByte kDriverBytes[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x64, 852},  {0x65, 866},
    {0x66, 865},  {0xC8, 1250}, {0xC9, 1251}, {0x57, 1252}, {0x58, 1252},
    {0x59, 1252}, {0x08, 865},  {0x09, 437},  {0x0A, 850},  {0x0B, 437},
    {0x0D, 437},  {0x0E, 850},  {0x0F, 437},  {0x10, 850},  {0x11, 437},
    {0x12, 850},  {0x14, 850},  {0x15, 437},  {0x16, 850},  {0x17, 865},
    {0x18, 437},  {0x19, 437},  {0x1A, 850},  {0x1B, 437},  {0x1C, 863},
    {0x1D, 850},  {0x1F, 852},  {0x22, 852},  {0x23, 852},  {0x24, 860},
    {0x25, 850},  {0x26, 866},  {0x37, 850},  {0x40, 852},  {0x67, 861},
    {0x6A, 737},  {0x6B, 857},  {0x86, 737},  {0x87, 852},  {0x88, 857},
    {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

// The room a conversion may need: a byte of a single-byte code page becomes
// at most three of UTF-8.
constexpr size_t kGrowth = 3;

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string CodePointName(const std::string& character) {
  // The character's code point from its UTF-8 bytes.
  uint32_t code = 0;
  auto first = static_cast<unsigned char>(character[0]);
  size_t extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  code = extra == 0 ? first : first & (0x3F >> extra);
  for (size_t i = 1; i <= extra && i < character.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  }
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

// Bytes of the UTF-8 character at text[i] (1 for a byte that begins none).
size_t CharacterLength(const std::string& text, size_t i) {
  size_t length = 1;
  while (i + length < text.size() &&
         (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

// UTF-8 to ISO-8859-1: -1 when a character is beyond U+00FF.
int Utf8ToLatin1(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    const auto first = static_cast<unsigned char>(text[i]);
    if (first < 0x80) {
      *out += text[i++];
      continue;
    }
    if ((first != 0xC2 && first != 0xC3) || i + 1 >= text.size()) return -1;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    *out += static_cast<char>(((first & 0x03) << 6) | (next & 0x3F));
    i += 2;
  }
  return static_cast<int>(out->size());
}

// ISO-8859-1 is the tool's own; the other code pages are the platform's.
int Convert(uint32_t from, uint32_t to, const std::string& text,
            std::string* out) {
  if (from == kCodePageLatin1 && to == kCodePageUtf8) {
    *out = Latin1ToUtf8(text);
    return static_cast<int>(out->size());
  }
  if (from == kCodePageUtf8 && to == kCodePageLatin1) {
    return Utf8ToLatin1(text, out);
  }
  out->assign(text.size() * kGrowth + 4, '\0');
  int length = PlatformGet().CodePageConvert(from, to, text.data(), text.size(),
                                             &(*out)[0], out->size());
  out->resize(length > 0 ? static_cast<size_t>(length) : 0);
  return length;
}

// Plain ASCII is the same in every code page the tool knows.
bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

uint32_t CodePageOfDriverByte(uint8_t byte) {
  for (const DriverByte& entry : kDriverBytes) {
    if (entry.byte == byte) return entry.code_page;
  }
  return kCodePageNone;
}

uint8_t DriverByteOfCodePage(uint32_t code_page) {
  for (const DriverByte& entry : kDriverBytes) {
    if (entry.code_page == code_page) return entry.byte;
  }
  return 0;
}

uint32_t CodePageOfName(const std::string& name) {
  std::string word;
  for (char c : Upper(name)) {
    bool blank = c == ' ' || (c >= '\t' && c <= '\r');
    if (!blank && c != '-' && c != '_') word += c;
  }
  if (word == "UTF8") return kCodePageUtf8;
  if (word == "LATIN1" || word == "ISO88591" || word == "28591") {
    return kCodePageLatin1;
  }
  for (const char* prefix : {"WINDOWS", "ANSI", "CP", "IBM", "DOS", "OEM"}) {
    std::string start = prefix;
    if (word.compare(0, start.size(), start) == 0 &&
        AllDigits(word.substr(start.size()))) {
      word = word.substr(start.size());
      break;
    }
  }
  if (!AllDigits(word) || word.size() > 5) return kCodePageNone;
  uint32_t code_page = static_cast<uint32_t>(std::stoul(word));
  if (code_page == kCodePageUtf8) return code_page;
  // Only the single-byte code pages that have a driver byte.
  return DriverByteOfCodePage(code_page) != 0 ? code_page : kCodePageNone;
}

std::string CodePageName(uint32_t code_page) {
  if (code_page == kCodePageUtf8) return "UTF-8";
  if (code_page == kCodePageLatin1) return "ISO-8859-1";
  return std::to_string(code_page);
}

bool TextCoding::Converts(std::string_view stored) const {
  return code_page_ != kCodePageNone && code_page_ != kCodePageUtf8 &&
         !IsAscii(stored);
}

std::string TextCoding::ToTerminal(const std::string& stored) const {
  if (!Converts(stored)) return stored;
  std::string text;
  if (Convert(code_page_, kCodePageUtf8, stored, &text) < 0) {
    return ToUtf8(stored);
  }
  return text;
}

bool TextCoding::ToStored(const std::string& text, std::string* stored,
                          std::string* problem) const {
  if (code_page_ == kCodePageNone || IsAscii(text)) {
    *stored = text;
    return true;
  }
  if (!IsUtf8(text)) {
    *problem = "the text is not UTF-8";
    return false;
  }
  if (code_page_ == kCodePageUtf8) {
    *stored = text;
    return true;
  }
  if (Convert(kCodePageUtf8, code_page_, text, stored) >= 0) return true;
  // Name the first character that does not convert.
  *problem = "the text does not convert to code page " + CodePageName(code_page_);
  for (size_t i = 0; i < text.size();) {
    const size_t length = CharacterLength(text, i);
    const std::string character = text.substr(i, length);
    std::string converted;
    if (Convert(kCodePageUtf8, code_page_, character, &converted) < 0) {
      *problem = "the character " + character + " (" +
                 CodePointName(character) + ") has no place in code page " +
                 CodePageName(code_page_);
      break;
    }
    i += length;
  }
  return false;
}

std::string TextCoding::CutToWidth(const std::string& stored,
                                   size_t width) const {
  if (stored.size() <= width) return stored;
  bool utf8 = code_page_ == kCodePageUtf8 ||
              (code_page_ == kCodePageNone && IsUtf8(stored));
  size_t end = width;
  if (utf8) {
    // Back to the first byte of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(stored[end]) & 0xC0) == 0x80) {
      --end;
    }
  }
  return stored.substr(0, end);
}

}  // namespace xdb::tool
