// Fuzz target: a host's writes through the driver's exports. A table, its
// memo file and its index file (two tags) take a script of steps: appends
// with keys (field puts or record images, one tag or several), rewrites,
// deletions through keys, memo texts, emptying the table, closing and
// reopening, reading back by number and in key order.
//
// The input's first byte chooses the start. Bit 0 set: the files are made
// new by the driver itself (XDBCreateTableNIndex), and the target keeps a
// model of every record and of each tag's entries: what was written must
// read back, and the index must check clean holding exactly the model's
// entries. Bit 0 clear: u16 table, memo (0xFFFF: none) and index sizes, then
// those files' bytes, damaged or not; the script runs over them and only a
// crash, a sanitizer report, a hang, a write outside the host's slots, an
// undefined status or a leak stops the run. The script follows either way.
//
// With DRIVER_FUZZ_DISK set to a directory (best on a memory file system),
// the files live there and the engine runs over the system's own platform,
// so that its file access (positioned reads, the sizes it keeps, the mapped
// read window) is fuzzed too.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "date/date.h"
#include "fuzz/fuzz_driver.h"
#include "index/check.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb::fuzz {
namespace {

// The files' names: plain in memory, under the directory on disk.
std::string g_table = "wfuzz.dbf";
std::string g_memo = "wfuzz.dbt";
std::string g_index = "wfuzz.mdx";

constexpr uint32_t kGuard = 8;
constexpr uint8_t kGuardByte = 0xA5;
constexpr int kStepsMax = 64;
// At most this many records are appended many at a time (on disk, enough
// for a table past one mapped read window), and a walk takes at most this
// many steps.
constexpr uint32_t kManyMax = 600;
constexpr uint32_t kManyOnDiskMax = 8000;
constexpr uint32_t kWalkMax = 9000;
constexpr int kLooksMax = 8;

bool OnDisk();

void Keep();

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "driver_write_fuzz: %s (%ld, %ld)\n", what, a, b);
  Keep();
  std::abort();
}

// Every status an export returns is one the driver defines.
StatusCode Defined(const char* call, StatusCode status) {
  static const bool tracing = std::getenv("DRIVER_FUZZ_TRACE") != nullptr;
  if (tracing) std::fprintf(stderr, "%s: %d\n", call, status);
  const bool known = status == 0 || (status >= 201 && status <= 213) ||
                     (status <= -201 && status >= -285);
  if (!known) Fail(call, status);
  return status;
}

// The script: bytes taken one at a time, zeros once it is used up.
class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The fields of a table the target makes, and what the model knows of a
// record.
constexpr uint32_t kNameWidth = 12;
struct Values {
  std::string name;   // no trailing spaces
  double amount = 0;  // as it reads back: a multiple of 0.25, or rounded
  double given = 0;   // as it is put
  int32_t year = 0, month = 0, day = 0;  // year 0: blank
  uint8_t flag = 0;   // 1 or 0
  std::string memo;   // empty: no memo (block 0)
  // The deletion flag, when the model knows it (a field put leaves the
  // flag of whatever record the buffer last held).
  enum { kLive, kDeleted, kUnknown } state = kUnknown;
};

// Image layout of those fields: deletion flag, NAME C 12, AMOUNT N 9.2,
// HIRED D, FLAG L, NOTES M.
constexpr uint32_t kImageName = 1;
constexpr uint32_t kImageAmount = kImageName + kNameWidth + 1;
constexpr uint32_t kImageHired = kImageAmount + 8;
constexpr uint32_t kImageFlag = kImageHired + 11;
constexpr uint32_t kImageNotes = kImageFlag + 1;
constexpr uint32_t kImageSize = kImageNotes + 4;

std::string NameKey(const Values& v) {
  std::string key = v.name;
  key.resize(kNameWidth, ' ');
  return key;
}

std::string AmountKey(const Values& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%9.2f", v.amount);
  return text;
}

std::string DateText(const Values& v) {
  if (v.year == 0) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", v.year, v.month, v.day);
  return text;
}

