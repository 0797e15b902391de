// Fuzz target: a table, its memo file and its index file, damaged or not,
// opened through the driver's exports as a host opens them, described, read
// record by record, walked in key order both ways the driver offers, sought
// by keys that the input gives, with every memo value fetched and freed.
//
// The input: u16 table size, u16 memo size (0xFFFF: no memo file), a
// control byte, then the table's, the memo file's and the index file's
// bytes; what follows the index file's share is the seek keys' text.
// Control byte: bits 0-3 the tag number (0: by name), bit 4 host types for
// 64-bit floats, bit 5 integer key parts, bits 6-7 the index size share.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_driver.h"
#include "xdb/xdb.h"

namespace xdb::fuzz {
namespace {

const char kTable[] = "fuzz.dbf";
const char kMemo[] = "fuzz.dbt";
const char kIndex[] = "fuzz.mdx";

// Bytes between slots of the record area, to show a write past a slot.
constexpr uint32_t kGuard = 8;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint32_t kRecordsRead = 24;
constexpr uint32_t kKeysWalked = 48;

// The bytes a read writes into a field's slot: by number host types 0 and 1
// are 8-bit and 10 is 32-bit; by key those are 16-bit.
uint32_t SlotSize(const XdbField& field, uint16_t host_type, bool by_key) {
  switch (field.type) {
    case 'C':
      return (field.width < 255 ? field.width : 255) + 1;
    case 'D':
    case 'M':
    case 'B':
      return 4;
    case 'L':
      return 2;
    case 'N':
    case 'F':
      if (host_type == 4 || host_type == 5) return 4;
      if (by_key) return host_type == 6 || host_type == 7 ? 8 : 2;
      if (host_type == 0 || host_type == 1) return 1;
      if (host_type == 10) return 4;
      if (host_type == 6 || host_type == 7) return 8;
      return 2;
    default:
      return 1;
  }
}

// With DRIVER_FUZZ_TRACE set, each call's status goes to standard error.
// Every status is one the driver defines: 0, a warning or a failure.
void Trace(const char* call, StatusCode status, uint32_t number) {
  static const bool tracing = std::getenv("DRIVER_FUZZ_TRACE") != nullptr;
  if (tracing) std::fprintf(stderr, "%s: %d (record %u)\n", call, status, number);
  const bool known = status == 0 || (status >= 201 && status <= 213) ||
                     (status <= -201 && status >= -285);
  if (!known) {
    std::fprintf(stderr, "%s returned the undefined status %d\n", call, status);
    std::abort();
  }
}

class Host {
 public:
  Host(const uint8_t* keys, size_t key_size, uint8_t control)
      : keys_(keys), key_size_(key_size), control_(control) {}

  void Go(bool with_memo) {
    const int32_t tag_number = control_ & 0x0F;
    StatusCode status = XDBOpenForWriteAndRead(
        kTable, with_memo ? kMemo : nullptr, kIndex,
        tag_number == 0 ? "NAME" : nullptr, &table_, &memo_, &index_, &tag_,
        tag_number == 0 ? -1 : tag_number, 0);
    Trace("open", status, 0);
    if (status >= 0 && Describe()) {
      ReadByNumber();
      if (tag_ >= 0) {
        Walk('A');
        Walk('B');
        Seek();
      }
    }
    if (fields_ != nullptr) XDBFreeSavedDataInfo(static_cast<int32_t>(count_), fields_, 0);
    // Whatever the open took is closed, also after a failed open.
    status = XDBCloseDataFile(&table_, &index_, &memo_, &tag_, 0);
    Trace("close", status, 0);
    if (status < 0) {
      // A close whose write-back failed may leave files open; a second
      // close must let them go.
      XDBCloseDataFile(&table_, &index_, &memo_, &tag_, 0);
    }
  }

