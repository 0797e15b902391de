// The language resource library: choosing the user interface language,
// finding the library of that language beside this library's own file,
// checking its version, and holding it.
#ifndef XDB_LANG_LANG_H_
#define XDB_LANG_LANG_H_

#include <cstdint>

#include "platform/platform.h"

namespace xdb {

// The base name that the driver passes: files are named base name +
// language + ".dll".
constexpr char kLangBaseName[] = "QELTR";
constexpr char kLangExtension[] = ".dll";
// The export every language library has, and the version it must report.
constexpr char kLangVersionExport[] = "GetResDllVersion";
constexpr uint32_t kLangLibraryVersion = 0x8000000;
// No critical-error boxes and no open-file error boxes while loading.
constexpr uint32_t kLangLoadErrorMode = 0x8001;

// A language: its primary language id, the global atom that selects it and
// its two-letter code.
struct LanguageRow {
  uint16_t id;
  char atom[10];
  char code[3];
};
constexpr int kLanguageRows = 5;
// Searched in this order: the first atom present wins.
extern const LanguageRow kLanguageTable[kLanguageRows];

// 256 characters and a terminating zero.
constexpr uint32_t kLanguageBufferSize = 257;

// Process-wide state of the search.
struct LangState {
  char language[kLanguageBufferSize];  // zero-filled before each search
};
LangState& LangStateGet();

// The id of the first row whose atom is present, 0 if none is.
uint16_t LangIdFromAtoms();
// Copies the two-letter code of the row with that id (0: the id from the
// atoms) into destination (at least 3 bytes); false when no row has it.
bool LangCodeFromId(char* destination, uint16_t id);
// Fills language (kLanguageBufferSize bytes) with the code of the atoms'
// language or else the user's language setting; false when neither gives
// one.
bool LangChoose(char* language);
// Loads the library at path and checks its version; the library, or null
// (and nothing stays loaded) when it does not load or is not one of ours.
LibraryHandle LangLibraryTryLoad(const char* path);
// Finds, loads and checks the language library beside this library's own
// file, when *library holds none; *library then holds it, or null when no
// acceptable library was found. A missing library is not an error.
// own_module names this library's module; the platform finds its path.
void LangLibraryLoad(LibraryHandle own_module, const char* base_name,
                     LibraryHandle* library);
// Frees a held language library and forgets it.
void LangLibraryFree(LibraryHandle* library);

}  // namespace xdb

#endif  // XDB_LANG_LANG_H_
