// What the POSIX stand-in adds of its own: UTF-8 as the ANSI code page,
// sharing and locks against another process, descriptors it never opened,
// language markers and setting from the environment, dlopen.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace xdb {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The fixture gives each test a fresh directory and the process-wide platform object, used only
// through the Platform interface. PlatformNative hands out the same object every time, so state in
// it, such as the error mode, outlives a test and must be put back by the test that changes it.
// Sharing and lock rules are tried from forked children, because they concern a second process,
// and environment changes go through a guard that undoes them.
class PosixPlatformTest : public ::testing::Test {
 protected:
  Platform& platform_ = PlatformNative();
  TempDir dir_;
};

// Runs attempt in a child process; true when it reported success.
template <typename Attempt>
bool InChild(Attempt attempt) {
  const pid_t child = fork();
  // _exit ends the child without running destructors or exit handlers, so it can't tear down the
  // fixture or flush output buffers copied from the parent. A failed fork or a child killed by a
  // signal also yields false.
  if (child == 0) _exit(attempt() ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PosixPlatformTest, InvalidUtf8Fails) {
  const char* const invalid[] = {
      "\x80",              // continuation without a lead
      "ab\xC3",            // cut before its continuation
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/'
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xFF",
  };
  char16_t out[16];
  for (const char* text : invalid) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    // The measuring call writes nothing but still decodes the whole text, so it has to reject the
    // same input as the converting call below.
    EXPECT_EQ(platform_.AnsiToWide(65001, text, nullptr, 0), 0);
    EXPECT_EQ(platform_.AnsiToWide(65001, text, out, 16), 0);
  }
}

TEST_F(PosixPlatformTest, Utf8BecomesUtf16WithSurrogatePairs) {
  struct Case {
    const char* text;
    std::u16string wide;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", u"caf\u00e9"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"x\xF4\x8F\xBF\xBFy", u"x\U0010FFFFy"},
  };
  char16_t out[16];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The returned count includes the terminator: "x", a surrogate pair and "y" make 4 units, so 5
    // are expected.
    const int units = static_cast<int>(c.wide.size()) + 1;
    EXPECT_EQ(platform_.AnsiToWide(0, c.text, nullptr, 0), units);
    ASSERT_EQ(platform_.AnsiToWide(65001, c.text, out, units), units);
    EXPECT_EQ(std::u16string(out), c.wide);
    // One unit too few leaves no room for the terminator, and the call fails instead of cutting
    // the text.
    EXPECT_EQ(platform_.AnsiToWide(65001, c.text, out, units - 1), 0);
  }
  // Only the ANSI code page itself is known here.
  EXPECT_EQ(platform_.AnsiToWide(1252, "abc", out, 16), 0);
  EXPECT_EQ(platform_.AnsiCodePage(), 65001u);
}

TEST_F(PosixPlatformTest, AnsiUpperLeavesNonAsciiBytesAlone) {
  // '`' and '{' are the direct neighbours of 'a' and 'z', so a range check that is off by one at
  // either end would change them.
  char text[] = "\xC3\xA9t\xC3\xA9 \xFF{`z}";
  platform_.AnsiUpper(text);
  EXPECT_STREQ(text, "\xC3\xA9T\xC3\xA9 \xFF{`Z}");
}

TEST_F(PosixPlatformTest, NamesThatHaveNoUtf8FormAreRefused) {
  std::u16string name = dir_.Name("x");
  name += u'\xD800';  // an unpaired surrogate
  FileHandle file = kInvalidFile;
  EXPECT_FALSE(platform_.FileCreate(name.c_str(), &file));
  EXPECT_FALSE(platform_.FileOpen(name.c_str(), true, true, &file));
  EXPECT_EQ(file, kInvalidFile);
}

