// xdb pack: the table without its deleted records. The new table, memo file
// and index file are built beside the old ones (TABLE.pack-dbf, .pack-dbt,
// .pack-mdx), written to the disk, and then put in place by renames in this
// order: the old memo and index files go to TABLE.dbt.bak and TABLE.mdx.bak,
// the new table takes the old one's name (the step that decides), then the
// new memo and index files take theirs. A kill before the table's rename
// leaves the old set (the next command brings the old memo and index files
// back); a kill after it leaves the new set (the next command puts its memo
// and index files in place). Between the renames a reader finds a file
// missing, never a table with another set's memo or index file.
#include "tools/xdb/pack.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"
#include "tools/xdb/index_build.h"
#include "tools/xdb/index_keep.h"
#include "tools/xdb/index_owner.h"
#include "tools/xdb/interrupt.h"
#include "tools/xdb/table_access.h"

namespace xdb::tool {
namespace {

// Offsets of the table header: the record count and the header's length.
constexpr size_t kRecordCountOffset = 4;
constexpr size_t kHeaderLengthOffset = 8;
constexpr size_t kHeaderMin = 33;
constexpr char kEndOfFile = 0x1A;
constexpr uint32_t kMemoUnit = 512;

bool Exists(const std::string& path) { return FileSize(path) >= 0; }

// The name a pack builds a file under: "people.pack-dbf".
std::string PackPath(const std::string& path) {
  const std::string renamed = NewFilePath(path);
  const size_t at = renamed.rfind("new-");
  if (at != std::string::npos) return renamed.substr(0, at) + "pack-" + renamed.substr(at + 4);
  const size_t upper = renamed.rfind("NEW-");
  return renamed.substr(0, upper) + "PACK-" + renamed.substr(upper + 4);
}

// The three files of a table, their new names and their backups.
struct FileSet {
  std::string file[3];
  std::string built[3];
  std::string backup[3];
};
enum Kind { kTable = 0, kMemo = 1, kIndex = 2 };

FileSet NamesOf(const std::string& table_path) {
  FileSet set;
  set.file[kTable] = table_path;
  set.file[kMemo] = SiblingPath(table_path, ".dbt");
  set.file[kIndex] = TableIndexPath(table_path);
  for (int k = 0; k < 3; ++k) {
    set.built[k] = PackPath(set.file[k]);
    set.backup[k] = set.file[k] + ".bak";
  }
  return set;
}

bool Rename(Context& context, const std::string& from, const std::string& to) {
  std::u16string old_name = EngineName(from);
  std::u16string new_name = EngineName(to);
  if (PlatformGet().FileRename(old_name.c_str(), new_name.c_str())) return true;
  return Fail(context, from, "cannot be renamed to " + to) && false;
}

void RemoveBuilt(const FileSet& set) {
  for (const std::string& built : set.built) RemoveFile(built);
}

// The table's header bytes (through the field descriptors), with a record
// count of 0: the new table begins as this.
bool EmptyTableImage(Context& context, const std::string& path, std::string* image) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFile(path, "rb"), std::fclose);
  if (file == nullptr) return Fail(context, path, "cannot read the file") && false;
  unsigned char start[kHeaderLengthOffset + 2] = {};
  if (std::fread(start, 1, sizeof start, file.get()) != sizeof start) {
    return Fail(context, path, "cannot read the header") && false;
  }
  const size_t length = start[kHeaderLengthOffset] | start[kHeaderLengthOffset + 1] << 8;
  if (length < kHeaderMin) return Fail(context, path, "the header's length is damaged") && false;
  image->assign(length, '\0');
  std::rewind(file.get());
  if (std::fread(&(*image)[0], 1, length, file.get()) != length) {
    return Fail(context, path, "cannot read the header") && false;
  }
  std::memset(&(*image)[kRecordCountOffset], 0, 4);
  *image += kEndOfFile;
  return true;
}

bool WriteImage(Context& context, const std::string& path, const std::string& image) {
  std::FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return Fail(context, path, "cannot create the file") && false;
  bool ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok) return Fail(context, path, "cannot write the file") && false;
  return true;
}

