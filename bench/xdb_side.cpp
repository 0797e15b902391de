// The xdb side of the workloads: the driver's exports only, called as a
// host calls them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/workloads.h"
#include "xdb/xdb.h"

namespace xdb::bench {
namespace {

// The host's record area: one slot per field.
constexpr uint16_t kNameSlot = 0;
// The offsets leave room for what Deliver copies out: 8 bytes at 24, 4 at 32, 2 at 36 and 4 at 40.
// The name and its terminator must fit in the first 24 bytes, or they run into the amount.
constexpr uint16_t kAmountSlot = 24;
constexpr uint16_t kHiredSlot = 32;
constexpr uint16_t kActiveSlot = 36;
constexpr uint16_t kNotesSlot = 40;
constexpr uint16_t kAreaSize = 48;
constexpr uint16_t kHostCentsType = 6;  // a double, the value times 100
constexpr uint16_t kHostTextPart = 11;
constexpr int32_t kWalkMode = 65;
constexpr int32_t kSeekEqualContinue = 14 + 64;

// The record image that an append takes: the deletion flag, then each
// field's caller form.
constexpr size_t kImageName = 1;
// Each offset is the one before plus that field's size, so a changed width moves everything after
// it. With a kNameWidth of 20 the amount would start at 22, the date at 30, the flag at 41 and the
// memo block at 42. Nothing is aligned, hence the memcpy calls in BulkInsert.
constexpr size_t kImageAmount = kImageName + kNameWidth + 1;
constexpr size_t kImageHired = kImageAmount + 8;
constexpr size_t kImageActive = kImageHired + 11;
constexpr size_t kImageNotes = kImageActive + 1;
constexpr size_t kImageSize = kImageNotes + 4;

// This text names both the field and the tag built on it, so BulkInsert and Open have to use the
// same one.
char kName[] = "NAME";
char kAmount[] = "AMOUNT";
char kHired[] = "HIRED";
char kActive[] = "ACTIVE";
char kNotes[] = "NOTES";

std::string StatusText(const char* what, StatusCode status) {
  return std::string(what) + " returned " + std::to_string(status);
}

// Each workload opens the files, does its work and closes them again, so no handle outlives a
// call. BulkInsert has to come first because it creates the files the others open. Reads land in
// area_, from which Deliver takes the current record.
class XdbSide : public Side {
 public:
  explicit XdbSide(const std::string& dir)
      : base_(dir + "/people"),
        table_name_(base_ + ".dbf"),
        memo_name_(base_ + ".dbt") {
    const uint16_t slots[] = {kNameSlot, kAmountSlot, kHiredSlot, kActiveSlot,
                              kNotesSlot};
    const char* names[] = {kName, kAmount, kHired, kActive, kNotes};
    for (int i = 0; i < 5; ++i) {
      bindings_[i] = FieldBinding{names[i], 0, 0, slots[i]};
      binding_pointers_[i] = &bindings_[i];
    }
    // Only the amount asks for a host type. It comes back as cents, which is the unit the checksum
    // takes.
    bindings_[1].hostType = kHostCentsType;
    name_part_ = KeyPart{0, kHostTextPart, kNameWidth, 0};
    part_pointer_ = &name_part_;
    key_description_ = KeyDescription{1, &part_pointer_};
    // A constructor has no status to return, so the outcome is kept: BulkInsert and Open refuse to
    // run without it, and the destructor ends only what was started.
    started_ = XDBInitXbase(0) >= 0;
  }
  ~XdbSide() override {
    if (started_) XDBTermXbase(0);
  }

  const char* name() const override { return "xdb"; }
  std::string TableFile() const override { return table_name_; }
  std::string MemoFile() const override { return memo_name_; }

