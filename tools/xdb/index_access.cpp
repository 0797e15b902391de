// The index file beside a table for the index commands: opening it, its tags,
// keys as text and search keys from the command line.
#include "tools/xdb/index_access.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "runtime/sys.h"
#include "tools/xdb/index_notice.h"
#include "tools/xdb/index_owner.h"
#include "tools/xdb/index_unclean.h"
#include "tools/xdb/table_access.h"

namespace xdb::tool {
namespace {

// A read-only, shared open, as the other read commands open their files.
constexpr int32_t kIndexReadMode = kMdxOpenReadOnly | kMdxOpenShared;

// A key that is all blanks finds no last character and becomes an empty string; leading blanks
// stay.
std::string TrimTrailingBlanks(const uint8_t* key, int32_t length) {
  std::string text(reinterpret_cast<const char*>(key),
                   static_cast<size_t>(length));
  const size_t end = text.find_last_not_of(" ");
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Copies the bytes out instead of casting the pointer, since key bytes need not lie at an address
// aligned for T.
template <typename T>
T Load(const uint8_t* key) {
  T value;
  std::memcpy(&value, key, sizeof(value));
  return value;
}

// Zeroes the whole key buffer before the value goes in at its start, so the bytes behind a short
// value are defined.
template <typename T>
void Store(std::vector<uint8_t>* key, T value) {
  key->assign(kMdxKeyBufferSize, 0);
  std::memcpy(key->data(), &value, sizeof(value));
}

// Accepts only text that is a finite number from end to end: 12x stops at the x, and 1e999
// overflows to infinity.
bool ParseNumber(const std::string& text, double* value) {
  const std::string trimmed = Trim(text);
  // Without this, strtod would convert nothing, leave end on the closing zero and let empty text
  // pass as 0.
  if (trimmed.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(trimmed.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(*value);
}

// Brings both written forms to eight digits, so 2024-03-05 becomes 20240305 and then 2024, 3 and
// 5. The ranges of month and day are not tested here; SearchKey leaves that to MdxDateKeyFromDate.
bool ParseDate(const std::string& text, int32_t* year, int32_t* month,
               int32_t* day) {
  std::string digits;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  } else if (text.size() == 8) {
    digits = text;
  } else {
    return false;
  }
  // std::stoi would take a sign or a blank, and throw on text without digits, so the characters
  // are checked first.
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  *year = std::stoi(digits.substr(0, 4));
  *month = std::stoi(digits.substr(4, 2));
  *day = std::stoi(digits.substr(6, 2));
  return *year >= 1;
}

}  // namespace

std::string KeyTypeName(int32_t key_type) {
  const char letter = MdxKeyTypeLetter(key_type);
  return letter != 0 ? std::string(1, letter) : std::to_string(key_type);
}

Index::~Index() { Close(); }

Index::Opened Index::Open(const std::string& table_path, bool quiet) {
  path_ = ExistingSibling(table_path, ".mdx");
  const std::u16string name = EngineName(path_);
  if (name.empty()) {
    Fail(context_, path_, "not a file name");
    return Opened::kFailed;
  }
  // The header's table name and count, read before the engine holds the file.
  const std::string owner = IndexOwnerWarning(path_, table_path);
  const IndexLength length = IndexLengthAgainstHeader(path_);
  int32_t handle = -1;
  const StatusCode status = MdxOpen(&handle, name.c_str(), kIndexReadMode);
  // Asked straight after MdxOpen, before another file operation can replace the platform's last
  // failure.
  if (IsFailure(status) &&
      PlatformGet().FileLastFailure() == FileFailure::kNotFound) {
    SysStatusSet(kOk);
    return Opened::kNone;
  }
  if (IsFailure(status) && quiet) {
    SysStatusSet(kOk);
    return Opened::kFailed;
  }
  table_path_ = table_path;
  NoticeIndexStatus(context_, path_, table_path, status, length);
  if (Report(context_, path_, status)) return Opened::kFailed;
  // Set only once the open has been accepted, so Close and the destructor have nothing to do after
  // a failed one.
  handle_ = handle;
  if (!owner.empty()) context_.err.Write(owner);
  if (!quiet) TellUncleanIndex(context_, path_, handle_);
  SysStatusSet(kOk);
  return Opened::kOpen;
}

// Does nothing when no file is open, so the destructor may follow an explicit Close. The tag
// number is dropped with the file, being of no use without its handle.
void Index::Close() {
  if (handle_ < 0) return;
  Report(context_, path_, MdxClose(handle_));
  handle_ = -1;
  tag_ = -1;
}

bool Index::Tags(std::vector<TagInfo>* tags) {
  tags->clear();
  for (int32_t position = 1; position <= kMdxTagSlots - 1; ++position) {
    int32_t tag = -1;
    StatusCode status = MdxTagOpenByNumber(&tag, handle_, position);
    if (status == kInvalidTagName) break;  // past the last tag
    NoticeIndexStatus(context_, path_, table_path_, status);
    if (Report(context_, path_ + ": tag " + std::to_string(position), status)) {
      return false;
    }
    TagInfo info = {};
    status = MdxTagInfo(tag, &info);
    // Closed before either status is judged, so that a failed MdxTagInfo does not leave the tag
    // open.
    const StatusCode closed = MdxTagClose(tag);
    if (Report(context_, path_, status) || Report(context_, path_, closed)) {
      return false;
    }
    tags->push_back(info);
  }
  // Clears the kInvalidTagName that ended the loop, which is no error here.
  SysStatusSet(kOk);
  return true;
}

// KeyText and SearchKey go by info_, so this must succeed before they are used. tag_ changes last,
// after both engine calls have passed.
bool Index::OpenTag(const std::string& name) {
  int32_t tag = -1;
  StatusCode status = MdxTagOpenByName(&tag, handle_, name.c_str());
  if (status == kInvalidTagName) {
    Fail(context_, path_, "no tag named " + name);
    return false;
  }
  NoticeIndexStatus(context_, path_, table_path_, status);
  if (Report(context_, path_ + ": tag " + name, status)) return false;
  status = MdxTagInfo(tag, &info_);
  if (Report(context_, path_ + ": tag " + name, status)) return false;
  tag_ = tag;
  SysStatusSet(kOk);
  return true;
}

// Goes by the type OpenTag left in info_. Types 1 to 6 are double, float, and unsigned and signed
// integers of 32 and then 16 bits, as SearchKey stores them; an unknown type or a key that cannot
// be converted gives empty text.
std::string Index::KeyText(const uint8_t* key) const {
  switch (info_.key_type) {
    case kKeyCharacter:
      return TrimTrailingBlanks(key, info_.key_length);
    case kKeyNumeric: {
      char text[kMdxDecimalTextSize];
      if (IsFailure(MdxNumKeyText(key, text, sizeof(text)))) return "";
      SysStatusSet(kOk);
      return text;
    }
    case kKeyDate: {
      int32_t year = 0, month = 0, day = 0;
      if (!MdxDateKeyToDate(key, &year, &month, &day)) return "";
      char text[16];
      std::snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, day);
      return text;
    }
    case kKeyLogical:
      return (key[0] == 'T' || key[0] == 't' || key[0] == 'Y' || key[0] == 'y')
                 ? "T" : "F";
    case 1: return NumberText(Load<double>(key));
    case 2: return NumberText(Load<float>(key));
    case 3: return std::to_string(Load<uint32_t>(key));
    case 4: return std::to_string(Load<int32_t>(key));
    case 5: return std::to_string(Load<uint16_t>(key));
    case 6: return std::to_string(Load<int16_t>(key));
    default: return "";
  }
}

bool Index::SearchKey(const std::string& value, bool whole,
                      std::vector<uint8_t>* key, int16_t* length) const {
  key->assign(kMdxKeyBufferSize, 0);
  *length = static_cast<int16_t>(info_.key_length);
  double number = 0;
  int64_t integer = 0;
  switch (info_.key_type) {
    case kKeyCharacter: {
      // A value longer than the key is cut to it: with a key length of 5, ABCDEFG searches for
      // ABCDE.
      const size_t n = std::min<size_t>(value.size(),
                                        static_cast<size_t>(info_.key_length));
      if (value.find('\0') != std::string::npos) return false;
      std::memcpy(key->data(), value.data(), n);
      // With a key length of 5, AB becomes AB and three blanks and misses ABC; as a prefix it
      // keeps length 2 and finds both.
      if (whole) {
        std::memset(key->data() + n, ' ',
                    static_cast<size_t>(info_.key_length) - n);
      } else {
        *length = static_cast<int16_t>(n);
      }
      return true;
    }
    case kKeyNumeric:
      if (!ParseNumber(value, &number)) return false;
      return !IsFailure(MdxNumKeyMake(key->data(), number));
    case kKeyDate: {
      int32_t year = 0, month = 0, day = 0;
      // Only a date that exists has a key.
      return ParseDate(value, &year, &month, &day) &&
             MdxDateKeyFromDate(year, month, day, key->data());
    }
    case kKeyLogical: {
      const std::string upper = Upper(Trim(value));
      if (upper != "T" && upper != "F") return false;
      (*key)[0] = static_cast<uint8_t>(upper[0]);
      return true;
    }
    case 1:
      if (!ParseNumber(value, &number)) return false;
      Store(key, number);
      return true;
    case 2:
      if (!ParseNumber(value, &number)) return false;
      Store(key, static_cast<float>(number));
      return true;
    default:
      break;
  }
  // Reached by the integer types 3 to 6 and by unknown ones, which the second switch refuses.
  if (!ParseInteger(Trim(value), &integer)) return false;
  switch (info_.key_type) {
    case 3:
      // Ranges are tested in 64 bits before narrowing; otherwise 70000 for type 5 would wrap to
      // 4464 and search for the wrong key.
      if (integer < 0 || integer > 0xFFFFFFFFll) return false;
      Store(key, static_cast<uint32_t>(integer));
      return true;
    case 4:
      if (integer < INT32_MIN || integer > INT32_MAX) return false;
      Store(key, static_cast<int32_t>(integer));
      return true;
    case 5:
      if (integer < 0 || integer > 0xFFFF) return false;
      Store(key, static_cast<uint16_t>(integer));
      return true;
    case 6:
      if (integer < INT16_MIN || integer > INT16_MAX) return false;
      Store(key, static_cast<int16_t>(integer));
      return true;
    default:
      return false;
  }
}

}  // namespace xdb::tool
