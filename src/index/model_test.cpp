// Random inserts and deletes applied to a tag and to an in-memory model;
// after every step the tag walks like the model both ways and passes the
// structural check. XDB_MODEL_STEPS sets the number of steps (the long run
// of the separate target); the rate is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "index/index.h"
#include "tests/support/index_write_fixture.h"

namespace xdb::testing {
namespace {

// The tag as it should be: keys in tag order, equal keys in the order of
// their insertion.
class Model {
 public:
  Model(bool unique, bool descending) : unique_(unique), descending_(descending) {}

  StatusCode Add(const std::string& key, uint32_t record) {
    std::vector<uint32_t>& records = keys_[key];
    if (unique_ && !records.empty()) return kAlreadyExists;
    if (std::find(records.begin(), records.end(), record) != records.end()) {
      return kAlreadyExists;
    }
    records.push_back(record);
    ++size_;
    return kOk;
  }

  StatusCode Remove(const std::string& key, uint32_t record) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return size_ == 0 ? kFileEmpty : kKeyNotFound;
    std::vector<uint32_t>& records = it->second;
    auto r = unique_ ? records.begin()
                     : std::find(records.begin(), records.end(), record);
    if (r == records.end()) return kKeyNotFound;
    records.erase(r);
    if (records.empty()) keys_.erase(it);
    --size_;
    return size_ == 0 ? kFileEmpty : kOk;
  }

  std::vector<KeyEntry> Entries() const {
    std::vector<KeyEntry> entries;
    auto emit = [&](const std::pair<const std::string, std::vector<uint32_t>>& k) {
      for (uint32_t r : k.second) entries.emplace_back(k.first, r);
    };
    if (descending_) {
      std::for_each(keys_.rbegin(), keys_.rend(), emit);
    } else {
      std::for_each(keys_.begin(), keys_.end(), emit);
    }
    return entries;
  }

  size_t size() const { return size_; }

 private:
  bool unique_;
  bool descending_;
  size_t size_ = 0;
  std::map<std::string, std::vector<uint32_t>> keys_;
};

struct ModelRun {
  const char* name;
  int32_t blocks_per_page;
  int32_t key_type;
  int32_t key_length;
  int32_t open_mode;
};

uint64_t Steps(uint64_t fallback) {
  const char* text = std::getenv("XDB_MODEL_STEPS");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

class ModelTest : public IndexWriteTest,
                  public ::testing::WithParamInterface<ModelRun> {};

TEST_P(ModelTest, TagWalksLikeTheModel) {
  const ModelRun& run = GetParam();
  NewTag shape;
  shape.blocks_per_page = run.blocks_per_page;
  shape.key_type = run.key_type;
  shape.key_length = run.key_length;
  shape.open_mode = run.open_mode;
  Make(shape);
  const bool unique = (run.key_type & kMdxTagUnique) != 0;
  Model model(unique, (run.key_type & kMdxTagDescending) != 0);
  std::vector<std::pair<std::string, uint32_t>> live;
  std::mt19937 random(20261223u + static_cast<uint32_t>(run.key_length));
  const uint64_t steps = Steps(2500);
  // A full check after every step while the run is short; a long run checks
  // every few thousand steps.
  const uint64_t check_every = steps <= 20000 ? 1 : 5000;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t step = 1; step <= steps; ++step) {
    // Phases of growth and shrinkage, so that trees get deep and empty again.
    const bool growing = (step / 700) % 2 == 0;
    const int key_range = 400;
    const bool add = (random() % 100) < (growing ? 65u : 25u);
    std::string text = std::to_string(random() % key_range);
    uint32_t record = 1 + random() % 50;
    if (!add && !live.empty() && random() % 8 != 0) {
      // Mostly entries that are there; now and then one that is not.
      const size_t pick = random() % live.size();
      text = live[pick].first;
      record = live[pick].second;
    }
    const std::string key = Key(text);
    StatusCode expected = add ? model.Add(key, record) : model.Remove(key, record);
    StatusCode got = add ? Add(text, record) : Remove(text, record);
    ASSERT_EQ(got, expected) << "step " << step << (add ? " add " : " remove ")
                             << text << " " << record;
    if (add && got == kOk) {
      live.emplace_back(text, record);
    } else if (!add && (got == kOk || got == kFileEmpty)) {
      // In a unique tag the entry of that key goes, whatever its record.
      for (size_t i = 0; i < live.size(); ++i) {
        if (Key(live[i].first) == key &&
            (unique || live[i].second == record)) {
          live[i] = live.back();
          live.pop_back();
          break;
        }
      }
    }
    if (step % check_every == 0 || step == steps) {
      std::vector<KeyEntry> entries = model.Entries();
      ASSERT_EQ(Forward(), entries) << "step " << step;
      std::reverse(entries.begin(), entries.end());
      ASSERT_EQ(Backward(), entries) << "step " << step;
      ASSERT_EQ(Problems(), std::vector<std::string>{}) << "step " << step;
    }
  }
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  std::printf("%s: %llu operations, %.0f operations per second, %zu keys left\n",
              run.name, static_cast<unsigned long long>(steps),
              seconds > 0 ? static_cast<double>(steps) / seconds : 0.0,
              model.size());
  ASSERT_EQ(Reopen(), kOk);
  EXPECT_EQ(Forward(), model.Entries());
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Tags, ModelTest,
    ::testing::Values(
        ModelRun{"small pages", 1, 'C', 60, 0},
        ModelRun{"unique", 1, 'C' | kMdxTagUnique, 60, 0},
        ModelRun{"descending", 1, 'C' | kMdxTagDescending, 60, 0},
        ModelRun{"unique descending, 2 blocks", 2, 'C' | kMdxTagUnique | kMdxTagDescending, 100, 0},
        ModelRun{"2 blocks", 2, 'C', 40, 0},
        ModelRun{"write-through", 1, 'C', 100, kMdxOpenWriteThrough}),
    [](const ::testing::TestParamInfo<ModelRun>& param) {
      std::string name = param.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace xdb::testing
