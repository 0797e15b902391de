// The language resource library: the language table, the choice of a
// language, which files are tried and which library is held.
#include "lang/lang.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_platform.h"

namespace xdb {
namespace {

// A literal rather than kLangLibraryVersion, so a changed constant makes the cases that expect a
// held library fail.
uint32_t RightVersion() { return 0x8000000; }
// One above the accepted version: the check is for equality, so a higher number is refused too.
uint32_t WrongVersion() { return 0x8000001; }

// A platform whose language markers, language setting, own path and
// libraries a test sets, and which records every library call.
class LanguagePlatform : public FaultPlatform {
 public:
  // Decides what LibrarySymbol answers for a file, and so which branch of the version check in
  // LangLibraryTryLoad is taken.
  enum class Kind { kRightVersion, kWrongVersion, kNoExport };

  std::set<std::string> markers;
  std::string setting;
  std::string own_path = "C:\\Program Files\\Host\\xdb.dll";
  // Order matters, since a file's place gives its handle. Paths are compared exactly, so names
  // that differ in case are different files.
  std::vector<std::pair<std::string, Kind>> files;  // the files that exist

  std::vector<std::string> markers_asked;
  std::vector<std::string> loads;
  std::vector<uintptr_t> freed;
  std::vector<uint32_t> error_modes;
  // Differs from kLangLoadErrorMode, so that a test can tell a restored mode from one left behind.
  uint32_t error_mode = 0x55;

  // Records the name before answering, so that atoms asked for in vain show up as well, in the
  // order of the search.
  bool LanguageMarker(const char* name) override {
    markers_asked.push_back(name);
    return markers.count(name) != 0;
  }
  // Cuts the setting to leave room for the terminating zero: 400 characters with a capacity of 257
  // give 256.
  uint32_t LanguageSetting(char* buffer, uint32_t capacity) override {
    const size_t length =
        setting.size() < capacity ? setting.size() : capacity - 1;
    std::memcpy(buffer, setting.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
  }
  // Gives 0 for an empty path or one that does not fit with its zero, on which LangLibraryLoad
  // gives up. The length returned leaves out the zero, which is copied all the same.
  uint32_t OwnModulePath(char* buffer, uint32_t capacity) override {
    if (own_path.empty() || own_path.size() >= capacity) return 0;
    std::memcpy(buffer, own_path.c_str(), own_path.size() + 1);
    return static_cast<uint32_t>(own_path.size());
  }
  uint32_t SetErrorMode(uint32_t mode) override {
    error_modes.push_back(mode);
    const uint32_t previous = error_mode;
    error_mode = mode;
    return previous;
  }
  // Handles are 1 + the index of the file in `files`.
  LibraryHandle LibraryLoad(const char* path) override {
    loads.push_back(path);
    // Loading happens under the quiet error mode.
    EXPECT_EQ(error_mode, kLangLoadErrorMode);
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i].first == path) {
        // The added 1 keeps the first file's handle from being null, which LangLibraryTryLoad
        // takes for a failed load.
        return reinterpret_cast<LibraryHandle>(i + 1);
      }
    }
    return nullptr;
  }
  void* LibrarySymbol(LibraryHandle library, const char* name) override {
    EXPECT_STREQ(name, "GetResDllVersion");
    // Takes the 1 off again. The handle must come from LibraryLoad, with files unchanged since.
    switch (files[reinterpret_cast<uintptr_t>(library) - 1].second) {
      case Kind::kRightVersion:
        return reinterpret_cast<void*>(&RightVersion);
      case Kind::kWrongVersion:
        return reinterpret_cast<void*>(&WrongVersion);
      case Kind::kNoExport:
        return nullptr;
    }
    return nullptr;
  }
  bool LibraryFree(LibraryHandle library) override {
    freed.push_back(reinterpret_cast<uintptr_t>(library));
    return true;
  }
};

class LangTest : public ::testing::Test {
 protected:
  // Starts from null because LangLibraryLoad returns at once when a library is already held. The
  // result is not freed here, so platform_.freed shows only the libraries that the load itself
  // rejected.
  LibraryHandle Load() {
    LibraryHandle library = nullptr;
    LangLibraryLoad(nullptr, kLangBaseName, &library);
    return library;
  }

  LanguagePlatform platform_;
  // Declared after platform_, so it is built later and destroyed earlier: the platform outlives
  // the scope that points to it.
  ScopedPlatform scoped_{&platform_};
};