Values MakeValues(Script& script) {
  static const char kLetters[] = "ABCAB0 Z";
  Values v;
  const uint8_t shape = script.Byte();
  const uint32_t length = shape % (kNameWidth + 1);
  for (uint32_t i = 0; i < length; ++i) {
    v.name.push_back(kLetters[script.Byte() % 8]);
  }
  while (!v.name.empty() && v.name.back() == ' ') v.name.pop_back();
  v.amount = static_cast<int16_t>(script.Word()) / 4.0;
  if (shape & 0x80) {
    // Any number of thousandths that fits the field: it is stored with
    // two places, its decimal text rounded half away from zero (a
    // warning), and that rounded number reads back.
    uint32_t bits = script.Word();
    bits |= static_cast<uint32_t>(script.Word()) << 16;
    const int32_t thousandths = static_cast<int32_t>(bits % 199998000u) - 99999000;
    v.given = thousandths / 1000.0;
    const int32_t hundredths = (thousandths + (thousandths < 0 ? -5 : 5)) / 10;
    v.amount = hundredths / 100.0;
  } else {
    v.given = v.amount;
  }
  if (shape & 0x10) {
    v.year = 1990 + script.Byte() % 40;
    v.month = 1 + script.Byte() % 12;
    v.day = 1 + script.Byte() % 28;
  }
  v.flag = (shape >> 5) & 1;
  if (shape & 0x40) {
    const uint32_t size = 1 + script.Byte() * 3u;
    const char fill = static_cast<char>('a' + script.Byte() % 26);
    for (uint32_t i = 0; i < size; ++i) {
      v.memo.push_back(i % 61 == 60 ? '\n' : static_cast<char>(fill + i % 3));
    }
  }
  return v;
}

class Host {
 public:
  Host(Script& script, bool modelled) : script_(script), modelled_(modelled) {}

  void Go(bool with_memo) {
    with_memo_ = with_memo;
    if (!Open()) {
      Close();
      return;
    }
    for (int step = 0; step < kStepsMax && script_.More(); ++step) {
      const uint8_t op = script_.Byte();
      switch (op % 10) {
        case 0: AppendByPuts(); break;
        case 1: AppendByImage(); break;
        case 2: UpdateByPuts(); break;
        case 3: UpdateByImage(); break;
        case 4: if (op >= 200) DeleteMany(); else Delete(); break;
        case 5: Close(); if (!Open()) { Close(); return; } break;
        case 6: if (Looks()) ReadBack(); break;
        case 7: if (op >= 200) Drop(); else if (Looks()) Walk(op & 0x10 ? 'B' : 'A'); break;
        case 8: if (op >= 200) ReopenTag(); else PutRaw(); break;
        default: if (op >= 200) AppendMany(); else WriteMemoDirectly(); break;
      }
    }
    ReadBack();
    Close();
    if (modelled_) {
      // Reopened as it was left: every record and entry reads back.
      if (!Open()) Fail("the files do not reopen");
      ReadBack();
      CheckIndex();
      Close();
    }
  }

 private:
  using Entries = std::set<std::pair<std::string, uint32_t>>;

  // Reads and walks in the script, at most a few of them: each costs as
  // much as the table is long. The end of the script reads back anyway.
  bool Looks() { return ++looks_ <= kLooksMax; }

  bool Open() {
    StatusCode status = Defined("open", XDBOpenForWriteAndRead(
        g_table.c_str(), with_memo_ ? g_memo.c_str() : nullptr, g_index.c_str(), "NAME", &table_, &memo_,
        &index_, &tags_[0], -1, 0));
    if (status < 0) {
      if (modelled_) Fail("open", status);
      return false;
    }
    tags_[1] = -1;
    status = Defined("open tag", XDBOpenTag("AMOUNT", index_, &tags_[1], -1));
    if (status < 0) {
      if (modelled_) Fail("open tag", status);
      tags_[1] = -1;
    }
    return Describe();
  }

  void Close() {
    if (fields_ != nullptr) {
      XDBFreeSavedDataInfo(static_cast<int32_t>(count_), fields_, 0);
      fields_ = nullptr;
    }
    if (tags_[1] >= 0) Defined("close tag", XDBCloseTag(tags_[1]));
    tags_[1] = -1;
    StatusCode status = Defined(
        "close", XDBCloseDataFile(&table_, &index_, &memo_, &tags_[0], 0));
    if (status < 0) {
      if (modelled_) Fail("close", status);
      Defined("close again",
              XDBCloseDataFile(&table_, &index_, &memo_, &tags_[0], 0));
    }
    table_ = memo_ = index_ = tags_[0] = -1;
  }