// The new table and memo file, opened by the engine.
class NewTable {
 public:
  explicit NewTable(Context& context) : context_(context) {}
  ~NewTable() {
    if (memo_ >= 0) DbtClose(memo_);
    if (table_ >= 0) DbfClose(table_);
  }
  bool Open(const std::string& path, const std::string& memo_path, int memo_type,
            int32_t memo_blocks) {
    std::u16string name = EngineName(path);
    if (Report(context_, path, DbfOpen(&table_, name.c_str(), kLockDialectDriver, nullptr))) {
      table_ = -1;
      return false;
    }
    RecordInfo info = {};
    if (Report(context_, path, DbfRecordInfo(table_, &info))) return false;
    record_ = info.record;
    if (memo_path.empty()) return true;
    std::u16string memo_name = EngineName(memo_path);
    if (Report(context_, memo_path, DbtCreate(memo_name.c_str(), memo_blocks, memo_type)) ||
        Report(context_, memo_path, DbtOpen(&memo_, memo_name.c_str(), memo_type))) {
      memo_ = -1;
      return false;
    }
    return true;
  }
  bool Close(const std::string& path, const std::string& memo_path) {
    bool ok = true;
    if (memo_ >= 0 && Report(context_, memo_path, DbtClose(memo_))) ok = false;
    memo_ = -1;
    if (Report(context_, path, DbfClose(table_))) ok = false;
    table_ = -1;
    return ok;
  }
  int32_t table() const { return table_; }
  int32_t memo() const { return memo_; }
  uint8_t* record() const { return record_; }

 private:
  Context& context_;
  int32_t table_ = -1;
  int32_t memo_ = -1;
  uint8_t* record_ = nullptr;
};

struct PackCounts {
  uint32_t kept = 0;
  uint32_t removed = 0;
  uint32_t memos = 0;
};

// Copies the live records, each memo they name once (a block named by
// several records is copied once and named by each of them again).
bool CopyRecords(Context& context, Table& old, NewTable& fresh, const FileSet& set,
                 PackCounts* counts, bool* interrupted) {
  const std::vector<Field>& fields = old.fields();
  RecordInfo info = {};
  if (Report(context, old.path(), DbfRecordInfo(old.handle(), &info))) return false;
  std::map<uint32_t, uint32_t> copied;
  const uint32_t records = old.RecordCount();
  for (uint32_t r = 1; r <= records; ++r) {
    if (Interrupted()) {
      *interrupted = true;
      return false;
    }
    bool deleted = false;
    if (!old.Read(r, &deleted)) return false;
    if (deleted) {
      ++counts->removed;
      continue;
    }
    std::memcpy(fresh.record(), info.record, static_cast<size_t>(info.record_length));
    for (size_t f = 0; f < fields.size(); ++f) {
      if (!fields[f].IsMemo()) continue;
      const uint32_t block = old.FieldBlock(f);
      if (block == 0) continue;
      auto found = copied.find(block);
      uint32_t moved = 0;
      if (found != copied.end()) {
        moved = found->second;
      } else {
        const std::string subject = old.memo_path() + ": block " + std::to_string(block) +
                                    " (record " + std::to_string(r) + ")";
        if (!old.MemoOpen()) return false;
        char* text = nullptr;
        uint32_t length = 0;
        StatusCode status = DbtReadWithLength(old.memo_handle(), static_cast<int32_t>(block),
                                              &text, &length, 0);
        if (Report(context, subject, status)) return false;
        SysStatusSet(kOk);
        if (length > 0) {
          status = DbtWrite(fresh.memo(), &moved, text, length, kDbtWriteNew);
        }
        SysFree(text);
        if (Report(context, set.built[kMemo], status)) return false;
        copied[block] = moved;
        ++counts->memos;
      }
      const Field& field = fields[f];
      if (field.type() == 'G' || moved == 0) {
        // The stored block number, right-aligned as the field holds it.
        std::string digits = moved == 0 ? std::string() : std::to_string(moved);
        std::string stored(field.width, ' ');
        if (digits.size() <= stored.size()) {
          stored.replace(stored.size() - digits.size(), digits.size(), digits);
        }
        std::memcpy(fresh.record() + field.offset, stored.data(), stored.size());
      } else if (Report(context, set.built[kTable],
                        DbfFieldPut(fresh.table(), static_cast<uint16_t>(f), &moved))) {
        return false;
      }
      SysStatusSet(kOk);
    }
    uint32_t appended = 0;
    if (Report(context, set.built[kTable] + ": record " + std::to_string(r),
               DbfRecordPut(fresh.table(), nullptr, &appended, kRecordPutAppend))) {
      return false;
    }
    ++counts->kept;
  }
  return true;
}

// Every tag of the old index file, rebuilt over the new table.
bool BuildIndex(Context& context, const FileSet& set, const std::vector<TagDefinition>& defs,
                bool* interrupted) {
  Table fresh(context);
  if (!fresh.Open(set.built[kTable], Table::Access::kWrite)) return false;
  IndexBuild build(context, fresh, set.file[kIndex], set.built[kIndex]);
  bool ok = build.Begin(IndexStart::kEmpty);
  for (const TagDefinition& def : defs) ok = ok && build.AddTag(def, true);
  ok = ok && build.Finish();
  *interrupted = build.interrupted();
  return fresh.Close() && ok;
}