TEST_F(LangTest, CodesFollowTheLanguageTable) {
  struct Case {
    uint16_t id;
    const char* code;
  };
  // Ids 1, 8 and 18 lie before, between and after the rows. Id 0 is left out because it means
  // asking the atoms.
  const Case cases[] = {{7, "de"},  {9, "en"},    {12, "fr"},   {16, "it"},
                        {17, "jp"}, {1, nullptr}, {8, nullptr}, {18, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Holds no terminating zero, so the string comparison succeeds only if the code is copied with
    // its own.
    char code[3] = {'x', 'x', 'x'};
    EXPECT_EQ(LangCodeFromId(code, c.id), c.code != nullptr);
    if (c.code != nullptr) {
      EXPECT_STREQ(code, c.code);
    }
  }
}

TEST_F(LangTest, AtomsAreSearchedInTableOrder) {
  EXPECT_EQ(LangIdFromAtoms(), 0);
  // Checked before the cases below, whose searches add to the same list. With no atom present the
  // search goes through the whole table.
  EXPECT_EQ(platform_.markers_asked,
            (std::vector<std::string>{"ZELLCID7", "ZELLCID9", "ZELLCID12",
                                      "ZELLCID16", "ZELLCID17"}));
  struct Case {
    std::set<std::string> markers;
    uint16_t id;
  };
  // Where two atoms are present the earlier row wins: 7 before 9, 16 before 17. ZELLCID8 is in no
  // row, so it is never asked for.
  const Case cases[] = {
      {{"ZELLCID12"}, 12},
      {{"ZELLCID9", "ZELLCID7"}, 7},
      {{"ZELLCID17", "ZELLCID16"}, 16},
      {{"ZELLCID8"}, 0},
  };
  for (const Case& c : cases) {
    platform_.markers = c.markers;
    EXPECT_EQ(LangIdFromAtoms(), c.id);
    char code[3] = {};
    // Id 0 makes LangCodeFromId search the atoms itself, and it fails when none is present.
    EXPECT_EQ(LangCodeFromId(code, 0), c.id != 0);
  }
}

TEST_F(LangTest, AtomsComeBeforeTheLanguageSetting) {
  char language[kLanguageBufferSize];
  // The setting is passed on as it stands, not turned into a two-letter code.
  platform_.setting = "DEU";
  ASSERT_TRUE(LangChoose(language));
  EXPECT_STREQ(language, "DEU");
  // The setting is still DEU here, so the result shows that the atom wins.
  platform_.markers = {"ZELLCID16"};
  ASSERT_TRUE(LangChoose(language));
  EXPECT_STREQ(language, "it");
  platform_.markers.clear();
  platform_.setting.clear();
  EXPECT_FALSE(LangChoose(language));
  EXPECT_STREQ(language, "");
  // A setting longer than the buffer is cut to 256 characters.
  platform_.setting = std::string(400, 'q');
  ASSERT_TRUE(LangChoose(language));
  EXPECT_EQ(std::string(language), std::string(256, 'q'));
}

TEST_F(LangTest, FilesTriedBesideTheDriver) {
  struct Case {
    const char* what;
    std::set<std::string> markers;
    std::string setting;
    std::vector<std::string> loads;
  };
  const std::string dir = "C:\\Program Files\\Host\\";
  // No files exist, so both attempts are made: the full language, then its first two characters.
  // DEU is cut to DE; a two-letter code or the single x gives the same name twice.
  const Case cases[] = {
      {"atom 12",
       {"ZELLCID12"},
       "",
       {dir + "QELTRfr.dll", dir + "QELTRfr.dll"}},
      {"German wins over English",
       {"ZELLCID9", "ZELLCID7"},
       "",
       {dir + "QELTRde.dll", dir + "QELTRde.dll"}},
      {"profile DEU", {}, "DEU", {dir + "QELTRDEU.dll", dir + "QELTRDE.dll"}},
      {"one letter", {}, "x", {dir + "QELTRx.dll", dir + "QELTRx.dll"}},
      {"nothing chosen", {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform_.markers = c.markers;
    platform_.setting = c.setting;
    platform_.loads.clear();
    platform_.error_modes.clear();
    EXPECT_EQ(Load(), nullptr);
    EXPECT_EQ(platform_.loads, c.loads);
    // Each load sets the quiet error mode and puts the old one back.
    ASSERT_EQ(platform_.error_modes.size(), 2 * c.loads.size());
    for (size_t i = 0; i < platform_.error_modes.size(); i += 2) {
      EXPECT_EQ(platform_.error_modes[i], kLangLoadErrorMode);
      EXPECT_EQ(platform_.error_modes[i + 1], 0x55u);
    }
    EXPECT_EQ(platform_.error_mode, 0x55u);
  }
}

TEST_F(LangTest, OnlyALibraryOfTheRightVersionIsHeld) {
  using Kind = LanguagePlatform::Kind;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Kind>> files;
    uintptr_t held;
    std::vector<uintptr_t> freed;
  };
  const std::string full = "C:\\Program Files\\Host\\QELTRDEU.dll";
  const std::string cut = "C:\\Program Files\\Host\\QELTRDE.dll";
  // Handles count from 1 in the order of files, so the cut name alone is also 1. In the last case
  // the full name loads as 1, is freed for its version, and the cut name is then held as 2.
  const Case cases[] = {
      {"full name", {{full, Kind::kRightVersion}}, 1, {}},
      {"cut name", {{cut, Kind::kRightVersion}}, 1, {}},
      {"wrong version", {{full, Kind::kWrongVersion}}, 0, {1}},
      {"export missing", {{full, Kind::kNoExport}}, 0, {1}},
      {"wrong version, then the cut name",
       {{full, Kind::kWrongVersion}, {cut, Kind::kRightVersion}},
       2,
       {1}},
  };
  platform_.setting = "DEU";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform_.files = c.files;
    platform_.freed.clear();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Load()), c.held);
    EXPECT_EQ(platform_.freed, c.freed);
  }
}