 private:
  bool Describe() {
    uint32_t record_size = 0;
    if (XDBFetchDataFileInfo(&table_, &count_, &record_size, &fields_, 0) < 0 ||
        fields_ == nullptr) {
      return false;
    }
    uint32_t offset = kGuard;
    bindings_.resize(count_);
    binding_list_.resize(count_);
    for (uint32_t i = 0; i < count_; ++i) {
      FieldBinding& binding = bindings_[i];
      binding.name = fields_[i]->name;
      binding.hostType = (control_ & 0x10) ? 6 : static_cast<uint16_t>(i % 12);
      binding.offset = static_cast<uint16_t>(offset);
      binding_list_[i] = &binding;
      slot_sizes_.push_back(SlotSize(*fields_[i], binding.hostType, false));
      key_slot_sizes_.push_back(SlotSize(*fields_[i], binding.hostType, true));
      offset += std::max(slot_sizes_.back(), key_slot_sizes_.back()) + kGuard;
      if (offset > 0xFF00) return false;
    }
    area_size_ = offset;
    return true;
  }

  // A fresh record area: guards everywhere, which each slot covers.
  void AreaReset() {
    area_.assign(area_size_, kGuardByte);
    empty_.assign(count_ > 0 ? count_ : 1, 0);
  }

  // The guards between slots must be as they were; the memo values that
  // arrived are fetched.
  void AreaCheck(const char* step, bool by_key) {
    const std::vector<uint32_t>& sizes = by_key ? key_slot_sizes_ : slot_sizes_;
    std::vector<bool> covered(area_size_, false);
    for (uint32_t i = 0; i < count_; ++i) {
      for (uint32_t b = 0; b < sizes[i]; ++b) {
        covered[bindings_[i].offset + b] = true;
      }
    }
    for (uint32_t b = 0; b < area_size_; ++b) {
      if (!covered[b] && area_[b] != kGuardByte) {
        std::fprintf(stderr, "%s wrote outside its slots at %u\n", step, b);
        std::abort();
      }
    }
    for (uint32_t i = 0; i < count_; ++i) {
      if (fields_[i]->type != 'M' && fields_[i]->type != 'B') continue;
      int32_t value = 0;
      std::memcpy(&value, area_.data() + bindings_[i].offset, sizeof value);
      if (static_cast<uint32_t>(value) == 0xA5A5A5A5u) continue;
      FetchMemo(value);
    }
  }

  void FetchMemo(int32_t value) {
    if (memo_ < 0 || fetched_ >= 8) return;
    ++fetched_;
    char* data = nullptr;
    char length[12] = {};
    StatusCode status = XDBFetchPersistentMemoField(memo_, value, &data, length);
    Trace("memo", status, static_cast<uint32_t>(value));
    if (status >= 0 && data != nullptr) {
      // The text is read whole, so that a text without its end shows.
      volatile size_t n = value >= 1 ? std::strlen(data) : 0;
      (void)n;
    }
    XDBFreePersistentMemoField(&data, 0, value < 1 ? 1 : 0);
  }

  void ReadByNumber() {
    for (uint32_t n = 0; n <= kRecordsRead; ++n) {
      AreaReset();
      uint32_t number = n;
      uint16_t found = 0;
      StatusCode status = XDBReadRecordByRecnoOrKey(
          &table_, 0, 0, 0, 0, 0, area_.data(), binding_list_.data(),
          empty_.data(), &number, &found);
      Trace("read", status, number);
      AreaCheck("a read by number", false);
      if (status < 0) break;
      if (n > 0 && found == 0) break;
    }
  }

  // The key description: one text part, or two integer parts and a text.
  KeyDescription* Description() {
    parts_[0] = KeyPart{0, 11, 100, 0};
    if (control_ & 0x20) {
      parts_[0] = KeyPart{0, 4, 8, 0};
      parts_[1] = KeyPart{0, 2, 8, 4};
      parts_[2] = KeyPart{0, 11, 20, 8};
      description_.partCount = 3;
    } else {
      description_.partCount = 1;
    }
    for (int i = 0; i < 3; ++i) part_list_[i] = &parts_[i];
    description_.parts = part_list_;
    return &description_;
  }

