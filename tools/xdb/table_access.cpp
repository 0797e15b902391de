// The tool's view of an open table: opening it with its memo file as the
// driver does, reading records, and what the other commands share.
#include "tools/xdb/table_access.h"

#include <cstdio>

#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table_format.h"
#include "tools/xdb/pack.h"

namespace xdb::tool {
namespace {

// Opens a table through the engine, turns the engine's failures into messages a user can act on,
// and hands records to the rest of the tool. Open has to succeed before the other methods are of
// use: it sets the handle, the field list with its offsets, the pointer to the record buffer and
// the memo path. Read then fills that buffer, and Stored cuts a field's bytes out of it. The memo
// file has a handle of its own, opened by MemoOpen only when wanted and closed before the table.
constexpr int32_t kOpenFlags = kLockDialectDriver;
// Room beyond the field width for the widest caller form (a date text).
constexpr size_t kScratchExtra = 16;

// Why a file that the engine does not open as a table is no table, from its
// first bytes, for the statuses that a header not of a table gives; empty
// for other failures (a file that cannot be read, a lock).
std::string NotATable(const std::string& path, StatusCode status) {
  if (status != kFileReadFailure && status != kInvalidVersion &&
      status != kHeaderLengthError && status != kLastChangeDateError &&
      status != kFieldNameInvalid && status != kInvalidFieldType &&
      status != kInvalidRecordLength) {
    return "";
  }
  const int64_t size = FileSize(path);
  // Only a size of 0 ends here; FileSize gives -1 when there is no regular file at the path, and
  // such a path goes on to the open below.
  if (size == 0) return "empty file, not a table";
  uint8_t header[kHeaderSize] = {};
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return "";
  const size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  const std::string code = " (" + std::to_string(status) + ")";
  if (got < sizeof header) {
    return "not an xBase table (a table's header takes " + std::to_string(kHeaderSize) +
           " bytes, the file has only " + std::to_string(got) + ")" + code;
  }
  const uint16_t header_length = static_cast<uint16_t>(HeaderLength(header));
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", header[kHeaderVersion]);
  switch (status) {
    case kInvalidVersion:
      return "not an xBase table (its header begins with the byte " + std::string(version) +
             ", which names no table version)" + code;
    case kHeaderLengthError:
      return "not an xBase table (its header gives its own length as " +
             std::to_string(header_length) +
             " bytes, which is no 32-byte header followed by 32-byte field descriptors)" +
             code;
    case kLastChangeDateError:
      return "not an xBase table (its header's date of last change, month " +
             std::to_string(header[kHeaderMonth]) + " day " +
             std::to_string(header[kHeaderDay]) + ", is no date)" + code;
    case kFileReadFailure:
      // A header length of 97 in a file of 64 bytes is told as cut short. With 500 bytes the
      // header is all there, so the empty result leaves Open to report the engine's own status.
      if (size >= header_length) return "";  // the header is there: a failed read
      return "the file is cut short: its header says it is " + std::to_string(header_length) +
             " bytes long, the file has " + std::to_string(size) + code;
    case kInvalidRecordLength:
      return "not an xBase table (its header's record length of " +
             std::to_string(HeaderRecordLength(header)) +
             " bytes is not the sum of its fields' widths)" + code;
    default:  // a field descriptor's name or type
      return "not an xBase table (its header's field descriptors hold " +
             std::string(status == kInvalidFieldType ? "a type no table has"
                                                     : "a name without an end") +
             ")" + code;
  }
}

}  // namespace

// Statuses are dropped here, so a command that must know whether its changes were written calls
// Close first; after a successful Close both handles are -1 and nothing is left to do.
Table::~Table() {
  if (memo_handle_ >= 0) DbtClose(memo_handle_);
  if (handle_ >= 0) DbfClose(handle_);
}

bool Table::Open(const std::string& name, Access access) {
  access_ = access;
  path_ = ExistingPath(TablePath(name));
  std::u16string engine_name = EngineName(path_);
  if (engine_name.empty()) {
    Fail(context_, path_, "not a file name");
    return false;
  }
  if (!SettleStoppedPack(context_, path_)) return false;
  int32_t handle = -1;
  const int32_t flags =
      access == Access::kRead ? kOpenFlags | kDbfOpenReadOnly : kOpenFlags;
  StatusCode status = DbfOpen(&handle, engine_name.c_str(), flags, nullptr);
  if (IsFailure(status)) {
    const std::string reason = NotATable(path_, status);
    if (!reason.empty()) {
      // The reason found takes the place of the engine's status, which is cleared so that it does
      // not linger beside the message.
      SysStatusSet(kOk);
      Fail(context_, path_, reason);
      return false;
    }
  }
  // Reached with success, with a warning, or with a failure for which NotATable had no better
  // words.
  if (Report(context_, path_, status)) return false;
  // Kept before the calls below that can still fail, so that the destructor closes the table when
  // Open returns false after this point.
  handle_ = handle;
  SysStatusSet(kOk);

  RecordInfo info = {};
  uint32_t widest = 0;
  status = DbfRecordInfo(handle_, &info);
  if (Report(context_, path_, status)) return false;
  fields_.resize(static_cast<size_t>(info.field_count));
  std::vector<FieldInfo> infos(fields_.size());
  // A table without fields skips the call; widest then stays 0 and the scratch buffer has just the
  // extra 16 bytes.
  if (!infos.empty()) {
    status = DbfFieldInfoAll(handle_, &widest, infos.data());
    if (Report(context_, path_, status)) return false;
  }
  // Byte 0 of a record is its deletion flag, so fields start at 1: widths of 10, 8 and 3 give the
  // offsets 1, 11 and 19.
  uint32_t offset = 1;
  for (size_t f = 0; f < fields_.size(); ++f) {
    fields_[f].info = infos[f];
    // Forces an end on the name, because FieldIndex reads it as a C string.
    fields_[f].info.name[sizeof infos[f].name - 1] = '\0';
    fields_[f].offset = offset;
    fields_[f].width = static_cast<uint32_t>(infos[f].width);
    offset += fields_[f].width;
  }
  // The buffer belongs to the engine: it is never freed here, and the pointer is of use only while
  // the table is open.
  record_ = info.record;
  record_length_ = static_cast<uint32_t>(info.record_length);
  scratch_.assign(widest + kScratchExtra, 0);
  // Only the path is settled here. When no memo file exists this is still the plain sibling name,
  // and the failure shows when MemoOpen tries it.
  memo_path_ = ExistingSibling(path_, ".dbt");
  return true;
}

bool Table::Close() {
  bool ok = true;
  if (memo_handle_ >= 0) {
    StatusCode status = DbtClose(memo_handle_);
    // Reset whatever the close returned, so the memo file is not closed twice; a failure here
    // still lets the table be closed below.
    memo_handle_ = -1;
    if (Report(context_, memo_path_, status)) ok = false;
  }
  if (handle_ >= 0) {
    StatusCode status = DbfClose(handle_);
    if (Report(context_, path_, status)) return false;
    handle_ = -1;
  }
  return ok;
}

bool Table::Flush() { return !Report(context_, path_, FlushStatus()); }

StatusCode Table::FlushStatus() {
  // The flush goes to whichever table is current, so this one is selected first; a failed select
  // skips the flush and its status is returned.
  StatusCode status = DbfSelect(handle_);
  if (!IsFailure(status)) status = DbfFlush(DbfCurrent());
  return status;
}

bool Table::ChooseCodePage(const std::string& name) {
  if (!name.empty()) {
    uint32_t code_page = CodePageOfName(name);
    if (code_page == kCodePageNone) {
      UsageError(context_, "unknown encoding '" + name +
                               "' (a code page such as 1252, 850 or UTF-8)");
      return false;
    }
    coding_.Set(code_page, CodePageSource::kOption);
    return true;
  }
  // A byte that stands for no known code page is no error: the search goes on to the .cpg file.
  uint32_t code_page = CodePageOfDriverByte(Header()[kHeaderLanguageDriver]);
  if (code_page != kCodePageNone) {
    coding_.Set(code_page, CodePageSource::kHeader);
    return true;
  }
  std::string cpg;
  // An unreadable file and one naming an unknown code page end alike, in the Latin-1 fallback
  // without a message.
  if (ReadWholeFile(SiblingPath(path_, ".cpg"), &cpg)) {
    code_page = CodePageOfName(cpg);
    if (code_page != kCodePageNone) {
      coding_.Set(code_page, CodePageSource::kCpgFile);
      return true;
    }
  }
  coding_.Set(kCodePageLatin1, CodePageSource::kNone);
  return true;
}

std::array<uint8_t, kHeaderSize> Table::Header() const {
  std::array<uint8_t, kHeaderSize> header{};
  DbfHeaderGet(handle_, header.data());
  return header;
}

uint32_t Table::RecordCount() const {
  uint32_t count = 0;
  DbfRecordCount(handle_, &count);
  return count;
}

// The first match wins when names repeat. Upper folds only a to z, so accented letters must match
// exactly.
int Table::FieldIndex(const std::string& name) const {
  std::string wanted = Upper(name);
  for (size_t f = 0; f < fields_.size(); ++f) {
    if (Upper(fields_[f].info.name) == wanted) return static_cast<int>(f);
  }
  return -1;
}

bool Table::Read(uint32_t record, bool* deleted) {
  current_record_ = record;
  // Old memos noted for the previous record must not be carried over to this one.
  old_memos_.clear();
  *deleted = false;
  uint32_t count = RecordCount();
  if (record > count) {
    Fail(context_, path_ + ": record " + std::to_string(record),
         "no such record: the table has " + std::to_string(count) +
             (count == 1 ? " record" : " records"));
    return false;
  }
  StatusCode status = DbfRecordRead(handle_, static_cast<int32_t>(record));
  // A deleted record has been read all the same: the status becomes the flag and is cleared, and
  // the caller gets true.
  if (status == kRecordDeleted) {
    *deleted = true;
    SysStatusSet(kOk);
    return true;
  }
  *deleted = false;
  // The subject of a message is made only when there is one to give.
  return status == kOk ||
         !Report(context_, path_ + ": record " + std::to_string(record),
                 status);
}

std::string Table::Stored(size_t f) const {
  const Field& field = fields_[f];
  // The bytes are copied as they lie, padding included and without conversion; f must be a valid
  // index, as it is not checked.
  return std::string(reinterpret_cast<const char*>(record_ + field.offset),
                     field.width);
}

int Table::memo_type() const {
  uint8_t version = Header()[kHeaderVersion];
  // For 0x8B the bit 0x08 is set, giving the headed type 2; for 0x83 it is clear, giving type 1.
  return (version & kVersionMemoBit) != 0 ? kMemoHeaded : kMemoTerminated;
}

bool Table::MemoOpen() {
  if (memo_handle_ >= 0) return true;
  // A failed open is remembered, so that a run over many records reports it once and does not try
  // again for each memo.
  if (memo_failed_) return false;
  std::u16string name = EngineName(memo_path_);
  int32_t handle = -1;
  int32_t flags = memo_type();
  if (access_ == Access::kRead) flags |= kDbtOpenReadOnly | kDbtOpenShared;
  StatusCode status = DbtOpen(&handle, name.c_str(), flags);
  if (Report(context_, memo_path_, status)) {
    memo_failed_ = true;
    return false;
  }
  memo_handle_ = handle;
  return true;
}

}  // namespace xdb::tool