  bool BulkInsert(uint64_t rows) override {
    if (!started_) return Fail("XDBInitXbase failed");
    // The results are ignored because on a first run there is nothing to remove.
    std::remove(table_name_.c_str());
    std::remove(memo_name_.c_str());
    std::remove((base_ + ".mdx").c_str());
    XdbField fields[] = {{kName, 'C', kNameWidth, 0},
                         {kAmount, 'N', 10, 2},
                         {kHired, 'D', 8, 0},
                         {kActive, 'L', 1, 0},
                         {kNotes, 'M', 10, 0}};
    XdbField* field_pointers[] = {&fields[0], &fields[1], &fields[2],
                                  &fields[3], &fields[4]};
    XdbField* key_fields[] = {&fields[0]};
    TagDef tag{kName, kNameWidth, 1, key_fields};
    TagDef* tags[] = {&tag};
    StatusCode status = XDBCreateTableNIndex(table_name_.c_str(), 5,
                                             field_pointers, nullptr, 1, tags, 1);
    if (status < 0) return Fail(StatusText("XDBCreateTableNIndex", status));
    if (!Open()) return false;
    Row row;
    uint8_t image[kImageSize];
    for (uint64_t i = 0; i < rows; ++i) {
      RowAt(i, &row);
      // The zeros also end the name and the date text, since the copies below bring no terminator.
      std::memset(image, 0, sizeof image);
      image[0] = ' ';
      std::memcpy(image + kImageName, row.name, kNameLength);
      // The image takes the amount in whole units: 123456 cents go in as 1234.56.
      double amount = static_cast<double>(row.cents) / 100.0;
      std::memcpy(image + kImageAmount, &amount, sizeof amount);
      std::memcpy(image + kImageHired, row.hired, 8);
      image[kImageActive] = row.active ? 'T' : 'F';
      // Block 0 stands for no notes, and Deliver reads it that way. A memo is written before its
      // record because the image must carry the block number.
      uint32_t block = 0;
      if (!row.notes.empty()) {
        status = XDBInsertRecordAndTag(memo_, row.notes.c_str(), &block, 1,
                                       tag_, 0);
        if (status < 0) return CloseFailing("writing a memo", status);
      }
      std::memcpy(image + kImageNotes, &block, sizeof block);
      uint32_t record = 0;
      status = XDBInsertRecordAndTag(table_, image, &record, 0, tag_, 0);
      if (status < 0) return CloseFailing("XDBInsertRecordAndTag", status);
      // Row i must become record i + 1, as DeleteTenth works out record numbers from row numbers
      // alone.
      if (record != i + 1) return CloseFailing("appended out of order", 0);
    }
    return Close();
  }

  bool FullScan(Checksum* sum) override {
    if (!Open()) return false;
    for (uint32_t record = 1;; ++record) {
      uint16_t found = 0;
      StatusCode status =
          XDBReadRecordByRecnoOrKey(&table_, 0, 0, 0, 0, 0, area_,
                                    binding_pointers_, empty_, &record, &found);
      if (status < 0) return CloseFailing("XDBReadRecordByRecnoOrKey", status);
      if (found == 0) break;
      // Deliver has already closed the files when it fails, so the caller only returns.
      if (!Deliver(sum)) return false;
    }
    return Close();
  }

  bool OrderedScan(Checksum* sum) override {
    if (!Open()) return false;
    std::string previous;
    for (int16_t restart = 1;; restart = 0) {
      StatusCode status = Walk(restart);
      // This test must precede the next one, which would take the normal end of the tag for a
      // failure.
      if (status == kNoMoreKeys) break;
      if (status != 0 || key_found_ == 0 || record_found_ == 0) {
        return CloseFailing("walking the tag", status);
      }
      if (!InOrder(reinterpret_cast<const char*>(area_ + kNameSlot),
                   &previous)) {
        return CloseFailing("keys out of order", 0);
      }
      if (!Deliver(sum)) return false;
    }
    return Close();
  }

  // Looks up kSeekCount names and delivers every record that shares each name, not just the first.
  bool PointSeeks(uint64_t rows, Checksum* sum) override {
    if (!Open()) return false;
    for (uint64_t k = 0; k < kSeekCount; ++k) {
      char name[kNameLength + 1];
      NameAt(SeekRow(k, rows), name);
      std::memcpy(key_area_, name, sizeof name);
      StatusCode status = XDBReadOrSearchRecordByKey(
          &table_, &tag_, key_area_, 0, kSeekEqualContinue, &key_description_,
          &key_found_, area_, binding_pointers_, empty_, &record_,
          &record_found_, 0);
      // The name is compared as well, so a seek that lands on a neighbouring key counts as a
      // failure.
      if (status != 0 || key_found_ == 0 || record_found_ == 0 ||
          std::strcmp(reinterpret_cast<const char*>(area_), name) != 0) {
        return CloseFailing("seeking a name", status);
      }
      // The seek has already read the first match, so delivery comes before the step. With three
      // equal names the loop delivers three times and the third step ends it.
      for (;;) {
        if (!Deliver(sum)) return false;
        status = Walk(0);
        // The run of equal keys can end at a different key or at the end of the tag, and both are
        // normal here.
        if (status == kKeyNotFound || status == kNoMoreKeys) break;
        if (status != 0 || record_found_ == 0) {
          return CloseFailing("stepping among equal keys", status);
        }
      }
    }
    return Close();
  }