  bool Describe() {
    uint32_t record_size = 0;
    count_ = 0;
    if (Defined("describe", XDBFetchDataFileInfo(&table_, &count_, &record_size,
                                                 &fields_, 0)) < 0 ||
        fields_ == nullptr) {
      if (modelled_) Fail("describe");
      return false;
    }
    bindings_.assign(count_, FieldBinding{});
    binding_list_.assign(count_, nullptr);
    slot_sizes_.clear();
    image_size_ = 1;
    uint32_t offset = kGuard;
    for (uint32_t i = 0; i < count_; ++i) {
      FieldBinding& binding = bindings_[i];
      binding.name = fields_[i]->name;
      binding.hostType = 6;
      binding.offset = static_cast<uint16_t>(offset);
      binding_list_[i] = &binding;
      const uint32_t width = fields_[i]->width;
      uint32_t slot = fields_[i]->type == 'C' ? (width < 255 ? width : 255) + 1
                      : fields_[i]->type == 'L' ? 2 : fields_[i]->type == 'N' ||
                        fields_[i]->type == 'F' || fields_[i]->type == 'T' ? 8 : 4;
      slot_sizes_.push_back(slot);
      offset += slot + kGuard;
      // Room for any caller form of the field in an image.
      image_size_ += width + 16;
      if (offset > 0xFF00) return false;
    }
    area_size_ = offset;
    if (modelled_ && (count_ != 5 || image_size_ < kImageSize)) Fail("fields");
    return true;
  }

  // --- the model
  std::string KeyOf(int tag, const Values& v) const {
    return tag == 0 ? NameKey(v) : AmountKey(v);
  }

  // The tag an append or rewrite names: NAME, AMOUNT or none.
  int PickTag() { return script_.Byte() % 3; }
  int32_t TagHandle(int tag) const { return tag < 2 ? tags_[tag] : -1; }

  // The record a step names: mostly one that exists.
  uint32_t PickRecord() {
    const uint8_t b = script_.Byte();
    if (modelled_ && !records_.empty() && b < 240) {
      return 1 + b % static_cast<uint32_t>(records_.size());
    }
    return b % 48;
  }

  void ModelAppend(uint32_t record, const Values& v, const int* tags, int n) {
    if (record != records_.size() + 1) Fail("appended as", record);
    records_.push_back(v);
    for (int i = 0; i < n; ++i) {
      if (tags[i] < 2) entries_[tags[i]].insert({KeyOf(tags[i], v), record});
    }
  }

  // The keys move in every open tag whose key changed; the named tag gets
  // the new key whatever it held.
  void ModelUpdate(uint32_t record, const Values& v, int tag) {
    const Values former = records_[record - 1];
    records_[record - 1] = v;
    // A rewrite that names no tag leaves every key as it was.
    if (tag == 2) return;
    for (int t = 0; t < 2; ++t) {
      const std::string before = KeyOf(t, former), after = KeyOf(t, v);
      if (t != tag && before == after) continue;
      if (before != after) entries_[t].erase({before, record});
      entries_[t].insert({after, record});
    }
  }

  bool Exists(uint32_t record) const {
    return record >= 1 && record <= records_.size();
  }

  // A rewrite of a record the model holds succeeds, of any other fails.
  void ExpectUpdate(uint32_t record, const Values& v, int tag,
                    StatusCode status, const char* what) {
    if (!modelled_) return;
    if (!Exists(record)) {
      Expect(status < 0, what, status);
      return;
    }
    Expect(status == 0 || status == 211, what, status);
    ModelUpdate(record, v, tag);
  }

