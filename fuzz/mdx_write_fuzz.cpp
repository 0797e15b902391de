// Fuzz target: an index file, damaged or not, changed by a script of steps
// that the input chooses: keys added and removed one at a time and in runs,
// keys made from a small table's records, tags created, erased, opened and
// closed, the file closed and opened again in another mode, the structural
// check, seeks and walks. The input is one byte giving the script's length,
// the script, then the index file's bytes.
//
// Beside "no crash, hang or leak", more rules hold for an index file that
// the structural check finds sound: it stays sound after every step, whether
// the step succeeded or failed, and a step that only adds and removes keys
// changes the entries by as many as it added and removed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_engine.h"
#include "index/check.h"
#include "index/index.h"
#include "index/index_internal.h"
#include "table/table.h"

namespace xdb::fuzz {
namespace {

const char16_t kTableName[] = u"fuzz.dbf";
const char16_t kIndexName[] = u"fuzz.mdx";

constexpr int kOpenTags = 4;
constexpr uint32_t kTableRecords = 24;

// The small table whose records the keys may be made from, made once.
const std::vector<uint8_t>& TableBytes(MemoryPlatform& platform) {
  static const std::vector<uint8_t> bytes = [&platform] {
    FieldShape shapes[] = {{"NAME", 'C', 10, 0},
                           {"AMOUNT", 'N', 8, 2},
                           {"HIRED", 'D', 8, 0},
                           {"FLAG", 'L', 1, 0}};
    if (DbfCreate(kTableName, 4, shapes, 2) != kOk) std::abort();
    int32_t table = -1;
    if (IsFailure(DbfOpen(&table, kTableName, 2, nullptr))) std::abort();
    for (uint32_t r = 0; r < kTableRecords; ++r) {
      char name[11] = {};
      std::snprintf(name, sizeof name, "N%03u", (r * 7) % 19);
      double amount = (static_cast<double>(r) - 10.0) * 12.5;
      char date[9] = {};
      std::snprintf(date, sizeof date, "%02u/%02u/%02u", r % 12 + 1,
                    r % 28 + 1, 90 + r % 10);
      uint8_t flag = (r & 1) != 0 ? 'T' : 'F';
      DbfFieldPut(table, 0, name);
      DbfFieldPut(table, 1, &amount);
      DbfFieldPut(table, 2, date);
      DbfFieldPut(table, 3, &flag);
      uint32_t record = 0;
      if (IsFailure(DbfRecordPut(table, nullptr, &record, kRecordPutAppend))) {
        std::abort();
      }
    }
    if (IsFailure(DbfClose(table))) std::abort();
    std::vector<uint8_t> made;
    if (!platform.Get(kTableName, &made)) std::abort();
    return made;
  }();
  return bytes;
}

// With MDX_FUZZ_TRACE set, each step's status and the check's problems go
// to standard error, to follow a crash input.
bool Tracing() {
  static const bool tracing = std::getenv("MDX_FUZZ_TRACE") != nullptr;
  return tracing;
}

// The script's bytes, read as the steps need them; zeros once used up.
class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Counts the check's problems and takes every entry it reports.
class Problems : public MdxCheckObserver {
 public:
  void Problem(const char* tag, uint32_t page, const char* text) override {
    if (Tracing()) std::fprintf(stderr, "  problem: %s: %s\n", tag, text);
    if (count == 0) first = std::string(tag) + ": " + text;
    ++count;
  }
  void Entry(const uint8_t* key, uint32_t record) override { ++entries; }
  int count = 0;
  uint32_t entries = 0;
  std::string first;
};

const int32_t kOpenModes[] = {0,
                              kMdxOpenWriteThrough,
                              kMdxOpenWriteFlush,
                              kMdxOpenShared,
                              kMdxOpenAutoLock,
                              kMdxOpenReadOnly,
                              kMdxOpenShared | kMdxOpenWriteThrough,
                              2};

const char* const kTagNames[] = {"NAME", "AMOUNT", "HIRED", "X", "LONGTAGNAM"};

struct NewTagForm {
  int32_t key_type;
  const char* expression;
  int32_t key_length;
};
const NewTagForm kNewTags[] = {
    {'C', "NAME", 10},         {'C', "NAME+DTOS(HIRED)", 18},
    {'N', "AMOUNT", 12},       {'F', "AMOUNT*2", 12},
    {'D', "HIRED", 8},         {'C', "LEFT(NAME,2)", 2},
    {'C', "IIF(FLAG,NAME,\"-\")", 10},
    {'L', "FLAG", 1},          {1, "AMOUNT", 8},
    {4, "AMOUNT", 4},          {6, "AMOUNT", 2},
    {'C', "NAME", 100},        {'C', "NOSUCHFIELD", 10},
};

class Run {
 public:
  explicit Run(Script& script) : script_(script) {}

