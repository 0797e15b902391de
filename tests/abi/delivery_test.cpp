// What a host laid out for the interface finds in its buffers: the width of
// each numeric slot by host type in both reads, binary memo slots in keyed
// reads, and the key parts of a walk. Every area is filled with a guard byte
// first and compared whole, so a write of the wrong width or place shows.
#include <gtest/gtest.h>

#include "tests/abi/host_fixture.h"
#include "tests/support/index_bytes.h"

namespace xdb::testing {
namespace {

const std::vector<DbfField> kFields = {
    {"NAME", 'C', 4}, {"V", 'N', 6, 1}, {"BLOB", 'B', 10}};
enum { kName, kValue, kBlob };
constexpr uint8_t kGuard = 0xAB;

std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// A slot's bytes as written: value, then the guard to the slot's end.
std::vector<uint8_t> Slot(const std::vector<uint8_t>& value) {
  std::vector<uint8_t> slot(HostArea::kSlotSize, kGuard);
  std::copy(value.begin(), value.end(), slot.begin());
  return slot;
}
template <typename T>
std::vector<uint8_t> Slot(T value) {
  return Slot(Bytes(&value, sizeof value));
}

std::vector<uint8_t> SlotOf(const HostArea& area, size_t i) {
  return Bytes(const_cast<HostArea&>(area).area() + i * HostArea::kSlotSize,
               HostArea::kSlotSize);
}

class DeliveryTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteTable("nums.dbf", kFields,
               {{"A003", "300", "9"}, {"B001", "-1", "4"}});
    MdxBuilder index;
    MdxTagShape name;
    name.name = "NAME";
    name.key_length = 4;
    name.entries = {{"A003", 1}, {"B001", 2}};
    index.AddTag(name);
    MdxTagShape pair;
    pair.name = "VNAME";
    pair.key_length = 12;
    pair.expression = "STR(V,8,0)+NAME";
    pair.entries = {{"      -1B001", 2}, {"     300A003", 1}};
    index.AddTag(pair);
    WriteFile("nums.mdx", index.Bytes());
  }

  HostHandles OpenTag(const char* tag) {
    StatusCode status;
    HostHandles h = OpenIndexed("nums.dbf", nullptr, tag, -1, &status);
    EXPECT_EQ(status, 0);
    return h;
  }

  // A keyed read of record n: an exact seek of its name on tag NAME.
  StatusCode ReadByKey(HostHandles& h, const char* name, HostArea& area,
                       uint16_t* found) {
    char key[8] = {};
    std::memcpy(key, name, std::strlen(name));
    KeyPart part{0, 11, 4, 0};
    KeyPart* parts[] = {&part};
    KeyDescription description{1, parts};
    uint16_t key_found = 9;
    uint32_t record = 0;
    return XDBReadOrSearchRecordByKey(&h.table, &h.tag, key, 0, 1,
                                      &description, &key_found, area.area(),
                                      area.bindings(), area.empty(), &record,
                                      found, 0);
  }
};

TEST_F(DeliveryTest, NumericSlotsTakeTheWidthOfTheirHostType) {
  // 300 by host type, read by number and by key: by number 0 and 1 are one
  // byte (300 kept to 255) and 10 four; by key only 4 and 5 are 32-bit.
  // Host types the interface names nothing for are 16-bit in both.
  const std::vector<uint8_t> one = {0xFF};
  const auto i16 = Slot(static_cast<int16_t>(300));
  const auto i32 = Slot(static_cast<int32_t>(300));
  const auto f64 = Slot(30000.0);
  struct Case {
    uint16_t host_type;
    std::vector<uint8_t> by_number;
    std::vector<uint8_t> by_key;
  } cases[] = {
      {0, Slot(one), i16},  {1, Slot(one), i16},  {2, i16, i16},
      {3, i16, i16},        {4, i32, i32},        {5, i32, i32},
      {6, f64, f64},        {7, f64, f64},        {8, i16, i16},
      {9, i16, i16},        {10, i32, i16},       {11, i16, i16},
      {12, i16, i16},       {300, i16, i16},      {65535, i16, i16},
  };
  HostHandles h = OpenTag("NAME");
  for (const Case& c : cases) {
    HostArea by_number(kFields.size(), {0, c.host_type});
    by_number.Fill(kGuard);
    uint16_t found = 9;
    ASSERT_EQ(Read(h, 1, by_number, &found), 0) << c.host_type;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(SlotOf(by_number, kValue), c.by_number) << c.host_type;
    EXPECT_EQ(by_number.Text(kName), "A003");

    HostArea by_key(kFields.size(), {0, c.host_type});
    by_key.Fill(kGuard);
    found = 9;
    ASSERT_EQ(ReadByKey(h, "A003", by_key, &found), 0) << c.host_type;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(SlotOf(by_key, kValue), c.by_key) << c.host_type;
    EXPECT_EQ(by_key.empty()[kValue], 0);
  }
  EXPECT_EQ(Close(h), 0);
}

