// Existing files whose exact name does not exist open by the one name that
// matches ignoring case; several matches and none are both "not found", and
// files are created with exactly the names given.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace xdb {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

class NameCaseTest : public ::testing::Test {
 protected:
  bool Opens(const std::string& name) {
    FileHandle file = kInvalidFile;
    const bool ok =
        PlatformNative().FileOpen(dir_.Name(name).c_str(), true, true, &file);
    if (ok) PlatformNative().FileClose(file);
    return ok;
  }
  TempDir dir_;
};

TEST_F(NameCaseTest, TheOneFileThatMatchesIgnoringCaseOpens) {
  WriteFileBytes(dir_.Path("PEOPLE.MDX"), {1});
  EXPECT_TRUE(Opens("PEOPLE.MDX"));
  EXPECT_TRUE(Opens("PEOPLE.mdx"));
  EXPECT_TRUE(Opens("people.mdx"));
  EXPECT_FALSE(Opens("people.md"));
  EXPECT_FALSE(Opens("peoplex.mdx"));
  EXPECT_EQ(PlatformNative().FileLastFailure(), FileFailure::kNotFound);
  // Two names that match: neither is taken.
  WriteFileBytes(dir_.Path("Orders.dbf"), {1});
  WriteFileBytes(dir_.Path("ORDERS.DBF"), {2});
  EXPECT_FALSE(Opens("orders.dbf"));
  EXPECT_EQ(PlatformNative().FileLastFailure(), FileFailure::kNotFound);
  EXPECT_TRUE(Opens("Orders.dbf"));
  // Only the last part of the path is matched so.
  EXPECT_FALSE(Opens("../" + std::string("PEOPLE.MDX")));
}

TEST_F(NameCaseTest, FilesAreCreatedWithTheNamesGiven) {
  WriteFileBytes(dir_.Path("T.DBT"), {1});
  FileHandle file = kInvalidFile;
  ASSERT_TRUE(PlatformNative().FileCreate(dir_.Name("t.dbt").c_str(), &file));
  PlatformNative().FileClose(file);
  EXPECT_TRUE(testing::FileExists(dir_.Path("t.dbt")));
  EXPECT_EQ(testing::ReadFileBytes(dir_.Path("T.DBT")).size(), 1u);
}

}  // namespace
}  // namespace xdb