  void Walk(int32_t mode) {
    // Exactly what the description asks for: a 32-bit and a 16-bit part and
    // a text of at most 100 bytes, or a text of at most 100.
    std::vector<uint8_t> key_area((control_ & 0x20) ? 8 + 101 : 101, 0);
    uint32_t number = 0;
    for (uint32_t i = 0; i < kKeysWalked; ++i) {
      AreaReset();
      uint16_t key_found = 0;
      uint16_t found = 0;
      StatusCode status = XDBReadOrSearchRecordByKey(
          &table_, &tag_, key_area.data(), 0, mode, Description(), &key_found,
          area_.data(), binding_list_.data(), empty_.data(), &number, &found,
          i == 0 ? 1 : 0);
      Trace("walk", status, number);
      AreaCheck("a walk", true);
      if (status != 0 || key_found == 0) break;
    }
  }

  void Seek() {
    static const int32_t kModes[] = {1, 2, 11, 12, 13, 14, 15, 13 + 64};
    size_t at = 0;
    for (int s = 0; s < 6 && at < key_size_; ++s) {
      std::vector<uint8_t> key_area(256, 0);
      const size_t length = keys_[at++] % 120;
      for (size_t i = 0; i < length && at < key_size_ && i < 255; ++i) {
        key_area[i] = keys_[at++];
      }
      const int32_t mode = kModes[at < key_size_ ? keys_[at++] % 8 : 0];
      AreaReset();
      uint16_t key_found = 0;
      uint16_t found = 0;
      uint32_t number = 0;
      StatusCode status = XDBReadOrSearchRecordByKey(&table_, &tag_, key_area.data(), 0, mode,
                                 Description(), &key_found, area_.data(),
                                 binding_list_.data(), empty_.data(), &number,
                                 &found, s & 1);
      Trace("seek", status, number);
      AreaCheck("a seek", true);
    }
  }

  const uint8_t* keys_;
  size_t key_size_;
  uint8_t control_;
  int32_t table_ = -1;
  int32_t memo_ = -1;
  int32_t index_ = -1;
  int32_t tag_ = -1;
  uint32_t count_ = 0;
  XdbField** fields_ = nullptr;
  std::vector<FieldBinding> bindings_;
  std::vector<FieldBinding*> binding_list_;
  std::vector<uint32_t> slot_sizes_;
  std::vector<uint32_t> key_slot_sizes_;
  uint32_t area_size_ = 0;
  std::vector<uint8_t> area_;
  std::vector<uint16_t> empty_;
  int fetched_ = 0;
  KeyPart parts_[3] = {};
  KeyPart* part_list_[3] = {};
  KeyDescription description_ = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform& platform = Engine();
  DriverStart();
  EngineBaseline();
  if (size < 5) return 0;
  size_t rest = size - 5;
  const size_t table_size = std::min<size_t>(data[0] | data[1] << 8, rest);
  const uint16_t memo_field = static_cast<uint16_t>(data[2] | data[3] << 8);
  const bool with_memo = memo_field != 0xFFFF;
  const uint8_t control = data[4];
  const uint8_t* at = data + 5;
  platform.Put(Wide(kTable), at, table_size);
  at += table_size;
  rest -= table_size;
  const size_t memo_size = with_memo ? std::min<size_t>(memo_field, rest) : 0;
  if (with_memo) platform.Put(Wide(kMemo), at, memo_size);
  at += memo_size;
  rest -= memo_size;
  // The index takes all that is left, or all but a share for seek keys.
  static const size_t kKeyShare[] = {0, 16, 64, 200};
  const size_t keys = std::min(kKeyShare[control >> 6], rest);
  platform.Put(Wide(kIndex), at, rest - keys);
  Host(at + rest - keys, keys, control).Go(with_memo);
  // What the driver keeps between calls is its own, not a leak.
  if (SysSlotsInUse() != 0 || platform.OpenCount() != 0 ||
      SysAllocOutstanding() - DriverScratchBlocks() != EngineBaseline()) {
    std::fprintf(stderr, "the driver left %d slots, %zu files, %d blocks\n",
                 SysSlotsInUse(), platform.OpenCount(),
                 SysAllocOutstanding() - DriverScratchBlocks() - EngineBaseline());
    std::abort();
  }
  return 0;
}

}  // namespace xdb::fuzz
