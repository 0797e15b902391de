// Refused platform calls and allocations during insertions and deletions
// that split and merge pages, in both cache modes: each failure gives its
// status and resets the position, nothing leaks, and the file closes,
// opens and checks to its end afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/index_internal.h"
#include "platform/fault_platform.h"
#include "runtime/sys.h"
#include "tests/support/index_write_fixture.h"

namespace xdb::testing {
namespace {

class WriteFaultTest : public IndexWriteTest {
 protected:
  static std::string Num(int n) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04d", n);
    return text;
  }
  // A tag of 4 keys per page holding keys 1, 3, 5, ... (40 of them): one
  // more key splits pages up to the root, deleting a few merges them.
  void Build(int32_t mode) {
    Close();
    NewTag shape;
    shape.key_length = 100;
    shape.open_mode = mode;
    Make(shape);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Add(Num(2 * i + 1), 2 * i + 1), kOk);
    ASSERT_EQ(Reopen(), kOk);
  }
};

TEST_F(WriteFaultTest, EveryRefusedCallLeavesAUsableEngine) {
  const int32_t outstanding = SysAllocOutstanding();  // nothing open
  for (int32_t mode : {0, kMdxOpenWriteThrough}) {
    for (bool deleting : {false, true}) {
      for (FaultForm form : {FaultForm::kRefuse, FaultForm::kShort}) {
        for (uint32_t n = 1;; ++n) {
          Build(mode);
          platform_.Reset();
          platform_.FailAtAny(n, form);
          StatusCode status = kOk;
          // Key 40 lands in a full leaf; deleting 1, 3, 5 empties the first.
          if (deleting) {
            for (int k : {1, 3, 5, 7}) {
              status = Remove(Num(k), static_cast<uint32_t>(k));
              if (IsFailure(status)) break;
            }
          } else {
            for (int k : {40, 42, 44, 46, 48}) {
              status = Add(Num(k), static_cast<uint32_t>(k));
              if (IsFailure(status)) break;
            }
          }
          StatusCode closed = MdxClose(index_);
          platform_.Disarm();
          const bool injected = platform_.Injected() > 0;
          if (IsFailure(closed)) closed = MdxClose(index_);  // once more, unfaulted
          index_ = -1;
          SCOPED_TRACE(std::string(deleting ? "delete" : "insert") + " mode " +
                       std::to_string(mode) + " call " + std::to_string(n) +
                       (form == FaultForm::kShort ? " short" : " refused") + " status " +
                       std::to_string(status));
          EXPECT_EQ(closed, kOk);
          EXPECT_EQ(SysAllocOutstanding(), outstanding) << "leak";
          if (!injected) {
            EXPECT_EQ(status, kOk);
            break;
          }
          // The file opens and the check runs to its end.
          std::u16string name = dir_.Name("t.mdx");
          StatusCode opened = MdxOpen(&index_, name.c_str(), 0);
          EXPECT_FALSE(IsFailure(opened)) << opened;
          if (!IsFailure(opened)) {
            ProblemList problems;
            EXPECT_EQ(MdxCheck(index_, &problems), kOk);
            // Written page by page, the file loses no entry it held when a
            // write is refused: at worst some appear twice until the tag is
            // rebuilt. (A write cut short tears its page; the check finds
            // it and a rebuild repairs it.)
            if (mode == kMdxOpenWriteThrough && form == FaultForm::kRefuse &&
                MdxTagOpenByName(&tag_, index_, "T") == kOk) {
              std::set<uint32_t> records;
              for (const KeyEntry& entry : Forward()) records.insert(entry.second);
              for (int i = 0; i < 40; ++i) {
                const uint32_t r = static_cast<uint32_t>(2 * i + 1);
                if (deleting && r <= 7) continue;
                EXPECT_EQ(records.count(r), 1u) << "record " << r << " lost";
              }
            }
            MdxClose(index_);
            index_ = -1;
          }
          ASSERT_LT(n, 500u);
        }
      }
    }
  }
}

TEST_F(WriteFaultTest, RefusedAllocationsDuringTagChanges) {
  Build(0);
  for (uint32_t n = 1;; ++n) {
    SysAllocFailAt(n);
    StatusCode created = MdxTagCreate(index_, "NEW", 'C', "K", 10);
    StatusCode erased = IsFailure(created) ? kOk : MdxTagErase(index_, "NEW");
    const uint32_t made = SysAllocFailAt(0);
    if (!IsFailure(created) && !IsFailure(erased)) {
      EXPECT_LT(made, n);
      break;
    }
    EXPECT_EQ(IsFailure(created) ? created : erased, kMemoryAllocationError);
    MdxTagErase(index_, "NEW");  // a created tag whose removal failed
    ASSERT_LT(n, 50u);
  }
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  EXPECT_EQ(Forward().size(), 40u);
}

}  // namespace
}  // namespace xdb::testing
