// Test fixtures: a fresh directory per test and the engine started around it.
#ifndef XDB_TESTS_SUPPORT_TEMP_DIR_H_
#define XDB_TESTS_SUPPORT_TEMP_DIR_H_

#include <gtest/gtest.h>

#include "tests/support/file_fixture.h"

namespace xdb::testing {

// Starts the engine as the driver does (2000 handles, options 0x100) for each
// test and shuts it down after, with a temporary directory at hand.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempDir dir_;
};

}  // namespace xdb::testing

#endif  // XDB_TESTS_SUPPORT_TEMP_DIR_H_