  void Go() {
    if (IsFailure(DbfOpen(&table_, kTableName, 2, nullptr))) std::abort();
    if (!Open(kOpenModes[script_.Byte() % 8])) {
      Finish();
      return;
    }
    for (int i = 0; i < kOpenTags; ++i) {
      MdxTagOpenByNumber(&tags_[i], index_, i + 1);
    }
    sound_ = Check() == 0;
    int steps = 0;
    while (!script_.Done() && steps++ < 48 && index_ >= 0) {
      const uint32_t entries = entries_;
      change_ = 0;
      countable_ = true;
      const uint8_t op = script_.Byte();
      Step(op);
      if (Tracing()) {
        std::fprintf(stderr, "step %d %s: status %d, %d changed\n", steps,
                     last_step_, SysStatusGet(), change_);
      }
      if (sound_ && index_ >= 0) {
        int problems = Check();
        if (problems > 0) {
          std::fprintf(stderr, "step %d (%s) left %d problems: %s\n", steps,
                       last_step_, problems, first_problem_.c_str());
          std::abort();
        }
        // The keys added and removed are all that changed.
        if (problems == 0 && countable_ && op % 14 <= 4 &&
            entries_ != entries + change_) {
          std::fprintf(stderr, "step %d (%s): %u entries, %u before, %d changed\n",
                       steps, last_step_, entries_, entries, change_);
          std::abort();
        }
      }
    }
    Finish();
  }

 private:
  bool Open(int32_t mode) {
    StatusCode status = MdxOpen(&index_, kIndexName, mode);
    if (IsFailure(status)) {
      index_ = -1;
      return false;
    }
    return true;
  }

  // Problems the check finds; -1 when it cannot read the file.
  int Check() {
    Problems problems;
    if (IsFailure(MdxCheck(index_, &problems))) return -1;
    first_problem_ = problems.first;
    entries_ = problems.entries;
    return problems.count;
  }

  // Key changes, counted for the check of the entries after the step.
  StatusCode Add(int32_t tag, const uint8_t* key, uint32_t record) {
    StatusCode status = MdxKeyAdd(tag, key, record);
    if (status == kOk) {
      ++change_;
    } else if (IsFailure(status)) {
      countable_ = false;
    }
    return status;
  }
  StatusCode Delete(int32_t tag, const uint8_t* key, uint32_t record) {
    StatusCode status = MdxKeyDelete(tag, key, record);
    if (status == kOk) {
      --change_;
    } else if (IsFailure(status) || status == kFileEmpty) {
      // 202 also follows the removal of a tag's last entry.
      countable_ = false;
    }
    return status;
  }

  int32_t& TagRef() { return tags_[script_.Byte() % kOpenTags]; }

  IndexTag* TagBlock(int32_t tag) {
    if (tag < 0 || index_ < 0) return nullptr;
    auto* file =
        static_cast<IndexFile*>(SysSlotBlock(index_, kSlotIndex));
    int32_t slot = MdxTagHandleSlot(tag);
    if (file == nullptr || slot <= 0 || slot >= kMdxTagSlots) return nullptr;
    return file->tags[slot];
  }

  // Key bytes for the tag from the script, key length + 1 bytes.
  std::vector<uint8_t> ScriptKey(int32_t tag) {
    std::vector<uint8_t> key(kMdxKeyBufferSize, 0);
    IndexTag* block = TagBlock(tag);
    int16_t length = block != nullptr ? block->key_length : 0;
    uint8_t form = script_.Byte();
    if (block != nullptr && block->key_type == kKeyCharacter) {
      std::memset(key.data(), ' ', static_cast<size_t>(length));
    }
    if (form < 0x80) {
      // A number made into the tag's form, so that keys sort near others.
      RunKey(tag, form, key.data());
    } else {
      for (int16_t i = 0; i < length && i < kMdxKeyMax; ++i) {
        key[static_cast<size_t>(i)] = script_.Byte();
      }
    }
    return key;
  }