TEST_F(PosixPlatformTest, DirectoriesAndFifosAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkdir(dir_.Path("d").c_str(), 0777), 0);
  // A plain open of a fifo for reading blocks until a writer appears, so an implementation that
  // waited would hang this test rather than fail it.
  ASSERT_EQ(mkfifo(dir_.Path("f").c_str(), 0666), 0);
  for (const char* leaf : {"d", "f"}) {
    SCOPED_TRACE(leaf);
    const std::u16string name = dir_.Name(leaf);
    FileHandle file = kInvalidFile;
    EXPECT_FALSE(platform_.FileOpen(name.c_str(), true, true, &file));
    EXPECT_FALSE(platform_.FileOpen(name.c_str(), false, false, &file));
    EXPECT_FALSE(platform_.FileCreate(name.c_str(), &file));
  }
  // Devices open as on Windows ("NUL").
  FileHandle null_device = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(u"/dev/null", false, true, &null_device));
  EXPECT_TRUE(platform_.FileClose(null_device));
}

TEST_F(PosixPlatformTest, SharingAndLocksHoldAgainstAnotherProcess) {
  const std::vector<uint8_t> sample = {'a', 'b', 'c'};
  WriteFileBytes(dir_.Path("t.dbf"), sample);
  const std::u16string name = dir_.Name("t.dbf");
  Platform& platform = platform_;
  auto open_in_child = [&](bool shared) {
    return InChild([&] {
      // The child never closes its file: its exit releases it, so one attempt leaves nothing
      // behind that could disturb the next.
      FileHandle file = kInvalidFile;
      return platform.FileOpen(name.c_str(), false, shared, &file);
    });
  };
  auto create_in_child = [&] {
    return InChild([&] {
      FileHandle file = kInvalidFile;
      return platform.FileCreate(name.c_str(), &file);
    });
  };
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, false, &file));
  EXPECT_FALSE(open_in_child(false));
  EXPECT_FALSE(open_in_child(true));
  EXPECT_FALSE(create_in_child());
  // Creating normally empties an existing file, so the refusal has to come before the contents are
  // touched.
  EXPECT_EQ(ReadFileBytes(dir_.Path("t.dbf")), sample);
  ASSERT_TRUE(platform_.FileClose(file));

  ASSERT_TRUE(platform_.FileOpen(name.c_str(), false, true, &file));
  EXPECT_TRUE(open_in_child(true));
  // Sharing must be agreed by both sides: the parent's shared hold admits another shared open but
  // not an exclusive one.
  EXPECT_FALSE(open_in_child(false));
  // Locks byte 1 only. The first child asks for bytes 0 and 1 and overlaps it; the second asks for
  // byte 2 and doesn't. The second child's success also shows that the shared open works while the
  // lock is held.
  ASSERT_TRUE(platform_.FileLock(file, 1, 1));
  EXPECT_FALSE(InChild([&] {
    FileHandle other = kInvalidFile;
    return platform.FileOpen(name.c_str(), false, true, &other) &&
           platform.FileLock(other, 0, 2);
  }));
  EXPECT_TRUE(InChild([&] {
    FileHandle other = kInvalidFile;
    return platform.FileOpen(name.c_str(), false, true, &other) &&
           platform.FileLock(other, 2, 1);
  }));
  ASSERT_TRUE(platform_.FileClose(file));
}

TEST_F(PosixPlatformTest, DescriptorsItDidNotOpenAreRefused) {
  uint32_t done = 0;
  uint8_t byte = 0;
  EXPECT_FALSE(platform_.FileWrite(1, "x", 1, &done));  // standard output
  EXPECT_FALSE(platform_.FileRead(0, &byte, 1, &done));
  EXPECT_FALSE(platform_.FileClose(2));
  EXPECT_FALSE(platform_.FileClose(INT_MAX));
  // F_GETFD gives -1 for a closed descriptor, so this shows that the refused FileClose(2) left
  // standard error alone.
  EXPECT_GE(fcntl(2, F_GETFD), 0);  // still open
}

// Sets or clears environment variables for a test, restoring them after.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied before the change, as setenv and unsetenv may invalidate the pointer
    // from getenv. A null pointer can't initialise a string, hence the empty text for an unset
    // variable.
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    // Undone newest first, so a name set twice gets its first value back. If it held "A", then was
    // cleared and set to "", the entries are "A" and absent; restoring in forward order would end
    // with it unset.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->present) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name;
    // Keeps an unset variable apart from one set to empty text, a difference LanguageMarker
    // depends on.
    bool present;
    std::string value;
  };
  std::vector<Saved> saved_;
};

