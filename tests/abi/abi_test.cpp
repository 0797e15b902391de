// Drives the built library through its exported functions only.
#include <gtest/gtest.h>

extern "C" int AbiMessagesFromC(void);

namespace {

TEST(AbiTest, MessagesThroughTheExports) { EXPECT_EQ(AbiMessagesFromC(), 0); }

}  // namespace