TEST_F(LangTest, HeldLibraryIsNotSearchedAgainAndIsFreed) {
  platform_.setting = "fr";
  // The directory ends at the last separator of either kind, so forward slashes work as well.
  platform_.own_path = "/usr/lib/xdb/libxdb.so";
  platform_.files = {
      {"/usr/lib/xdb/QELTRfr.dll", LanguagePlatform::Kind::kRightVersion}};
  LibraryHandle library = nullptr;
  LangLibraryLoad(nullptr, kLangBaseName, &library);
  ASSERT_NE(library, nullptr);
  platform_.loads.clear();
  // The handle is no longer null, so this call returns before it looks for a path or a language.
  LangLibraryLoad(nullptr, kLangBaseName, &library);
  EXPECT_TRUE(platform_.loads.empty());
  LangLibraryFree(&library);
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(platform_.freed, std::vector<uintptr_t>{1});
}

TEST_F(LangTest, WithoutItsOwnPathNothingIsTried) {
  platform_.setting = "fr";
  // The path length is then 0, and the load ends before a language is chosen.
  platform_.own_path.clear();
  EXPECT_EQ(Load(), nullptr);
  EXPECT_TRUE(platform_.loads.empty());
  // A name that would not fit the path buffer is not tried: here the full
  // one, then also the one cut to two letters.
  platform_.own_path = std::string(1000, 'd') + "/xdb.dll";
  // The directory takes 1001 bytes, the base name 5, the extension 4 and the zero 1. With 200
  // letters that makes 1211, over the 1024 allowed; with 2 it makes 1013 and fits.
  platform_.setting = std::string(200, 'l');
  EXPECT_EQ(Load(), nullptr);
  EXPECT_EQ(platform_.loads,
            std::vector<std::string>{std::string(1000, 'd') + "/QELTRll.dll"});
  platform_.loads.clear();
  // The path itself still fits, but its directory of 1016 bytes brings even the cut name to 1028.
  platform_.own_path = std::string(1015, 'd') + "/x";
  EXPECT_EQ(Load(), nullptr);
  EXPECT_TRUE(platform_.loads.empty());
}

// The real platform's libraries, with the language chosen by the test. The
// libraries are built beside the test program by test_libraries.cmake.
class RealLibraryPlatform : public FaultPlatform {
 public:
  std::string setting;
  // Keeps atoms present on the machine from overriding the setting under test.
  bool LanguageMarker(const char*) override { return false; }
  uint32_t LanguageSetting(char* buffer, uint32_t capacity) override {
    std::snprintf(buffer, capacity, "%s", setting.c_str());
    return static_cast<uint32_t>(std::strlen(buffer));
  }
};

TEST(LangLibraryTest, RealLibrariesAreCheckedAndHeld) {
  char own[1024];
  const uint32_t length = PlatformNative().OwnModulePath(own, sizeof(own));
  ASSERT_GT(length, 0u);
  std::string dir(own, length);
  // Without a separator, npos + 1 wraps to 0 and the whole string is erased, leaving names
  // relative to the current directory.
  dir.erase(dir.find_last_of("\\/") + 1);
  if (!std::filesystem::exists(std::filesystem::u8path(dir + "QELTRde.dll"))) {
    GTEST_SKIP() << "test language libraries not built beside " << dir;
  }
  RealLibraryPlatform platform;
  ScopedPlatform scoped(&platform);
  struct Case {
    const char* setting;
    bool held;
  };
  // fr reports a wrong version, it lacks the export, xx does not exist; DEU
  // is found by its first two letters.
  const Case cases[] = {
      {"de", true}, {"deu", true}, {"fr", false}, {"it", false}, {"xx", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    platform.setting = c.setting;
    platform.Reset();
    LibraryHandle library = nullptr;
    LangLibraryLoad(nullptr, kLangBaseName, &library);
    EXPECT_EQ(library != nullptr, c.held);
    const uint32_t loaded = platform.Count(PlatformCall::kLoadLibrary);
    // Taken before the release, as a rejected library has already been freed by then. Only a held
    // one adds one more; freeing a null handle does nothing.
    const uint32_t freed = platform.Count(PlatformCall::kFreeLibrary);
    LangLibraryFree(&library);
    EXPECT_EQ(platform.Count(PlatformCall::kFreeLibrary), freed + c.held);
    // The full name and the cut name are the only two attempts.
    EXPECT_LE(loaded, 2u);
  }
}

}  // namespace
}  // namespace xdb
