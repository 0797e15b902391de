// What the Windows platform adds of its own: global atoms as language
// markers, the system's libraries and the own module that the library's
// entry point records.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/platform.h"
#include "platform/win32/own_module.h"
#include "platform/win32/windows_include.h"

namespace xdb {
namespace {

// Drives the native platform object against the running system: it plants a global atom, loads a
// system library and swaps the recorded module handle, then compares the answers with those of
// direct Windows calls. The recorded module is process-wide state, so the last test sets it back
// to null.
class Win32PlatformTest : public ::testing::Test {
 protected:
  Platform& platform_ = PlatformNative();
};

TEST_F(Win32PlatformTest, LanguageMarkersAreGlobalAtoms) {
  const char* const kMarker = "ZELLCIDXDBTEST";
  EXPECT_FALSE(platform_.LanguageMarker(kMarker));
  const ATOM atom = GlobalAddAtomA(kMarker);
  ASSERT_NE(atom, 0);
  EXPECT_TRUE(platform_.LanguageMarker(kMarker));
  // Takes back the one add made above, so the marker must be gone again.
  GlobalDeleteAtom(atom);
  EXPECT_FALSE(platform_.LanguageMarker(kMarker));
  EXPECT_FALSE(platform_.LanguageMarker(nullptr));
}

TEST_F(Win32PlatformTest, SystemLibrariesLoadAndHandOutSymbols) {
  LibraryHandle kernel = platform_.LibraryLoad("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(platform_.LibrarySymbol(kernel, "GetACP"),
            reinterpret_cast<void*>(GetProcAddress(
                static_cast<HMODULE>(kernel), "GetACP")));
  // A name the library does not export gives null.
  EXPECT_EQ(platform_.LibrarySymbol(kernel, "GetResDllVersion"), nullptr);
  EXPECT_TRUE(platform_.LibraryFree(kernel));
  EXPECT_EQ(platform_.AnsiCodePage(), GetACP());
}

TEST_F(Win32PlatformTest, TheRecordedOwnModuleServesPathAndMessages) {
  char path[MAX_PATH];
  ASSERT_GT(platform_.OwnModulePath(path, MAX_PATH), 0u);
  const std::string program = path;

  PlatformOwnModuleSet(GetModuleHandleA("kernel32.dll"));
  ASSERT_GT(platform_.OwnModulePath(path, MAX_PATH), 0u);
  std::string recorded = path;
  // The path's case is up to the system, so it is lowered before the search.
  for (char& c : recorded) c = static_cast<char>(std::tolower(c));
  EXPECT_NE(recorded.find("kernel32.dll"), std::string::npos) << recorded;

  // Null brings back the lookup by address, which must find the program again.
  PlatformOwnModuleSet(nullptr);
  ASSERT_GT(platform_.OwnModulePath(path, MAX_PATH), 0u);
  EXPECT_EQ(path, program);
  char16_t text[64];
  // The count leaves out the terminator: 40 characters fill 41 of the 64 places.
  EXPECT_EQ(platform_.MessageLoad(164, text, 64), 40);
}

}  // namespace
}  // namespace xdb