  // --- the steps
  StatusCode PutFields(const Values& v) {
    char name[kNameWidth + 1] = {};
    std::memcpy(name, v.name.data(), v.name.size());
    std::string date = DateText(v);
    StatusCode status = Defined("put", XDBPutFieldData(table_, memo_, name, 'C', 0, nullptr, nullptr));
    if (status >= 0) status = Defined("put", XDBPutFieldData(table_, memo_, &v.given, 'N', 0, "AMOUNT", nullptr));
    if (status >= 0) status = Defined("put", XDBPutFieldData(table_, memo_, date.c_str(), 'D', 2, nullptr, nullptr));
    if (status >= 0) status = Defined("put", XDBPutFieldData(table_, memo_, &v.flag, 'L', 3, nullptr, nullptr));
    if (status >= 0) {
      if (!v.memo.empty()) {
        status = Defined("put memo", XDBPutFieldData(table_, memo_, v.memo.c_str(), 'M', 4, nullptr, nullptr));
      } else {
        const int32_t none = 0;
        status = Defined("put", XDBPutFieldData(table_, memo_, &none, 'I', 4, nullptr, nullptr));
      }
    }
    return status;
  }

  // The image of v; its memo written first through the memo export.
  StatusCode Image(const Values& v, uint8_t flag, std::vector<uint8_t>* image) {
    image->assign(image_size_ > kImageSize ? image_size_ : kImageSize, 0);
    (*image)[0] = flag;
    std::memcpy(image->data() + kImageName, v.name.data(), v.name.size());
    std::memcpy(image->data() + kImageAmount, &v.given, sizeof v.given);
    std::string date = DateText(v);
    std::memcpy(image->data() + kImageHired, date.c_str(), date.size() + 1);
    (*image)[kImageFlag] = v.flag;
    uint32_t block = 0;
    if (!v.memo.empty()) {
      StatusCode status = Defined("memo", XDBInsertRecordAndTag(
          memo_, v.memo.c_str(), &block, 1, -1, 0));
      if (status < 0) return status;
    }
    std::memcpy(image->data() + kImageNotes, &block, sizeof block);
    return kOk;
  }

  void Expect(bool ok, const char* what, StatusCode status) {
    if (modelled_ && !ok) Fail(what, status);
  }

  void AppendByPuts() {
    const Values v = MakeValues(script_);
    const int tag = PickTag();
    StatusCode status = modelled_ ? PutFields(v) : kOk;
    Expect(status >= 0, "puts", status);
    uint32_t record = 0;
    status = Defined("append", XDBInsertRecordAndTag(table_, nullptr, &record,
                                                     0, TagHandle(tag), 0));
    Expect(status >= 0 && status != 211, "append", status);
    if (modelled_) ModelAppend(record, v, &tag, 1);
  }

  void AppendByImage() {
    const Values v = MakeValues(script_);
    const uint8_t b = script_.Byte();
    const int32_t count = b % 3;
    const int tags[2] = {(b >> 2) & 1, 1 - ((b >> 2) & 1)};
    const int32_t handles[2] = {tags_[tags[0]], tags_[tags[1]]};
    std::vector<uint8_t> image;
    StatusCode status = Image(v, ' ', &image);
    Expect(status >= 0, "image", status);
    if (status < 0) return;
    uint32_t record = 0;
    status = Defined("append image", XDBInsertRecordAndTagsForZPH(
        table_, image.data(), &record, 0, const_cast<int32_t*>(handles), count));
    Expect(status >= 0 && status != 211, "append image", status);
    Values written = v;
    written.state = Values::kLive;
    if (modelled_) ModelAppend(record, written, tags, count);
  }

  void UpdateByPuts() {
    const Values v = MakeValues(script_);
    const int tag = PickTag();
    uint32_t record = PickRecord();
    if (modelled_ && records_.empty()) return;
    StatusCode status = modelled_ ? PutFields(v) : kOk;
    Expect(status >= 0, "puts", status);
    status = Defined("update", XDBUpdateRecord(table_, TagHandle(tag), nullptr,
                                               &record, 0));
    ExpectUpdate(record, v, tag, status, "update");
  }

  void UpdateByImage() {
    const Values v = MakeValues(script_);
    const int tag = PickTag();
    const uint8_t flag = script_.Byte() & 1 ? '*' : ' ';
    uint32_t record = PickRecord();
    if (modelled_ && records_.empty()) return;
    std::vector<uint8_t> image;
    StatusCode status = Image(v, flag, &image);
    Expect(status >= 0, "image", status);
    if (status < 0) return;
    status = Defined("update image", XDBUpdateRecord(
        table_, TagHandle(tag), image.data(), &record, 0));
    Values written = v;
    written.state = flag == '*' ? Values::kDeleted : Values::kLive;
    ExpectUpdate(record, written, tag, status, "update image");
  }