TEST_F(DeliveryTest, MinusOneIsEmptyOnlyForHostTypeTenByNumber) {
  HostHandles h = OpenTag("NAME");
  HostArea by_number(kFields.size(), {0, 10});
  by_number.Fill(kGuard);
  uint16_t found = 0;
  ASSERT_EQ(Read(h, 2, by_number, &found), 0);
  EXPECT_EQ(SlotOf(by_number, kValue), Slot(static_cast<int32_t>(-1)));
  EXPECT_EQ(by_number.empty()[kValue], 1);

  HostArea by_key(kFields.size(), {0, 10});
  by_key.Fill(kGuard);
  ASSERT_EQ(ReadByKey(h, "B001", by_key, &found), 0);
  EXPECT_EQ(SlotOf(by_key, kValue), Slot(static_cast<int16_t>(-1)));
  EXPECT_EQ(by_key.empty()[kValue], 0);
  EXPECT_EQ(Close(h), 0);
}

TEST_F(DeliveryTest, KeyedReadsLeaveBinaryMemoSlotsUntouched) {
  HostHandles h = OpenTag("NAME");
  HostArea by_number(kFields.size());
  by_number.Fill(kGuard);
  uint16_t found = 0;
  ASSERT_EQ(Read(h, 1, by_number, &found), 0);
  EXPECT_EQ(SlotOf(by_number, kBlob), Slot(static_cast<int32_t>(-9)));

  HostArea by_key(kFields.size());
  by_key.Fill(kGuard);
  ASSERT_EQ(ReadByKey(h, "A003", by_key, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(SlotOf(by_key, kBlob), Slot(std::vector<uint8_t>{}));
  EXPECT_EQ(by_key.Text(kName), "A003");
  EXPECT_EQ(Close(h), 0);
}

// The key area of a walk: 64 bytes of guard, parts at 0 and 32.
struct WalkKey {
  WalkKey(uint16_t type0, uint32_t width0, uint16_t type1 = 0,
          uint32_t width1 = 0)
      : parts{{0, type0, width0, 0}, {0, type1, width1, 32}},
        count(type1 != 0 ? 2 : 1) {
    std::memset(area, kGuard, sizeof area);
  }
  KeyDescription* Description() {
    pointers[0] = &parts[0];
    pointers[1] = &parts[1];
    description = {count, pointers};
    return &description;
  }
  // The area as expected: the guard with these bytes at 0 and at 32.
  std::vector<uint8_t> With(const std::vector<uint8_t>& at0,
                            const std::vector<uint8_t>& at32 = {}) const {
    std::vector<uint8_t> bytes(sizeof area, kGuard);
    std::copy(at0.begin(), at0.end(), bytes.begin());
    std::copy(at32.begin(), at32.end(), bytes.begin() + 32);
    return bytes;
  }
  std::vector<uint8_t> Area() const { return Bytes(area, sizeof area); }

  KeyPart parts[2];
  int32_t count;
  KeyPart* pointers[2] = {};
  KeyDescription description{};
  uint8_t area[64];
};

std::vector<uint8_t> Text(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

TEST_F(DeliveryTest, WalksDecodeKeysWholeAndOnlyAfterTheFirstStep) {
  struct Case {
    const char* tag;
    int32_t mode;
    WalkKey key;
    std::vector<uint8_t> second;  // the key area after the second step
  } cases[] = {
      // A text part takes the whole key, whatever its width.
      {"NAME", 'A', WalkKey(11, 2), Text("B001")},
      {"NAME", 'B', WalkKey(11, 2), Text("B001")},
      // An integer part reads 8 characters; a text part after it starts
      // there and runs to the key's end.
      {"VNAME", 'A', WalkKey(4, 3, 11, 4), {}},
      // A text part first takes the key; the integer part after it starts
      // past the key's end and reads 0, in its 16 bits.
      {"VNAME", 'A', WalkKey(11, 8, 2, 8), {}},
  };
  cases[2].second = cases[2].key.With(Bytes("\x2C\x01\0\0", 4), Text("A003"));
  cases[3].second = cases[3].key.With(Text("     300A003"), {0, 0});
  cases[0].second = cases[0].key.With(cases[0].second);
  cases[1].second = cases[1].key.With(cases[1].second);
  for (Case& c : cases) {
    HostHandles h = OpenTag(c.tag);
    HostArea area(kFields.size());
    auto step = [&](int16_t restart) {
      uint16_t key_found = 9, record_found = 9;
      uint32_t record = 0;
      EXPECT_EQ(XDBReadOrSearchRecordByKey(
                    &h.table, &h.tag, c.key.area, 0, c.mode,
                    c.key.Description(), &key_found, area.area(),
                    area.bindings(), area.empty(), &record, &record_found,
                    restart),
                0);
      EXPECT_EQ(key_found, 1);
      EXPECT_EQ(record_found, 1);
    };
    // The first step puts the tag on its first key: the key area stays.
    step(1);
    EXPECT_EQ(c.key.Area(), c.key.With({})) << c.tag << " " << c.mode;
    step(0);
    EXPECT_EQ(c.key.Area(), c.second) << c.tag << " " << c.mode;
    EXPECT_EQ(Close(h), 0);
  }
}

}  // namespace
}  // namespace xdb::testing