int64_t SetSize(const std::string* files) {
  int64_t total = 0;
  for (int k = 0; k < 3; ++k) {
    const int64_t size = FileSize(files[k]);
    if (size > 0) total += size;
  }
  return total;
}

// Puts the built files in place (see the top of this file). False
// (reported) on failure: before the table's rename everything is put back.
bool PutInPlace(Context& context, const FileSet& set, const bool* built, bool keep_backup) {
  // The table's backup is a copy, made under another name first so that a
  // kill never leaves half a backup under the backup's name.
  if (keep_backup) {
    const std::string partial = NewFilePath(set.backup[kTable]);
    if (!CopyFileWhole(context, set.file[kTable], partial)) return false;
    if (!Rename(context, partial, set.backup[kTable])) {
      RemoveFile(partial);
      return false;
    }
  }
  for (int k : {kMemo, kIndex}) {
    if (built[k] && !MakeDurable(context, set.built[k])) return false;
  }
  if (!MakeDurable(context, set.built[kTable])) return false;
  bool moved[3] = {};
  bool ok = true;
  for (int k : {kMemo, kIndex}) {
    if (!ok || !built[k] || !Exists(set.file[k])) continue;
    ok = Rename(context, set.file[k], set.backup[k]);
    moved[k] = ok;
  }
  ok = ok && Rename(context, set.built[kTable], set.file[kTable]);
  if (!ok) {
    for (int k : {kMemo, kIndex}) {
      if (moved[k]) Rename(context, set.backup[k], set.file[k]);
    }
    return false;
  }
  for (int k : {kMemo, kIndex}) {
    if (built[k] && !Rename(context, set.built[k], set.file[k])) {
      context.err.Write("xdb: " + set.file[kTable] +
                        ": the packed table is in place; the next xdb command on it puts " +
                        set.built[k] + " in place\n");
      return false;
    }
  }
  if (!keep_backup) {
    for (int k : {kMemo, kIndex}) {
      if (moved[k]) RemoveFile(set.backup[k]);
    }
  }
  return true;
}

int RunPack(Context& context, const Args& args) {
  const std::string path = TablePath(args.positional[0]);
  const bool keep_backup = args.Has("keep-backup");
  if (!SettleStoppedPack(context, path)) return kExitFailure;
  const FileSet set = NamesOf(path);
  // Measured before the files are opened: where an open keeps others out,
  // their length cannot be read meanwhile.
  const int64_t before = SetSize(set.file);
  std::string image;
  if (!EmptyTableImage(context, path, &image)) return kExitFailure;
  Table old(context);
  if (!old.Open(path, Table::Access::kWrite)) return kExitFailure;
  bool has_memos = false;
  for (const Field& field : old.fields()) has_memos = has_memos || field.IsMemo();
  const bool memo_file = has_memos && Exists(set.file[kMemo]);
  const bool index_file = Exists(set.file[kIndex]);
  std::vector<TagDefinition> defs;
  int32_t memo_blocks = 1;
  if (memo_file) {
    if (!old.MemoOpen()) return kExitFailure;
    if (old.memo_type() == kMemoHeaded && !IsFailure(DbtSelect(old.memo_handle()))) {
      memo_blocks = DbtState().current->block_size / static_cast<int32_t>(kMemoUnit);
    }
  }
  // The index file is made anew, for this table: its name must fit, and one
  // that names another table is only rebuilt with --force.
  if (index_file &&
      (!IndexNameFits(context, set.file[kIndex]) ||
       !AcceptIndexOwner(context, set.file[kIndex], path,
                         args.Has("force") ? IndexUse::kForcedWrite : IndexUse::kWrite) ||
       !ReadTagDefinitions(context, set.file[kIndex], &defs))) {
    return kExitFailure;
  }

  // The new table is made first: while its file exists, the pack has not
  // decided (SettleStoppedPack undoes it).
  PackCounts counts;
  bool interrupted = false;
  bool ok = WriteImage(context, set.built[kTable], image);
  {
    NewTable fresh(context);
    ok = ok && fresh.Open(set.built[kTable], memo_file ? set.built[kMemo] : std::string(),
                          old.memo_type(), memo_blocks) &&
         CopyRecords(context, old, fresh, set, &counts, &interrupted);
    ok = fresh.Close(set.built[kTable], set.built[kMemo]) && ok;
  }
  ok = old.Close() && ok;
  if (ok && index_file) ok = BuildIndex(context, set, defs, &interrupted);
  if (interrupted || !ok) {
    RemoveBuilt(set);
    if (interrupted) {
      TellInterrupted(context, path + ": the pack was given up; the table is as it was");
    }
    return kExitFailure;
  }
  const bool built[3] = {true, memo_file, index_file};
  if (!PutInPlace(context, set, built, keep_backup)) {
    if (Exists(set.built[kTable])) RemoveBuilt(set);
    return kExitFailure;
  }
  const int64_t after = SetSize(set.file);
  context.out.Write(path + ": " + Grouped(counts.kept) + (counts.kept == 1 ? " record" : " records") +
                    " kept, " + Grouped(counts.removed) + " removed" +
                    (memo_file ? ", " + Grouped(counts.memos) + " memos copied" : std::string()) +
                    (after > before ? "; the files grew by " +
                                          Grouped(static_cast<uint64_t>(after - before)) + " bytes\n"
                                    : "; " + Grouped(static_cast<uint64_t>(before - after)) +
                                          " bytes saved\n"));
  if (counts.removed > 0) {
    context.out.Write("the records after a removed one have new numbers\n");
  }
  if (keep_backup) {
    context.out.Write("the old files are kept as " + set.backup[kTable] +
                      (memo_file ? ", " + set.backup[kMemo] : std::string()) +
                      (index_file ? ", " + set.backup[kIndex] : std::string()) + "\n");
  }
  return kExitOk;
}

}  // namespace