  // Deletes a record through a tag with its key, or with another key.
  void Delete() {
    const int tag = script_.Byte() % 2;
    uint32_t record = PickRecord();
    const uint8_t how = script_.Byte();
    std::string key;
    if (modelled_ && record >= 1 && record <= records_.size() && how < 200) {
      key = KeyOf(tag, records_[record - 1]);
    } else {
      for (int i = how % 14; i > 0; --i) key.push_back(static_cast<char>(script_.Byte()));
    }
    key.resize(key.size() + 16, '\0');
    int32_t table = table_, handle = tags_[tag];
    StatusCode status = Defined("delete", XDBDeleteRecord(
        &table, &handle, key.data(), &record, 0));
    if (!modelled_) return;
    const bool exists = Exists(record);
    Expect(exists ? status >= 0 : status < 0, "delete", status);
    if (exists) {
      records_[record - 1].state = Values::kDeleted;
      std::string stored = key.c_str();
      stored.resize(tag == 0 ? kNameWidth : 9, ' ');
      entries_[tag].erase({stored, record});
    }
  }

  // Many records at once, so that tags grow past a page: names and amounts
  // from a few values, so that equal keys span pages.
  void AppendMany() {
    const uint8_t size = script_.Byte();
    const uint32_t count = OnDisk() && size >= 250 ? 2000 : 20 + size % 100;
    if (many_ + count > (OnDisk() ? kManyOnDiskMax : kManyMax)) return;
    many_ += count;
    uint32_t seed = script_.Byte();
    static const char* const kNames[] = {"A", "AB", "ABC", "B", "BA", "C0", "Z Z", ""};
    int32_t handles[2] = {tags_[0], tags_[1]};
    const int tags[2] = {0, 1};
    for (uint32_t i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      Values v;
      v.name = kNames[(seed >> 16) % 8];
      v.amount = v.given = static_cast<double>(static_cast<int32_t>((seed >> 8) % 64) - 32);
      v.flag = seed & 1;
      v.state = Values::kLive;
      std::vector<uint8_t> image;
      if (Image(v, ' ', &image) < 0) return;
      uint32_t record = 0;
      StatusCode status = Defined("append many", XDBInsertRecordAndTagsForZPH(
          table_, image.data(), &record, 0, handles, 2));
      Expect(status >= 0 && status != 211, "append many", status);
      if (status < 0) return;
      if (modelled_) ModelAppend(record, v, tags, 2);
    }
  }

  // Deletes every step-th record from first on through one tag, with its
  // key.
  void DeleteMany() {
    const int tag = script_.Byte() % 2;
    const uint32_t step = 1 + script_.Byte() % 4;
    const uint32_t last = modelled_ ? static_cast<uint32_t>(records_.size()) : 64;
    for (uint32_t record = 1 + script_.Byte() % 3; record <= last; record += step) {
      std::string key = modelled_ ? KeyOf(tag, records_[record - 1]) : std::string("A");
      key.resize(key.size() + 16, '\0');
      int32_t table = table_, handle = tags_[tag];
      uint32_t number = record;
      StatusCode status = Defined("delete many", XDBDeleteRecord(
          &table, &handle, key.data(), &number, 0));
      if (!modelled_) continue;
      Expect(status >= 0, "delete many", status);
      records_[record - 1].state = Values::kDeleted;
      entries_[tag].erase({KeyOf(tag, records_[record - 1]), record});
    }
  }

  // The second tag closed and opened again by its number (the tag table
  // keeps tags in name order: AMOUNT is the first); its entries stay.
  void ReopenTag() {
    if (tags_[1] >= 0) Defined("close tag", XDBCloseTag(tags_[1]));
    tags_[1] = -1;
    StatusCode status = Defined("open tag", XDBOpenTag(nullptr, index_, &tags_[1], 1));
    if (status < 0) {
      Expect(false, "open tag by number", status);
      tags_[1] = -1;
    }
  }

  void Drop() {
    int32_t table = table_;
    StatusCode status = Defined("drop", XDBDropTable(&table, 0));
    Expect(status == 0, "drop", status);
    if (modelled_) {
      records_.clear();
      entries_[0].clear();
      entries_[1].clear();
    }
  }