  // The key of n as the tag holds keys of its type.
  void RunKey(int32_t tag, uint32_t n, uint8_t* key) {
    IndexTag* block = TagBlock(tag);
    if (block == nullptr) return;
    int16_t length = block->key_length;
    switch (block->key_type) {
      case kKeyCharacter: {
        char text[16];
        int written = std::snprintf(text, sizeof text, "K%05u", n);
        std::memset(key, ' ', static_cast<size_t>(length));
        std::memcpy(key, text,
                    static_cast<size_t>(std::min<int>(written, length)));
        break;
      }
      case kKeyNumeric:
      case kKeyNumericN:
        if (length >= static_cast<int16_t>(kMdxDecimalKeySize)) {
          MdxNumKeyMake(key, static_cast<double>(n) - 40.0);
        }
        break;
      case kKeyDate:
        if (length >= static_cast<int16_t>(kMdxDateKeySize)) {
          double day = 2451545.0 + n;
          std::memcpy(key, &day, sizeof day);
        }
        break;
      default:
        for (int16_t i = 0; i < length && i < 4; ++i) {
          key[i] = static_cast<uint8_t>(n >> (8 * (3 - i)));
        }
        break;
    }
  }

  void Step(uint8_t op) {
    switch (op % 14) {
      case 0: {
        last_step_ = "add";
        int32_t tag = TagRef();
        uint32_t record = script_.Word();
        std::vector<uint8_t> key = ScriptKey(tag);
        Add(tag, key.data(), record);
        break;
      }
      case 1: {
        last_step_ = "add run";
        int32_t tag = TagRef();
        uint32_t count = script_.Byte();
        uint32_t stride = script_.Byte() % 8 + 1;
        uint32_t start = script_.Byte();
        for (uint32_t i = 0; i < count; ++i) {
          uint8_t key[kMdxKeyBufferSize] = {};
          uint32_t n = (start + i * stride) % 997;
          RunKey(tag, n, key);
          Add(tag, key, n + 1);
        }
        break;
      }
      case 2: {
        last_step_ = "delete";
        int32_t tag = TagRef();
        uint32_t record = script_.Word();
        std::vector<uint8_t> key = ScriptKey(tag);
        Delete(tag, key.data(), record);
        break;
      }
      case 3: {
        last_step_ = "delete run";
        // The entries found by a walk, removed: every skip-th from the first.
        int32_t tag = TagRef();
        uint32_t count = script_.Byte();
        uint32_t skip = script_.Byte() % 4;
        for (uint32_t i = 0; i < count; ++i) {
          uint8_t key[kMdxKeyBufferSize] = {};
          uint32_t record = 0;
          if (MdxKeyFirst(tag, key, &record) != kOk) break;
          for (uint32_t s = 0; s < skip + i % 3; ++s) {
            if (MdxKeyNext(tag, key, &record) != kOk) break;
          }
          if (Delete(tag, key, record) != kOk) break;
        }
        break;
      }
      case 4: {
        last_step_ = "make key";
        int32_t tag = TagRef();
        uint32_t record = script_.Byte() % (kTableRecords + 2);
        if (IsFailure(DbfRecordRead(table_, static_cast<int32_t>(record)))) {
          break;
        }
        uint8_t* key = nullptr;
        if (!IsFailure(MdxKeyMake(table_, tag, &key)) && key != nullptr) {
          if (script_.Byte() & 1) {
            Delete(tag, key, record);
          } else {
            Add(tag, key, record);
          }
        }
        SysFree(key);
        break;
      }
      case 5: {
        last_step_ = "tag create";
        const char* name = kTagNames[script_.Byte() % 5];
        const NewTagForm& form = kNewTags[script_.Byte() % 13];
        uint8_t flags = script_.Byte();
        int32_t type = form.key_type;
        if (flags & 1) type |= kMdxTagUnique;
        if (flags & 2) type |= kMdxTagDescending;
        int32_t length = (flags & 4) ? flags >> 3 : form.key_length;
        MdxTagCreate(index_, name, type, form.expression, length);
        break;
      }
      case 6: {
        last_step_ = "tag erase";
        // By a name the file holds (its open tag closed first) or not.
        uint8_t which = script_.Byte();
        int32_t& tag = tags_[which % kOpenTags];
        IndexTag* block = TagBlock(tag);
        char name[kMdxTagNameSize + 1] = {};
        if (block != nullptr && (which & 0x80) == 0) {
          std::memcpy(name, block->name, kMdxTagNameSize);
          if (MdxTagClose(tag) == kOk) tag = -1;
        } else {
          std::strcpy(name, kTagNames[which % 5]);
        }
        MdxTagErase(index_, name);
        break;
      }
      case 7: {
        last_step_ = "tag open";
        int32_t& tag = TagRef();
        if (tag >= 0 && MdxTagClose(tag) == kOk) tag = -1;
        uint8_t which = script_.Byte();
        StatusCode status =
            (which & 0x80) != 0
                ? MdxTagOpenByName(&tag, index_, kTagNames[which % 5])
                : MdxTagOpenByNumber(&tag, index_, which % 50);
        if (IsFailure(status)) tag = -1;
        break;
      }
      case 8: {
        last_step_ = "tag close";
        int32_t& tag = TagRef();
        if (MdxTagClose(tag) == kOk) tag = -1;
        break;
      }
      case 9: {
        last_step_ = "reopen";
        Reopen(kOpenModes[script_.Byte() % 8]);
        break;
      }
      case 10: {
        last_step_ = "check";
        Problems problems;
        MdxCheck(index_, &problems);
        break;
      }
      case 11: {
        last_step_ = "seek";
        int32_t tag = TagRef();
        static const int32_t kModes[] = {
            kMdxSeekEqualOrBefore, kMdxSeekExact,       kMdxSeekLess,
            kMdxSeekLessOrEqual,   kMdxSeekEqualOrLess, kMdxSeekGreaterOrEqual,
            kMdxSeekGreater,       kMdxSeekExact + kMdxSeekContinue};
        int32_t mode = kModes[script_.Byte() % 8];
        std::vector<uint8_t> key = ScriptKey(tag);
        uint32_t record = script_.Word();
        MdxKeySeek(tag, key.data(), &record, mode);
        Walk(tag, kMdxSkipNext, script_.Byte() % 8);
        break;
      }
      case 12: {
        last_step_ = "walk";
        int32_t tag = TagRef();
        uint8_t how = script_.Byte();
        static const int32_t kSkips[] = {kMdxSkipFirst, kMdxSkipLast,
                                         kMdxSkipNext, kMdxSkipPrevious};
        uint8_t key[kMdxKeyBufferSize] = {};
        uint32_t record = 0;
        MdxKeySkip(tag, key, &record, kSkips[how % 4]);
        Walk(tag, (how & 4) ? kMdxSkipPrevious : kMdxSkipNext, 1000);
        break;
      }
      case 13: {
        last_step_ = "tag info";
        TagInfo info;
        MdxTagInfo(TagRef(), &info);
        break;
      }
    }
  }

