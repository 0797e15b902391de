// Test fixtures: the engine started around a test.
#include "tests/support/temp_dir.h"

#include "runtime/sys.h"

namespace xdb::testing {

void EngineTest::SetUp() { ASSERT_EQ(SysInit(2000, 0x100), kOk); }

void EngineTest::TearDown() {
  SysTerm();
  SysAllocFailAt(0);
}

}  // namespace xdb::testing
