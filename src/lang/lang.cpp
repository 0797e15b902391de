// The language resource library: the language table, the choice of a
// language, and loading and checking the library file of that language.
#include "lang/lang.h"

#include <cstring>

namespace xdb {
namespace {

// Room for this library's own path and the name built from it.
constexpr uint32_t kPathSize = 1024;

using VersionFunction = uint32_t (*)();

// Builds directory + base name + language + extension into out; false
// when it would not fit.
bool BuildName(const char* own_path, const char* base_name,
               const char* language, size_t language_length, char* out) {
  // The directory (with its drive) runs to the last separator.
  size_t directory = 0;
  for (size_t i = 0; own_path[i] != '\0'; ++i) {
    if (own_path[i] == '\\' || own_path[i] == '/' || own_path[i] == ':') {
      directory = i + 1;
    }
  }
  const size_t base = std::strlen(base_name);
  const size_t extension = sizeof(kLangExtension) - 1;
  if (directory + base + language_length + extension + 1 > kPathSize) {
    return false;
  }
  char* p = out;
  std::memcpy(p, own_path, directory);
  p += directory;
  std::memcpy(p, base_name, base);
  p += base;
  std::memcpy(p, language, language_length);
  p += language_length;
  std::memcpy(p, kLangExtension, extension + 1);
  return true;
}

}  // namespace

const LanguageRow kLanguageTable[kLanguageRows] = {
    {7, "ZELLCID7", "de"},   {9, "ZELLCID9", "en"},   {12, "ZELLCID12", "fr"},
    {16, "ZELLCID16", "it"}, {17, "ZELLCID17", "jp"},
};

LangState& LangStateGet() {
  static LangState state;
  return state;
}

uint16_t LangIdFromAtoms() {
  Platform& platform = PlatformGet();
  for (const LanguageRow& row : kLanguageTable) {
    if (platform.LanguageMarker(row.atom)) return row.id;
  }
  return 0;
}

bool LangCodeFromId(char* destination, uint16_t id) {
  if (destination == nullptr) return false;
  if (id == 0) id = LangIdFromAtoms();
  for (const LanguageRow& row : kLanguageTable) {
    if (row.id == id) {
      std::memcpy(destination, row.code, sizeof(row.code));
      return true;
    }
  }
  return false;
}

bool LangChoose(char* language) {
  if (language == nullptr) return false;
  std::memset(language, 0, kLanguageBufferSize);
  if (LangCodeFromId(language, 0)) return true;
  PlatformGet().LanguageSetting(language, kLanguageBufferSize);
  language[kLanguageBufferSize - 1] = '\0';
  return language[0] != '\0';
}

LibraryHandle LangLibraryTryLoad(const char* path) {
  if (path == nullptr) return nullptr;
  Platform& platform = PlatformGet();
  const uint32_t previous = platform.SetErrorMode(kLangLoadErrorMode);
  LibraryHandle library = platform.LibraryLoad(path);
  platform.SetErrorMode(previous);
  if (library == nullptr) return nullptr;
  void* symbol = platform.LibrarySymbol(library, kLangVersionExport);
  if (symbol == nullptr ||
      reinterpret_cast<VersionFunction>(symbol)() != kLangLibraryVersion) {
    platform.LibraryFree(library);
    return nullptr;
  }
  return library;
}

void LangLibraryLoad(LibraryHandle /*own_module*/, const char* base_name,
                     LibraryHandle* library) {
  if (library == nullptr || *library != nullptr || base_name == nullptr) {
    return;
  }
  char own_path[kPathSize];
  const uint32_t length = PlatformGet().OwnModulePath(own_path, kPathSize);
  if (length == 0 || length >= kPathSize) return;
  own_path[length] = '\0';

  char* language = LangStateGet().language;
  if (!LangChoose(language) || language[0] == '\0') return;

  char name[kPathSize];
  if (BuildName(own_path, base_name, language, std::strlen(language), name)) {
    *library = LangLibraryTryLoad(name);
    if (*library != nullptr) return;
  }
  // Then the language cut to its first two characters (for a two-letter
  // language, the same file once more).
  const size_t cut = std::strlen(language) < 2 ? std::strlen(language) : 2;
  if (BuildName(own_path, base_name, language, cut, name)) {
    *library = LangLibraryTryLoad(name);
  }
}

void LangLibraryFree(LibraryHandle* library) {
  if (library == nullptr || *library == nullptr) return;
  PlatformGet().LibraryFree(*library);
  *library = nullptr;
}

}  // namespace xdb