  // Field puts of the script's own bytes, any field, any type.
  void PutRaw() {
    static const int32_t kTypes[] = {'C', 'N', 'D', 'L', 'M', 'B', 'F', 'I'};
    const uint8_t b = script_.Byte();
    uint32_t field = script_.Byte() % (count_ + 1);
    // Memo texts and binary values mostly go to a field that holds a block.
    if ((b & 0x80) != 0) {
      for (uint32_t i = 0; i < count_; ++i) {
        if (fields_[i]->type == 'M' || fields_[i]->type == 'B') field = i;
      }
    }
    uint8_t value[300] = {};
    const uint32_t length = script_.Byte() % 40;
    for (uint32_t i = 0; i < length; ++i) value[i] = script_.Byte();
    char length_text[12];
    std::snprintf(length_text, sizeof length_text, "%u", length);
    Defined("put raw", XDBPutFieldData(table_, memo_, value, kTypes[b % 8],
                                       field, nullptr, length_text));
    // A model's record buffer is now unknown, but only puts fill it.
  }

  void WriteMemoDirectly() {
    uint32_t block = script_.Byte() % 8;
    std::string text(1 + script_.Byte() * 5u, 'q');
    Defined("memo", XDBInsertRecordAndTag(memo_, text.c_str(), &block, 1, -1, 0));
  }

  // --- reading back
  void AreaReset() {
    area_.assign(area_size_, kGuardByte);
    empty_.assign(count_ > 0 ? count_ : 1, 0);
  }

  void AreaCheck(const char* step) {
    std::vector<bool> covered(area_size_, false);
    for (uint32_t i = 0; i < count_; ++i) {
      for (uint32_t b = 0; b < slot_sizes_[i]; ++b) covered[bindings_[i].offset + b] = true;
    }
    for (uint32_t b = 0; b < area_size_; ++b) {
      if (!covered[b] && area_[b] != kGuardByte) Fail(step, b);
    }
  }

  std::string Memo(int32_t value) {
    char* data = nullptr;
    char length[12] = {};
    StatusCode status = Defined("fetch", XDBFetchPersistentMemoField(memo_, value, &data, length));
    std::string text;
    if (status >= 0 && data != nullptr && value >= 1) text = data;
    XDBFreePersistentMemoField(&data, 0, value < 1 ? 1 : 0);
    return text;
  }

  // A failure before a read blocks it until a table operation succeeds,
  // as a host's next call would.
  void Settle() {
    uint32_t records = 0;
    Defined("count", XDBNRecurringRecordsToRead(table_, &records, 0));
    if (modelled_ && records != records_.size()) Fail("count", records);
  }

  void ReadBack() {
    Settle();
    const uint32_t last = modelled_ ? static_cast<uint32_t>(records_.size()) + 1 : 40;
    int memos = 0;
    for (uint32_t n = 1; n <= last; ++n) {
      AreaReset();
      uint32_t number = n;
      uint16_t found = 0;
      StatusCode status = Defined("read", XDBReadRecordByRecnoOrKey(
          &table_, 0, 0, 0, 0, 0, area_.data(), binding_list_.data(),
          empty_.data(), &number, &found));
      AreaCheck("a read");
      if (!modelled_) {
        if (status < 0 || found == 0) break;
        for (uint32_t i = 0; i < count_ && memos < 4; ++i) {
          if (fields_[i]->type != 'M') continue;
          int32_t value = 0;
          std::memcpy(&value, area_.data() + bindings_[i].offset, sizeof value);
          ++memos;
          Memo(value);
        }
        continue;
      }
      if (n == last) {
        Expect(status >= 0 && found == 0, "read past the end", status);
        break;
      }
      Expect(status >= 0 && found == 1, "read", status);
      Compare(records_[n - 1], n);
    }
  }

  template <typename T>
  T Slot(uint32_t field) const {
    T value;
    std::memcpy(&value, area_.data() + bindings_[field].offset, sizeof value);
    return value;
  }