bool SettleStoppedPack(Context& context, const std::string& table_path) {
  // A table under a pack's own name is the one a pack is building.
  const size_t dot = table_path.find_last_of('.');
  if (dot != std::string::npos && Upper(table_path.substr(dot + 1)).rfind("PACK-", 0) == 0) {
    return true;
  }
  const FileSet set = NamesOf(table_path);
  const bool built[3] = {Exists(set.built[kTable]), Exists(set.built[kMemo]),
                         Exists(set.built[kIndex])};
  if (!built[kTable] && !built[kMemo] && !built[kIndex]) return true;
  bool ok = true;
  if (built[kTable]) {
    // Stopped before the new table took the old one's name: the old set
    // comes back whole.
    for (int k : {kMemo, kIndex}) {
      if (built[k] && !Exists(set.file[k]) && Exists(set.backup[k])) {
        ok = Rename(context, set.backup[k], set.file[k]) && ok;
      }
    }
    if (!ok) return false;
    RemoveBuilt(set);
    context.err.Write("xdb: " + table_path +
                      ": a pack was stopped before it was done; it is undone and the "
                      "table is as it was before it\n");
    return true;
  }
  // Stopped after: the new set's memo and index files take their names.
  for (int k : {kMemo, kIndex}) {
    if (built[k]) ok = Rename(context, set.built[k], set.file[k]) && ok;
  }
  if (!ok) return false;
  context.err.Write("xdb: " + table_path +
                    ": a pack was stopped once its new table was in place; it is finished "
                    "(the old memo and index files are kept as .bak files)\n");
  return true;
}

const Command& PackCommand() {
  static const Command command = {
      "pack",
      "remove the deleted records for good",
      "Usage: xdb pack TABLE [--keep-backup] [--force]\n"
      "Write the table anew without its deleted records, with a memo file\n"
      "holding only the memos the records name (a memo that several records\n"
      "name is copied once, and they all name the copy) and every tag of the\n"
      "index file rebuilt, then put the new files in the old ones' place.\n"
      "Prints the records kept and removed and the bytes saved (or by how\n"
      "much the files grew: rebuilt tags may take more room). The records\n"
      "after a removed one get new numbers.\n"
      "The new files are built beside the old ones (TABLE.pack-dbf,\n"
      "TABLE.pack-dbt, TABLE.pack-mdx) and renamed into place: the old memo\n"
      "and index files become TABLE.dbt.bak and TABLE.mdx.bak, the new table\n"
      "takes the old one's name, then the new memo and index files take\n"
      "theirs. A failure, an interrupt (Ctrl-C, exit status 130) or a kill\n"
      "before the table's rename leaves the old files; a kill after it, the\n"
      "new ones. The next xdb command on the table finishes what a kill\n"
      "left: it brings the old memo and index files back, or puts the new\n"
      "ones in place.\n\n"
      "Options:\n"
      "  --keep-backup   keep the old files as TABLE.dbf.bak, TABLE.dbt.bak\n"
      "                  and TABLE.mdx.bak\n"
      "  --force         rebuild an index file whose header names another\n"
      "                  table (without it nothing is written)\n"
      "\nThe table and its memo file are opened for reading and writing,\n"
      "exclusively: no other program may have them open meanwhile.\n",
      {{"keep-backup", false}, {"force", false}},
      1,
      1,
      RunPack,
  };
  return command;
}

}  // namespace xdb::tool