TEST_F(PosixPlatformTest, LanguageMarkersAreEnvironmentVariables) {
  ScopedEnvironment environment;
  environment.Set("ZELLCID12", nullptr);
  EXPECT_FALSE(platform_.LanguageMarker("ZELLCID12"));
  // Presence alone makes a marker; the value may be empty.
  environment.Set("ZELLCID12", "");
  EXPECT_TRUE(platform_.LanguageMarker("ZELLCID12"));
  EXPECT_FALSE(platform_.LanguageMarker("ZELLCID1"));
  EXPECT_FALSE(platform_.LanguageMarker(""));
  EXPECT_FALSE(platform_.LanguageMarker(nullptr));
}

TEST_F(PosixPlatformTest, LanguageSettingComesFromTheLocaleVariables) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* setting;
  };
  // The first variable that is neither unset nor empty wins, in the order LC_ALL, LC_MESSAGES,
  // LANG, and its value is cut at the first '.' or '@'. In the last row the cut leaves nothing.
  const Case cases[] = {
      {"fr_FR.UTF-8", "de_DE", "it_IT", "fr_FR"},
      {"", "de_DE@euro", "it_IT", "de_DE"},
      {nullptr, nullptr, "DEU", "DEU"},
      {nullptr, "", "ja_JP.eucJP@x", "ja_JP"},
      {nullptr, nullptr, nullptr, ""},
      {nullptr, nullptr, ".UTF-8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Declared inside the loop so that each row's variables are restored before the next row sets
    // its own.
    ScopedEnvironment environment;
    environment.Set("LC_ALL", c.lc_all);
    environment.Set("LC_MESSAGES", c.lc_messages);
    environment.Set("LANG", c.lang);
    // The old contents show that the buffer is terminated even when there is no setting to return.
    char buffer[257] = "junk";
    EXPECT_EQ(platform_.LanguageSetting(buffer, sizeof buffer),
              std::strlen(c.setting));
    EXPECT_STREQ(buffer, c.setting);
  }
  ScopedEnvironment environment;
  environment.Set("LC_ALL", "de_DE");
  // Room for two characters and the terminator, so "de_DE" is cut to "de" and the count is that of
  // the bytes copied.
  char small[3];
  EXPECT_EQ(platform_.LanguageSetting(small, sizeof small), 2u);
  EXPECT_STREQ(small, "de");
  EXPECT_EQ(platform_.LanguageSetting(small, 0), 0u);
}

TEST_F(PosixPlatformTest, LibrariesLoadAndHandOutSymbols) {
  LibraryHandle libc = platform_.LibraryLoad("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(platform_.LibrarySymbol(libc, "strlen"), nullptr);
  EXPECT_EQ(platform_.LibrarySymbol(libc, "GetResDllVersion"), nullptr);
  EXPECT_TRUE(platform_.LibraryFree(libc));
}

TEST_F(PosixPlatformTest, OwnModulePathIsTheProgramsFullPath) {
  char expected[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for the one stored below.
  const ssize_t length = readlink("/proc/self/exe", expected, PATH_MAX - 1);
  ASSERT_GT(length, 0);
  expected[length] = '\0';
  char path[PATH_MAX];
  ASSERT_EQ(platform_.OwnModulePath(path, sizeof path), uint32_t(length));
  EXPECT_STREQ(path, expected);
}

TEST_F(PosixPlatformTest, ErrorModeIsRemembered) {
  const uint32_t original = platform_.SetErrorMode(5);
  EXPECT_EQ(platform_.SetErrorMode(0x8001), 5u);
  // Checks the second mode and, in the same call, restores the mode found at the start for later
  // users of the shared object.
  EXPECT_EQ(platform_.SetErrorMode(original), 0x8001u);
}

}  // namespace
}  // namespace xdb
