// Text helpers of the tool: name conversion, number parsing, UTF-8 checks and
// widths, whole-file reading and the names of a table's files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/platform.h"
#include "tools/xdb/code_page.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// Converts, parses and measures text, and reaches files by UTF-8 names. The engine gets its names
// as UTF-16 from EngineName; on Windows the file calls use the same conversion, elsewhere they
// pass the bytes unchanged. IsUtf8 and ToUtf8 share one strict sequence check, whereas
// DisplayWidth and CutToWidth only look for the first byte of each character and so expect valid
// UTF-8. TablePath and SiblingPath agree through ExtensionDot on what an extension is. The
// functions keep no state between calls.
std::string Utf16ToUtf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high and a low half give one code: D83D DE00 is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      // Looking at text[i + 1] stays within the text, as text[i] is not the terminator.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;  // a lone surrogate
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::u16string EngineName(const std::string& name) {
  Platform& platform = PlatformGet();
  // The command line comes in UTF-8 on every system (on Windows the program
  // converts it from UTF-16).
  const uint32_t code_page = kCodePageUtf8;
  // The first call only measures, terminator included: "a.dbf" takes 6 units and ends as 5.
  // Table::Open takes an empty result as no file name.
  int units = platform.AnsiToWide(code_page, name.c_str(), nullptr, 0);
  if (units <= 0) return std::u16string();
  std::u16string wide(static_cast<size_t>(units), u'\0');
  int written =
      platform.AnsiToWide(code_page, name.c_str(), wide.data(), units);
  if (written <= 0) return std::u16string();
  wide.resize(static_cast<size_t>(written - 1));  // without the terminator
  return wide;
}

bool ParseInteger(std::string_view text, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Empty text or a lone sign is no number.
  if (i == text.size()) return false;
  // Checked before each step, so that no number wraps around into a small
  // one: everything up to 2^62 reads, anything longer is refused.
  constexpr uint64_t kLargest = uint64_t{1} << 62;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    auto digit = static_cast<uint64_t>(text[i] - '0');
    // With 461168601842738790 read so far, a 4 gives exactly 2^62 and passes, while a 5 lowers the
    // quotient by one and is refused. The limit also leaves room for the negation.
    if (magnitude > (kLargest - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  *value = negative ? -static_cast<int64_t>(magnitude)
                    : static_cast<int64_t>(magnitude);
  return true;
}

bool ParseRecordNumber(std::string_view text, uint32_t* record) {
  int64_t value = 0;
  if (!ParseInteger(text, &value)) return false;
  // Compared while still 64 bits wide, so 4294967296 is refused and not cut to 0.
  if (value < 1 || value > std::numeric_limits<uint32_t>::max()) return false;
  *record = static_cast<uint32_t>(value);
  return true;
}

std::string NotARecordNumber(std::string_view text) {
  return "'" + std::string(text) + "' is not a record number";
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) {
    ++begin;
  }
  size_t end = text.size();
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  auto byte = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t code = 0;
  if (byte < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
    code = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
    code = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
    code = byte & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
      (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    // E0 80 80 (overlong), ED A0 80 (U+D800) and F4 90 80 80 (0x110000) end here.
    return 0;
  }
  return length;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ToUtf8(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  return Latin1ToUtf8(text);
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (char c : text) {
    // Continuation bytes are skipped, so this counts code points: é is two bytes and one column,
    // and a wide or combining character counts one too.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string CutToWidth(std::string_view text, size_t width) {
  size_t columns = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops only at the start of the next character, so the last one keeps all its bytes: "aéb"
      // cut to 2 gives "aé", 3 bytes.
      if (columns == width) break;
      ++columns;
    }
  }
  return std::string(text.substr(0, i));
}

#ifdef _WIN32
namespace {

std::wstring WideName(const std::string& path) {
  const std::u16string name = EngineName(path);
  // wchar_t has 16 bits on Windows, so the units carry over one to one.
  return std::wstring(name.begin(), name.end());
}

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return _wfopen(WideName(path).c_str(), wide_mode.c_str());
}

bool RemoveFile(const std::string& path) {
  return _wremove(WideName(path).c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return _wrename(WideName(from).c_str(), WideName(to).c_str()) == 0;
}

std::filesystem::path SystemPath(const std::string& path) {
  return std::filesystem::path(WideName(path));
}
#else
std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool RemoveFile(const std::string& path) {
  return std::remove(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::filesystem::path SystemPath(const std::string& path) {
  return std::filesystem::path(path);
}
#endif

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return false;
  bytes->clear();
  char buffer[8192];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes->append(buffer, got);
  }
  // fread returns 0 at the end and on an error alike; ferror tells them apart and needs the file
  // still open. After an error bytes holds what was read before it.
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Asks the file system, never opening the file: while the engine holds a
// file exclusively (on Windows, where no other open of it succeeds then), it
// is still there with its length.
int64_t FileSize(const std::string& path) {
  std::error_code error;
  const std::filesystem::path name = SystemPath(path);
  if (!std::filesystem::is_regular_file(name, error)) return -1;
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  if (error) return -1;
  return static_cast<int64_t>(size);
}

namespace {

// The position of the extension's dot in the last part of a path, or npos.
size_t ExtensionDot(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t separator = path.find_last_of("/\\:");
  if (dot == std::string::npos) return dot;
  // A dot in a directory name is no extension: in "data.d/table" the dot at 4 lies before the
  // separator at 6.
  if (separator != std::string::npos && dot < separator) {
    return std::string::npos;
  }
  if (dot == path.size() - 1) return std::string::npos;
  return dot;
}

}  // namespace

std::string TablePath(const std::string& name) {
  // An empty name stays empty, so that Table::Open refuses it instead of looking for ".dbf".
  if (name.empty() || ExtensionDot(name) != std::string::npos) return name;
  return name + ".dbf";
}

std::string SiblingPath(const std::string& table_path, const char* extension) {
  size_t dot = ExtensionDot(table_path);
  std::string base =
      dot == std::string::npos ? table_path : table_path.substr(0, dot);
  std::string ext = extension;
  // An upper-case table extension gets an upper-case sibling.
  if (dot != std::string::npos) {
    std::string own = table_path.substr(dot);
    if (own.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos &&
        own.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
      ext = Upper(ext);
    }
  }
  return base + ext;
}

#ifndef _WIN32
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The one file in path's directory whose name is path's last part ignoring
// ASCII case, as the engine opens a name that it does not find; empty when
// there is none or more than one.
std::string PathIgnoringCase(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  std::error_code error;
  std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, error);
  std::string match;
  int matches = 0;
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string entry_name = entry->path().filename().string();
    if (EqualIgnoringCase(name, entry_name)) {
      ++matches;
      match = entry_name;
    }
  }
  return matches == 1 ? directory + match : "";
}

}  // namespace
#endif

std::string ExistingPath(const std::string& path) {
  if (FileSize(path) >= 0) return path;
#ifndef _WIN32
  // Where names have case, other programs may have written them in another
  // (PEOPLE.MDX beside people.dbf): the engine opens such a file.
  const std::string other = PathIgnoringCase(path);
  if (!other.empty() && FileSize(other) >= 0) return other;
#endif
  return path;
}

std::string ExistingSibling(const std::string& table_path, const char* extension) {
  return ExistingPath(SiblingPath(table_path, extension));
}

}  // namespace xdb::tool
