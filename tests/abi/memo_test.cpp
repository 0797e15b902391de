// Memo fields for the host: texts cleaned for display, binary memos with
// their length, and memory given back to the allocator that made it.
#include <gtest/gtest.h>

#include "tests/abi/host_fixture.h"

namespace xdb::testing {
namespace {

class MemoFieldTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::vector<uint8_t> memo = HeadedFileBytes(512, 1, 1);
    PutHeadedMemo(&memo, 512, 1, "one\x8D\ntwo\xEC\nthree");
    PutHeadedMemo(&memo, 512, 2, "hard\r\nbreak\x8Dkept\tand\x8D");
    binary_.resize(1000);
    for (size_t i = 0; i < binary_.size(); ++i) {
      binary_[i] = static_cast<char>(i * 7);  // zero bytes among them
    }
    PutHeadedMemo(&memo, 512, 3, binary_);
    StoreBytesU32(&memo, 0, 6);
    WriteFile("notes.dbt", memo);
    WriteTable("notes.dbf", {{"NAME", 'C', 4}}, {});
    StatusCode status;
    handles_ = Open("notes.dbf", "notes.dbt", &status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    EXPECT_EQ(Close(handles_), 0);
    HostTest::TearDown();
  }

  std::string Text(int32_t block, StatusCode* status) {
    char* data = nullptr;
    char length[12] = "untouched";
    *status = XDBFetchPersistentMemoField(handles_.memo, block, &data, length);
    std::string text = data != nullptr ? data : "";
    EXPECT_STREQ(length, "untouched");
    EXPECT_EQ(XDBFreePersistentMemoField(&data, 0, 0), 0);
    EXPECT_EQ(data, nullptr);
    return text;
  }

  HostHandles handles_;
  std::string binary_;
};

TEST_F(MemoFieldTest, TextsLoseSoftBreaksAndTabs) {
  StatusCode status;
  EXPECT_EQ(Text(1, &status), "onetwothree");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Text(2, &status), "hard\r\nbreak\x8Dkept and\x8D");
  EXPECT_EQ(status, 0);
}

TEST_F(MemoFieldTest, BinaryMemosComeWithTheirLength) {
  char* data = nullptr;
  char length[12] = {};
  ASSERT_EQ(XDBFetchPersistentMemoField(handles_.memo, -3, &data, length), 0);
  EXPECT_STREQ(length, "1000");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, 1000), binary_);
  EXPECT_EQ(XDBFreePersistentMemoField(&data, 0, 1), 0);
  EXPECT_EQ(data, nullptr);
}

TEST_F(MemoFieldTest, FailedReadsHandNothingOut) {
  char* data = reinterpret_cast<char*>(&handles_);
  char length[12] = "x";
  // Past the file; the most negative value, negated without overflow.
  EXPECT_LT(XDBFetchPersistentMemoField(handles_.memo, 40, &data, length), 0);
  EXPECT_EQ(data, reinterpret_cast<char*>(&handles_));
  EXPECT_LT(XDBFetchPersistentMemoField(handles_.memo, INT32_MIN, &data, length),
            0);
  EXPECT_EQ(data, nullptr);
  EXPECT_STREQ(length, "0");
  // Value 0 asks for a binary memo at block 0, the file's header.
  const StatusCode header =
      XDBFetchPersistentMemoField(handles_.memo, 0, &data, length);
  EXPECT_NE(header, 0) << "the header is no memo";
  if (header >= 0) XDBFreePersistentMemoField(&data, 0, 1);
  // No memo file open under that handle.
  EXPECT_EQ(XDBFetchPersistentMemoField(-1, 1, &data, length), -213);
  EXPECT_EQ(XDBFetchPersistentMemoField(handles_.memo, 1, nullptr, length),
            -221);
  EXPECT_EQ(XDBFetchPersistentMemoField(handles_.memo, -3, &data, nullptr),
            -221);
}

// Whatever the host's flag says, each block goes back to the allocator
// that made it, and only once.
TEST_F(MemoFieldTest, FreeingTrustsNoFlag) {
  char* text = nullptr;
  char* bytes = nullptr;
  char length[12];
  ASSERT_EQ(XDBFetchPersistentMemoField(handles_.memo, 1, &text, length), 0);
  ASSERT_EQ(XDBFetchPersistentMemoField(handles_.memo, -3, &bytes, length), 0);
  char* again = text;
  EXPECT_EQ(XDBFreePersistentMemoField(&text, 0, 1), 0);
  EXPECT_EQ(XDBFreePersistentMemoField(&bytes, 0, 0), 0);
  EXPECT_EQ(XDBFreePersistentMemoField(&again, 0, 0), 0);
  EXPECT_EQ(again, nullptr);
  char own[4] = "abc";
  char* foreign = own;
  EXPECT_EQ(XDBFreePersistentMemoField(&foreign, 0, 1), 0);
  EXPECT_EQ(XDBFreePersistentMemoField(&foreign, 0, 0), 0);
  EXPECT_EQ(XDBFreePersistentMemoField(nullptr, 0, 0), 0);
}

}  // namespace
}  // namespace xdb::testing
