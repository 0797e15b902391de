// An open table as the commands see it: its fields, its memo file, field
// values read as cells for the writers and field values written from text.
#ifndef XDB_TOOLS_XDB_TABLE_ACCESS_H_
#define XDB_TOOLS_XDB_TABLE_ACCESS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"
#include "tools/xdb/code_page.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// One value as the writers show it.
enum class CellKind : uint8_t {
  kNull,    // blank date, number or logical; a memo that cannot be read
  kText,    // bytes as stored (writers make them fit their output)
  kNumber,  // text is a number as JSON writes it
  kBool,    // flag
  kDate,    // text is YYYY-MM-DD
};

struct Cell {
  CellKind kind = CellKind::kNull;
  std::string text;
  bool flag = false;
  bool memo = false;  // a memo's text: the aligned table shows its first line
};

// One value as a writer takes it: a cell whose text is only viewed (in the
// record buffer or a buffer of the table), valid while the writer takes it.
struct CellView {
  CellKind kind = CellKind::kNull;
  std::string_view text;
  bool flag = false;
  bool memo = false;

  CellView() = default;
  CellView(CellKind kind_in, std::string_view text_in)
      : kind(kind_in), text(text_in) {}
  explicit CellView(const Cell& cell)
      : kind(cell.kind), text(cell.text), flag(cell.flag), memo(cell.memo) {}
};

// One field of the open table, with its place in the record.
struct Field {
  FieldInfo info;
  uint32_t offset;  // in the record, from 1
  uint32_t width;
  char type() const { return static_cast<char>(info.type); }
  bool IsMemo() const {
    return info.type == 'M' || info.type == 'B' || info.type == 'G';
  }
};

// The memo types the tool opens memo files with: terminated by 0x1A (the
// dBase III layout of version 0x83) and headed (0x8B).
constexpr int32_t kMemoTerminated = 1;
constexpr int32_t kMemoHeaded = 2;
constexpr uint8_t kMemoTerminatorByte = 0x1A;

// The shortest text that reads back as the same double; empty for values
// JSON cannot hold (infinities, NaN).
std::string NumberText(double value);

class Table {
 public:
  explicit Table(Context& context) : context_(context) {}
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // How a command opens its files: for reading only, shared with other
  // readers (the commands that only read), or as the driver does:
  // exclusive, read and write.
  enum class Access { kRead, kWrite };

  // Opens the table NAME (".dbf" added when it has no extension) with lock
  // dialect 2, and later its memo file, with that access. A pack that a kill
  // stopped is settled first. Failures and warnings are reported; false on
  // failure.
  bool Open(const std::string& name, Access access);
  // Writes back and closes (the memo file too); false (reported) when the
  // write-back fails.
  bool Close();
  // Writes the changed records and the header back now; the table stays
  // open. False (reported) when the write fails: the change then waits in
  // the record cache, and a later write-back may still make it.
  bool Flush();

  // Chooses the code page of the table's texts: the named one when name is
  // not empty (a usage error, reported, when unknown), else the header's
  // language driver byte, else a .cpg file beside the table, else (none
  // recorded) ISO-8859-1, which reads any bytes and writes them back the
  // same. Texts are then converted to and from UTF-8.
  bool ChooseCodePage(const std::string& name);
  const TextCoding& coding() const { return coding_; }

  int32_t handle() const { return handle_; }
  const std::string& path() const { return path_; }
  const std::vector<Field>& fields() const { return fields_; }
  // The header as the engine holds it (32 bytes).
  std::array<uint8_t, kHeaderSize> Header() const;
  uint32_t RecordCount() const;
  // -1 when no field has that name (regardless of case).
  int FieldIndex(const std::string& name) const;

  // Brings record n into the record buffer; *deleted tells its flag. False
  // (reported) when it cannot be read.
  bool Read(uint32_t record, bool* deleted);
  // The value of field f of the record read last. False (reported) when the
  // engine fails. A stored text that is no value of its type (a number
  // field of "********" or "12abc", a date of "00000000") is null: the first
  // such value of each field is told as a warning, or, when strict, each one
  // as an error.
  bool Value(size_t f, Cell* cell);
  // The same value as Value gives, viewed where it lies: in the record
  // buffer, or in a buffer of the table for what had to be converted or
  // fetched. Valid until the next call or the next record; the common forms
  // are taken straight from the stored bytes without a copy.
  bool View(size_t f, CellView* view);
  void SetStrict(bool strict) { strict_ = strict; }
  // The bytes of the memo that field f of the current record names (empty
  // when it names none). False (reported) when it cannot be read.
  bool MemoBytes(size_t f, std::string* bytes);
  // The block number that memo field f of the current record names (0 for
  // none). False (reported) when its stored text is no block number.
  bool MemoBlock(size_t f, int64_t* block);

  // Where a value comes from: the command line may name a file for a memo
  // ("@FILE"); a CSV value is always the text itself.
  enum class Source { kCommandLine, kCsv };

