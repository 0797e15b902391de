// Case-insensitive lookup of an existing file name in its directory.
#include "platform/posix/name_case.h"

#include <dirent.h>

#include <string>

namespace xdb {
namespace {

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  // All of a has matched, so b must end here too: "people.md" against "people.mdx" stops at i = 9
  // with 'x' left and is unequal.
  return b[i] == '\0';
}

}  // namespace

bool PathIgnoringCase(const std::string& path, std::string* found) {
  const size_t slash = path.rfind('/');
  // The slash is kept, so "/T.DBT" searches "/" and the two parts join again without a separator.
  const std::string directory =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  int matches = 0;
  std::string match;
  while (const dirent* entry = readdir(dir)) {
    if (EqualIgnoringCase(name, entry->d_name)) {
      ++matches;
      match = entry->d_name;
    }
  }
  closedir(dir);
  // The scan runs to the end instead of stopping at the first hit, because a second match makes
  // the name ambiguous; *found is then left untouched.
  if (matches != 1) return false;
  *found = directory + match;
  return true;
}

}  // namespace xdb