  void Compare(const Values& v, uint32_t n, bool with_flag = true) {
    const char* name = reinterpret_cast<const char*>(area_.data() + bindings_[0].offset);
    if (v.name != name) Fail("name reads back otherwise", n);
    // A 64-bit float arrives as the value times 100.
    if (Slot<double>(1) != v.amount * 100.0) {
      std::fprintf(stderr, "amount given %.17g, model %.17g, read %.17g\n", v.given, v.amount, Slot<double>(1) / 100);
      Fail("amount reads back otherwise", n);
    }
    const int32_t day = v.year == 0 ? -1
        : DateJulianDay(static_cast<int16_t>(v.year), static_cast<uint16_t>(v.month),
                        static_cast<uint16_t>(v.day));
    if (Slot<int32_t>(2) != day) Fail("date reads back otherwise", n, Slot<int32_t>(2));
    if (Slot<int16_t>(3) != v.flag) Fail("flag reads back otherwise", n);
    const int32_t block = Slot<int32_t>(4);
    if (v.memo.empty() ? block != 0 : (block < 1 || Memo(block) != v.memo)) {
      Fail("memo reads back otherwise", n, block);
    }
    if (with_flag && v.state != Values::kUnknown) {
      const StatusCode read = DbfRecordRead(table_, static_cast<int32_t>(n));
      if (read != (v.state == Values::kDeleted ? kRecordDeleted : kOk)) {
        Fail("the deletion flag reads back otherwise", n, read);
      }
    }
  }

  // The index checks clean and each tag holds the model's entries.
  class Collect : public MdxCheckObserver {
   public:
    void Problem(const char* tag, uint32_t page, const char* text) override {
      std::fprintf(stderr, "index problem: %s page %u: %s\n", tag, page, text);
      problems++;
    }
    void TagBegin(const MdxCheckTag& tag) override {
      current = &entries[tag.name];
      length = static_cast<size_t>(tag.key_length);
    }
    void Entry(const uint8_t* key, uint32_t record) override {
      current->insert({std::string(reinterpret_cast<const char*>(key), length), record});
    }
    int problems = 0;
    size_t length = 0;
    Entries* current = nullptr;
    std::map<std::string, Entries> entries;
  };

  // Walks a tag in key order; with a model, the walk meets each entry.
  void Walk(int32_t mode) {
    const int tag = script_.Byte() % 2;
    KeyPart part{0, 11, 100, 0};
    KeyPart* parts[1] = {&part};
    KeyDescription description{1, parts};
    std::vector<uint8_t> key_area(101, 0);
    uint32_t number = 0;
    size_t walked = 0;
    Settle();
    for (uint32_t i = 0; i < kWalkMax; ++i) {
      AreaReset();
      uint16_t key_found = 0, found = 0;
      StatusCode status = Defined("walk", XDBReadOrSearchRecordByKey(
          &table_, &tags_[tag], key_area.data(), 0, mode, &description, &key_found,
          area_.data(), binding_list_.data(), empty_.data(), &number, &found,
          i == 0 ? 1 : 0));
      AreaCheck("a walk");
      if (status != 0 || key_found == 0) break;
      ++walked;
      // Walking by key, the record a key names arrives whole (walking by
      // record, the record after the table's current one does).
      if (modelled_ && tags_[tag] >= 0 && mode == 'A') {
        if (found != 1 || !Exists(number)) Fail("a walk met no record", number);
        Compare(records_[number - 1], number, false);
      }
    }
    if (modelled_ && tags_[tag] >= 0 && walked != entries_[tag].size()) {
      Fail("the walk meets otherwise many keys", static_cast<long>(walked),
           static_cast<long>(entries_[tag].size()));
    }
  }

  void CheckIndex() {
    Collect collect;
    if (MdxCheck(index_, &collect) < 0 || collect.problems != 0) Fail("index check");
    if (collect.entries["NAME"] != entries_[0]) Fail("NAME entries differ");
    if (collect.entries["AMOUNT"] != entries_[1]) Fail("AMOUNT entries differ");
  }