  // Starts a new record: every field blank, no memo waiting.
  void BlankRecord();
  // Stores text as the value of field f in the record buffer: C text, N and
  // F numbers, D as YYYY-MM-DD or YYYYMMDD, L as T/F/Y/N/true/false/1/0, M
  // and B as a new memo (from the command line "@FILE" for a file's bytes,
  // "@@" for a leading "@"). An empty text blanks the field. subject names
  // the value in messages. False (reported) when it cannot be stored;
  // warnings reported. A memo is checked here and written only by Append
  // or Update, once every other value of the record is stored.
  bool Put(size_t f, const std::string& text, const std::string& subject,
           Source source = Source::kCommandLine);
  // Appends the record buffer as a new record; *record receives its number.
  // Writes the waiting memos first; when a memo or the record cannot be
  // written, the memos written for it are given back.
  bool Append(uint32_t* record);
  // Writes the record buffer over record n (read before), memos as Append.
  // A memo the record named before and that no other record or field names
  // is replaced without ever being written over while the record in the
  // file names it: a copy first, the record written through, then the text
  // again where the old memo lay when it fits, and the copy or the old
  // blocks given back (memo_rewrite.cpp).
  bool Update(uint32_t record);

  // The memo file beside the table, opened on first use: type 1 for
  // version bytes without bit 0x08 (0x83), type 2 with it (0x8B). False
  // (reported) when it cannot be opened.
  bool MemoOpen();
  // The block a memo field of the record buffer names; 0 for none or a
  // value that is no block number.
  uint32_t FieldBlock(size_t f);
  int32_t memo_handle() const { return memo_handle_; }
  const std::string& memo_path() const { return memo_path_; }
  int memo_type() const;

 private:
  struct PendingMemo {
    size_t field;
    std::string bytes;
    std::string subject;
  };

  bool PutBlank(size_t f);
  bool PutMemo(size_t f, const std::string& text, const std::string& subject,
               Source source);
  // Writes the waiting memos into the memo file and their block numbers
  // into the record buffer; on failure gives back those written.
  bool WriteMemos(std::vector<uint32_t>* blocks);
  void GiveBack(const std::vector<uint32_t>& blocks);
  // Memo rewrites (memo_rewrite.cpp).
  // Notes the memo field f named as read, before a new value takes its place.
  void NoteOldMemo(size_t f);
  // Keeps only the old memos that no other record, nor another field of this
  // one, names: those may be replaced or given back.
  bool KeepUnsharedOldMemos(uint32_t record);
  // Writes one waiting memo that takes the place of the old memo of its
  // field, as a copy that leaves the old one whole (past the end of the
  // memos when the old one is the file's last); *block receives where.
  bool WriteOverOld(const PendingMemo& memo, uint32_t old_block,
                    uint32_t* block);
  // Once the record that names the copies is in the file: each copy that
  // fits where its old memo lay is written there again, the record names
  // those, and the copies are given back.
  void SettleRewrites(uint32_t record);
  // Gives back the old memos that the written record no longer names.
  void GiveBackOldMemos();
  // Gives back the copy of a rewrite of the file's last memo, with the
  // blocks between the old end of the memos and the copy; false when copy
  // is no such copy or no longer the file's last memo.
  bool GiveBackCopy(uint32_t copy);
  // Leaves the old memo at old_block where it is: it is not given back.
  void Forget(uint32_t old_block);
  // Tells a failure that leaves the command's work done.
  void Warn(const std::string& subject, StatusCode status);
  // Flush without the report.
  StatusCode FlushStatus();
  std::string Stored(size_t f) const;
  // Tells that field f of the current record holds no value of its type.
  void NotAValue(size_t f, const char* what);

  Context& context_;
  std::string path_;
  std::string memo_path_;
  int32_t handle_ = -1;
  int32_t memo_handle_ = -1;
  bool memo_failed_ = false;
  Access access_ = Access::kWrite;
  std::vector<Field> fields_;
  uint8_t* record_ = nullptr;  // the engine's record buffer
  uint32_t record_length_ = 0;
  std::vector<uint8_t> scratch_;
  std::vector<PendingMemo> pending_memos_;
  struct OldMemo {
    size_t field;
    uint32_t block;
  };
  // The memos of the record as read whose fields were given new values.
  std::vector<OldMemo> old_memos_;
  // A memo of this update written as a copy in place of an old memo.
  struct Rewrite {
    size_t field;
    uint32_t old_block;
    uint32_t copy;
    uint32_t blocks;   // the new text's blocks
    bool again;        // it fits where the old memo lay
    bool last;         // the old memo was the file's last
    uint64_t old_end;  // where the memos ended before the copy
    std::string bytes;
  };
  std::vector<Rewrite> rewrites_;
  uint32_t current_record_ = 0;
  bool strict_ = false;
  TextCoding coding_;
  std::vector<bool> told_;  // per field: a bad value was told
  // What View gives when its value is not in the record buffer.
  Cell view_cell_;
  std::string view_memo_;
  char view_date_[10] = {};
};

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_TABLE_ACCESS_H_