  bool DeleteTenth(uint64_t rows) override {
    if (!Open()) return false;
    // Rows 9, 19, 29 and so on go, which are records 10, 20 and 30. With fewer than ten rows
    // nothing is deleted.
    for (uint64_t i = 9; i < rows; i += 10) {
      char name[kNameLength + 1];
      NameAt(i, name);
      uint32_t record = static_cast<uint32_t>(i + 1);
      StatusCode status = XDBDeleteRecord(&table_, &tag_, name, &record, 0);
      if (status != 0) return CloseFailing("XDBDeleteRecord", status);
    }
    return Close();
  }

 private:
  // Both codes are positive, so a check for a negative status alone would let them pass as
  // success.
  static constexpr StatusCode kNoMoreKeys = 203;
  static constexpr StatusCode kKeyNotFound = 204;

  bool Open() {
    if (!started_) return Fail("XDBInitXbase failed");
    StatusCode status = XDBOpenForWriteAndRead(
        table_name_.c_str(), memo_name_.c_str(), nullptr, kName, &table_,
        &memo_, &index_, &tag_, -1, 0);
    if (status < 0) {
      // Closing here lets go of any handle that was opened before the failure.
      CloseFailing("XDBOpenForWriteAndRead", status);
      return false;
    }
    return true;
  }

  bool Close() {
    StatusCode status = XDBCloseDataFile(&table_, &index_, &memo_, &tag_, 0);
    // The handles are reset before the status is looked at, so even a failed close leaves no old
    // handle for the next workload.
    table_ = memo_ = index_ = tag_ = -1;
    if (status < 0) return Fail(StatusText("XDBCloseDataFile", status));
    return true;
  }

  bool CloseFailing(const char* what, StatusCode status) {
    std::string message = StatusText(what, status);
    // Close may report a failure of its own, so the original message is built before it and
    // reported after it.
    Close();
    return Fail(message);
  }

  // Takes one step along the tag; a restart of 1 begins at the first key. The outcome is left in
  // key_found_, record_found_ and area_, which callers must check before using the record.
  StatusCode Walk(int16_t restart) {
    return XDBReadOrSearchRecordByKey(&table_, &tag_, key_area_, 0, kWalkMode,
                                      &key_description_, &key_found_, area_,
                                      binding_pointers_, empty_, &record_,
                                      &record_found_, restart);
  }

  // Adds the record in the host's area, with its notes, to sum.
  bool Deliver(Checksum* sum) {
    double cents = 0;
    int32_t day = 0;
    int16_t active = 0;
    int32_t block = 0;
    std::memcpy(&cents, area_ + kAmountSlot, sizeof cents);
    std::memcpy(&day, area_ + kHiredSlot, sizeof day);
    std::memcpy(&active, area_ + kActiveSlot, sizeof active);
    std::memcpy(&block, area_ + kNotesSlot, sizeof block);
    const char* name = reinterpret_cast<const char*>(area_ + kNameSlot);
    if (block <= 0) {
      // Rounding matters because the cents arrive as a double: 122.9999999 must count as 123,
      // where a plain cast would give 122.
      sum->Add(name, std::llround(cents), day, active, "", 0);
      return true;
    }
    char* text = nullptr;
    char length[16];
    StatusCode status = XDBFetchPersistentMemoField(memo_, block, &text, length);
    if (status < 0) return CloseFailing("XDBFetchPersistentMemoField", status);
    sum->Add(name, std::llround(cents), day, active, text, std::strlen(text));
    // The driver supplied the text, so it goes back through the driver's own call, and only after
    // Add has read it.
    XDBFreePersistentMemoField(&text, 0, 0);
    return true;
  }

  // Must stay declared ahead of the two names below, which are built from it in declaration order.
  std::string base_;
  std::string table_name_;
  std::string memo_name_;
  bool started_ = false;
  int32_t table_ = -1;
  int32_t memo_ = -1;
  int32_t index_ = -1;
  int32_t tag_ = -1;
  FieldBinding bindings_[5];
  // These point into this same object, as do part_pointer_ and key_description_, so a member-wise
  // copy would still refer to the original.
  FieldBinding* binding_pointers_[5];
  KeyPart name_part_;
  KeyPart* part_pointer_ = nullptr;
  KeyDescription key_description_;
  uint8_t area_[kAreaSize] = {};
  uint16_t empty_[5] = {};
  char key_area_[kNameWidth + 4] = {};
  uint16_t key_found_ = 0;
  uint16_t record_found_ = 0;
  uint32_t record_ = 0;
};

}  // namespace

std::unique_ptr<Side> MakeXdbSide(const std::string& dir) {
  return std::make_unique<XdbSide>(dir);
}

}  // namespace xdb::bench