  Script& script_;
  const bool modelled_;
  bool with_memo_ = true;
  int32_t table_ = -1, memo_ = -1, index_ = -1;
  int32_t tags_[2] = {-1, -1};
  uint32_t count_ = 0;
  XdbField** fields_ = nullptr;
  std::vector<FieldBinding> bindings_;
  std::vector<FieldBinding*> binding_list_;
  std::vector<uint32_t> slot_sizes_;
  uint32_t area_size_ = 0, image_size_ = 0;
  std::vector<uint8_t> area_;
  std::vector<uint16_t> empty_;
  std::vector<Values> records_;
  Entries entries_[2];
  uint32_t many_ = 0;
  int looks_ = 0;
};

// With DRIVER_FUZZ_KEEP set, the files as the run left them are written to
// the working directory.
bool OnDisk();

void Keep() {
  if (std::getenv("DRIVER_FUZZ_KEEP") == nullptr || OnDisk()) return;
  for (const std::string& path : {g_table, g_memo, g_index}) {
    const char* name = path.c_str();
    std::vector<uint8_t> bytes;
    if (!Engine().Get(Wide(name), &bytes)) continue;
    FILE* out = std::fopen(name, "wb");
    if (out == nullptr) continue;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
}

// The disk mode: the working directory becomes the one named, and the
// system's platform takes over from the memory one.
bool OnDisk() {
  static const bool disk = [] {
    const char* dir = std::getenv("DRIVER_FUZZ_DISK");
    if (dir == nullptr) return false;
    std::filesystem::create_directories(dir);
    const std::string base = std::filesystem::absolute(dir).string() + "/";
    g_table = base + g_table;
    g_memo = base + g_memo;
    g_index = base + g_index;
    PlatformSet(&PlatformNative());
    return true;
  }();
  return disk;
}

void PutFile(const char* name, const uint8_t* data, size_t size) {
  if (!OnDisk()) {
    Engine().Put(Wide(name), data, size);
    return;
  }
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write a file");
}

// New files as a host creates them: five fields, tags on NAME and AMOUNT.
void CreateFiles() {
  XdbField name{const_cast<char*>("NAME"), 'C', kNameWidth, 0};
  XdbField amount{const_cast<char*>("AMOUNT"), 'N', 9, 2};
  XdbField hired{const_cast<char*>("HIRED"), 'D', 8, 0};
  XdbField flag{const_cast<char*>("FLAG"), 'L', 1, 0};
  XdbField notes{const_cast<char*>("NOTES"), 'M', 10, 0};
  XdbField* fields[] = {&name, &amount, &hired, &flag, &notes};
  XdbField* name_key[] = {&name};
  XdbField* amount_key[] = {&amount};
  TagDef by_name{"NAME", static_cast<int32_t>(kNameWidth), 1, name_key};
  TagDef by_amount{"AMOUNT", 9, 1, amount_key};
  TagDef* tags[] = {&by_name, &by_amount};
  StatusCode status = XDBCreateTableNIndex(g_table.c_str(), 5, fields, nullptr, 2, tags, 1);
  if (status != kOk) Fail("create", status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform& platform = Engine();
  DriverStart();
  EngineBaseline();
  const bool disk = OnDisk();
  if (size < 1) return 0;
  const bool modelled = (data[0] & 1) != 0;
  bool with_memo = true;
  const uint8_t* at = data + 1;
  size_t rest = size - 1;
  if (modelled) {
    CreateFiles();
  } else {
    if (rest < 6) return 0;
    size_t sizes[3];
    for (int i = 0; i < 3; ++i) sizes[i] = at[2 * i] | at[2 * i + 1] << 8;
    at += 6;
    rest -= 6;
    with_memo = sizes[1] != 0xFFFF;
    if (!with_memo) sizes[1] = 0;
    const std::string* names[3] = {&g_table, &g_memo, &g_index};
    for (int i = 0; i < 3; ++i) {
      const size_t n = std::min(sizes[i], rest);
      PutFile(names[i]->c_str(), at, n);
      at += n;
      rest -= n;
    }
  }
  Script script(at, rest);
  Host(script, modelled).Go(with_memo);
  Keep();
  if (SysSlotsInUse() != 0 || (!disk && platform.OpenCount() != 0) ||
      SysAllocOutstanding() - DriverScratchBlocks() != EngineBaseline()) {
    Fail("left slots, files or blocks", SysSlotsInUse(),
         SysAllocOutstanding() - DriverScratchBlocks() - EngineBaseline());
  }
  return 0;
}

}  // namespace xdb::fuzz