  void Walk(int32_t tag, int32_t operation, uint32_t steps) {
    uint8_t key[kMdxKeyBufferSize] = {};
    uint32_t record = 0;
    for (uint32_t i = 0; i < steps; ++i) {
      if (MdxKeySkip(tag, key, &record, operation) != kOk) break;
    }
  }

  void Reopen(int32_t mode) {
    std::string names[kOpenTags];
    for (int i = 0; i < kOpenTags; ++i) {
      IndexTag* block = TagBlock(tags_[i]);
      if (block != nullptr) names[i].assign(block->name, strnlen(block->name, kMdxTagNameSize));
      tags_[i] = -1;
    }
    CloseIndex();
    if (index_ >= 0) return;
    if (!Open(mode)) return;
    for (int i = 0; i < kOpenTags; ++i) {
      if (names[i].empty() ||
          IsFailure(MdxTagOpenByName(&tags_[i], index_, names[i].c_str()))) {
        tags_[i] = -1;
      }
    }
  }

  // Closes the index file; a close whose write-back failed keeps the file
  // open, and a second close must then let it go.
  void CloseIndex() {
    if (index_ < 0) return;
    if (IsFailure(MdxClose(index_)) && IsFailure(MdxClose(index_))) {
      std::fprintf(stderr, "index close failed twice\n");
      std::abort();
    }
    index_ = -1;
    for (int32_t& tag : tags_) tag = -1;
  }

  void Finish() {
    CloseIndex();
    if (IsFailure(DbfClose(table_))) std::abort();
  }

  Script& script_;
  int32_t table_ = -1;
  int32_t index_ = -1;
  int32_t tags_[kOpenTags] = {-1, -1, -1, -1};
  bool sound_ = false;
  uint32_t entries_ = 0;  // entries of every tag at the last check
  int32_t change_ = 0;
  bool countable_ = true;
  const char* last_step_ = "";
  std::string first_problem_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform& platform = Engine();
  const std::vector<uint8_t>& table = TableBytes(platform);
  EngineBaseline();
  if (size == 0) return 0;
  size_t script_size = std::min<size_t>(data[0], size - 1);
  platform.Put(kTableName, table.data(), table.size());
  platform.Put(kIndexName, data + 1 + script_size, size - 1 - script_size);
  Script script(data + 1, script_size);
  Run(script).Go();
  ExpectClean(platform);
  return 0;
}

}  // namespace xdb::fuzz
