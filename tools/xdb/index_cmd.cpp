// xdb index create|drop, xdb check and xdb reindex: making and removing a
// table's tags, checking them against their own structure and the table,
// and rebuilding them from the records.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "index/check.h"
#include "index/index.h"
#include "index/index_format.h"
#include "runtime/sys.h"
#include "table/table_format.h"
#include "tools/xdb/check_files.h"
#include "tools/xdb/check_report.h"
#include "tools/xdb/expression.h"
#include "tools/xdb/index_build.h"
#include "tools/xdb/index_keep.h"
#include "tools/xdb/index_owner.h"
#include "tools/xdb/interrupt.h"
#include "tools/xdb/output.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Each command opens the table first and derives the index file's path from it. Those that write
// ask MayWriteIndex about an existing index file, then work on an IndexBuild, so the file in use
// changes only at the closing rename and an interrupt has just the new file to remove. The check
// opens the index read-only, lets a CheckCollector gather tags and entries while the engine walks
// the pages, and then compares these with keys made from the records; its findings meet in one
// CheckReport, written at the end. The Command records tie names, options and argument counts to
// these functions.
constexpr uint32_t kProgressEvery = 1000;

std::string IndexPath(const Table& table) { return TableIndexPath(table.path()); }

// Opens the table's index file. length_told: the caller tells the file's
// length against its header itself (as check does), so the open's warning
// of it is not given.
bool OpenIndex(Context& context, const Table& table, int32_t mode, int32_t* index,
               bool length_told = false) {
  const std::string path = IndexPath(table);
  // Tested before the engine is asked, so that the message speaks of the table and not of a failed
  // open.
  if (FileSize(path) < 0) return Fail(context, table.path(), "the table has no index file") && false;
  std::u16string name = EngineName(path);
  StatusCode status = MdxOpen(index, name.c_str(), mode);
  // Only this one status is cleared; any other still goes to Report. SysStatusSet's result becomes
  // the local status as well, so the engine's copy and this one agree.
  if (length_told && status == kFileLengthIncorrect) status = SysStatusSet(kOk);
  return !Report(context, path, status);
}

// Whether the command may write into the table's index file: not when its
// header names another table, unless --force was given (told either way).
bool MayWriteIndex(Context& context, const Table& table, const Args& args) {
  return AcceptIndexOwner(context, IndexPath(table), table.path(),
                          args.Has("force") ? IndexUse::kForcedWrite : IndexUse::kWrite);
}

// Sets the table header's production index flag once the index file holds
// the table's tags.
bool MarkIndexed(Context& context, const Table& table) {
  // Called after the new index file is in place. Set earlier, the flag would name a missing file
  // if the build failed, which CheckFilesNamed reports as a problem.
  StatusCode status = DbfProductionIndexSet(table.handle());
  if (!IsFailure(status)) return true;
  return Fail(context, table.path(),
              "cannot set the header's index flag: " + StatusText(status)) && false;
}

// The key type of an expression over the table's first record (a blank one
// when it has none). The expression is read as the tag will keep it, without
// blanks and in capitals; words it reads as text that look like field names
// refuse it unless literal_ok.
bool DefinitionFor(Context& context, Table& table, const std::string& name,
                   const std::string& given, int32_t flags, bool literal_ok,
                   TagDefinition* def) {
  std::string expression;
  // From here on the stored form is used, not the given one, so the type and length found below
  // are those the tag's own expression yields.
  if (!ExpressionAsStored(context, "tag " + name + ": ", table.path() + ": " + given, given,
                          &expression)) {
    return false;
  }
  bool deleted = false;
  if (table.RecordCount() > 0) {
    if (!table.Read(1, &deleted)) return false;
  } else {
    // An empty table has no record to evaluate over, so the fields are given blank values; the
    // type and length can still be taken from the result.
    table.BlankRecord();
  }
  ExprValue value = kExprValueEmpty;
  size_t warnings = 0;
  if (!EvaluateExpression(context, table.path() + ": tag " + name, table.handle(),
                          expression, &value, &warnings)) {
    return false;
  }
  // Type and length are all that is needed of the value, so its block is freed before the refusals
  // below can return.
  const uint16_t type = value.type;
  const uint16_t length = value.length;
  SysFree(value.block);
  if (warnings > 0 && !literal_ok) {
    return Fail(context, "tag " + name,
                "not made: the expression reads as text what looks like a field name "
                "or a function; give --literal-ok to make it so") && false;
  }
  def->name = name;
  def->expression = expression;
  def->key_length = 0;
  // The length of a character key is that of this one value: an expression giving 12 characters
  // here makes a 12-byte key for the whole tag. Lengths of 0 and those above kMdxKeyMax are
  // refused.
  if (type == 'C') {
    if (length < 1 || length > kMdxKeyMax) {
      return Fail(context, expression, "a character key must be 1 to 100 characters, "
                                       "this one is " + std::to_string(length)) && false;
    }
    // The other types have fixed key lengths, whatever the width of the field: 12 bytes for N and
    // F, 8 for D and the binary types 1 to 6.
    def->key_length = length;
  } else if (type == 'N' || type == 'F') {
    def->key_length = 12;
  } else if (type == 'D' || (type >= 1 && type <= 6)) {
    def->key_length = 8;
  } else {
    // Types outside C, N, F, D and 1 to 6 end here, before any file has been made.
    return Fail(context, expression, "a tag cannot be made of values of this type") && false;
  }
  // F values are keyed as N, so a unique tag over an F field gets the code of N with kMdxTagUnique
  // added.
  def->key_type = (type == 'F' ? 'N' : type) | flags;
  return true;
}

// args holds the table, the tag and the expression, in that order; options is passed on only for
// MayWriteIndex to look up --force.
int RunIndexCreate(Context& context, const Args& options,
                   const std::vector<std::string>& args, bool unique, bool descending,
                   bool literal_ok) {
  Table table(context);
  if (!table.Open(args[0], Table::Access::kWrite)) return kExitFailure;
  const std::string index_path = IndexPath(table);
  // Taken before the build, since afterwards the file exists either way. It decides whether the
  // owner is checked, whether the build starts from a copy, and whether the table's header must be
  // marked.
  const bool had_index = FileSize(index_path) >= 0;
  if (had_index && !MayWriteIndex(context, table, options)) {
    table.Close();
    return kExitFailure;
  }
  TagDefinition def;
  const int32_t flags = (unique ? kMdxTagUnique : 0) | (descending ? kMdxTagDescending : 0);
  // The new tag goes into a new file beside the old one (a copy of it, when
  // there is one), which replaces it whole once every key is in.
  IndexBuild build(context, table, index_path);
  // The chain stops at the first failure: a refused expression makes no file, and Replace is
  // reached only with the tag complete. Without a Replace the old index file has not been touched.
  bool ok = DefinitionFor(context, table, Upper(args[1]), args[2], flags, literal_ok, &def) &&
            build.Begin(had_index ? IndexStart::kCopy : IndexStart::kEmpty) &&
            build.AddTag(def, true) && build.Replace();
  // An interrupt has already made ok false through AddTag. The new file is removed before the
  // message says that nothing has changed.
  if (build.interrupted()) {
    build.Abandon();
    TellInterrupted(context, index_path + ": the tag " + def.name +
                                 " was not made; the index file is as it was");
  }
  // Only a table that had no index file needs the flag set; the index file stays even if setting
  // it fails, but the command then exits with a failure.
  if (ok && !had_index && !MarkIndexed(context, table)) ok = false;
  if (!table.Close()) return kExitFailure;
  return ok ? kExitOk : kExitFailure;
}

// Whether the index file has a tag of that name (the tag is not kept open).
bool TagExists(int32_t index, const std::string& name) {
  int32_t tag = -1;
  StatusCode status = MdxTagOpenByName(&tag, index, name.c_str());
  if (IsFailure(status)) {
    SysStatusSet(kOk);
    // Any failure other than kInvalidTagName counts as existing: a tag with a damaged header
    // cannot be opened but is still in the tag table, and drop has to be able to reach it.
    return status != kInvalidTagName;
  }
  MdxTagClose(tag);
  SysStatusSet(kOk);
  return true;
}

int RunIndex(Context& context, const Args& args) {
  const std::vector<std::string>& p = args.positional;
  if (p[0] == "create") {
    // The word create is itself one of the positional arguments, so three operands make four. The
    // Command record admits 3 or 4 for both forms, hence the exact count here and for drop.
    if (p.size() != 4) return UsageError(context, "create takes TABLE TAG EXPRESSION");
    return RunIndexCreate(context, args, {p[1], p[2], p[3]}, args.Has("unique"),
                          args.Has("descending"), args.Has("literal-ok"));
  }
  if (p[0] == "drop") {
    if (p.size() != 3) return UsageError(context, "drop takes TABLE TAG");
    Table table(context);
    if (!table.Open(p[1], Table::Access::kWrite)) return kExitFailure;
    const std::string index_path = IndexPath(table);
    // Unlike create, drop needs an existing file, because it starts from a copy.
    if (FileSize(index_path) < 0) {
      Fail(context, table.path(), "the table has no index file");
      table.Close();
      return kExitFailure;
    }
    if (!MayWriteIndex(context, table, args)) {
      table.Close();
      return kExitFailure;
    }
    // The tag is dropped from a copy of the file, which then replaces it.
    IndexBuild build(context, table, index_path);
    bool ok = build.Begin(IndexStart::kCopy);
    if (ok) {
      // Tag names are put in capitals before any lookup, so the name may be typed in either case.
      const std::string name = Upper(p[2]);
      const std::string subject = index_path + ": tag " + name;
      if (!TagExists(build.index(), name)) {
        ok = false;
        Fail(context, subject, "no such tag");
      } else {
        // The status is kept in a local because TagExists clears the engine's own, and the warning
        // below still has to quote it.
        StatusCode status = MdxTagErase(build.index(), name.c_str());
        if (IsFailure(status) && !TagExists(build.index(), name)) {
          // The tag is out of the tag table; only freeing its damaged pages
          // failed. They belong to no tag now and cost only room.
          SysStatusSet(kOk);
          context.err.Write("xdb: warning: " + subject +
                            ": dropped, but not all of its damaged pages could "
                            "be freed (" + StatusText(status) + " " +
                            std::to_string(status) +
                            "); they belong to no tag until `xdb reindex` "
                            "makes the file anew\n");
        } else {
          // Here the tag is still in the table or the erase succeeded. A real failure makes ok
          // false, so Replace is skipped and the destructor removes the copy.
          ok = !Report(context, subject, status);
        }
      }
    }
    ok = ok && build.Replace();
    if (!table.Close()) return kExitFailure;
    return ok ? kExitOk : kExitFailure;
  }
  return UsageError(context, "'" + p[0] + "' is not create or drop");
}

// ---- xdb check -------------------------------------------------------------

class CheckCollector : public MdxCheckObserver {
 public:
  // The report, the progress line and the set of names are held by reference and must outlive the
  // collector; in RunCheck they are locals declared before it.
  CheckCollector(CheckReport& report, ProgressLine& progress,
                 const std::set<std::string>& wanted)
      : report_(report), progress_(progress), wanted_(wanted) {}
  // An empty set means that no names were given, so the answer is yes for any tag.
  bool Wanted(const char* tag) override {
    return wanted_.empty() || wanted_.count(tag) > 0;
  }
  void Problem(const char* tag, uint32_t page, const char* text) override {
    report_.Problem(tag, text, page);
  }
  // The tag and page of a note are dropped; only its text reaches the report.
  void Note(const char*, uint32_t, const char* text) override { report_.Note(text); }
  // Has to come before the entries of its tag, since Entry takes the key length from the last
  // element of tags and files the key through current_.
  void TagBegin(const MdxCheckTag& tag) override {
    tags.push_back(tag);
    // Makes the tag's map even if no entry follows, so that an empty tag is still compared with
    // the records.
    entries[tag.name];
    // Nodes of a std::map do not move on insertion, so the pointer stays valid as further tags are
    // added.
    current_ = &entries[tag.name];
  }
  // Copies the full key length, blanks and zero bytes included. Entries are listed by record
  // number: if record 7 turns up twice its list has two keys, and CheckAgainstTable reports both
  // as one problem.
  void Entry(const uint8_t* key, uint32_t record) override {
    (*current_)[record].emplace_back(reinterpret_cast<const char*>(key),
                                     static_cast<size_t>(tags.back().key_length));
  }
  void Progress(uint32_t pages, uint32_t total) override {
    progress_.Show("check: page " + std::to_string(pages) + " of " + std::to_string(total));
  }

  std::vector<MdxCheckTag> tags;
  // Keys found in the index by tag name, then by record number. RunCheck reads them once MdxCheck
  // has returned.
  std::map<std::string, std::map<uint32_t, std::vector<KeyBytes>>> entries;

 private:
  CheckReport& report_;
  ProgressLine& progress_;
  const std::set<std::string>& wanted_;
  // The map in entries of the tag now being walked; null until the first TagBegin.
  std::map<uint32_t, std::vector<KeyBytes>>* current_ = nullptr;
};

// Whether a date tag's entry holds the key that the earlier day-number rule
// gave the date of the record's key (made). The two rules agree from 1901
// to 2100, so only the entries of other dates can be told; such a tag still
// reads in date order, but seeks of those dates miss them.
bool OldRuleDateKey(const KeyBytes& entry, const KeyBytes& made) {
  // The size test comes first because the conversions below read a whole date key through the bare
  // pointers.
  if (entry.size() != kMdxDateKeySize || made.size() != kMdxDateKeySize) return false;
  int32_t year = 0, month = 0, day = 0;
  uint8_t old[kMdxDateKeySize];
  // Turns the record's key back into its date, numbers that date by the old rule and compares the
  // two day values. A made key without a date, as of an empty field, gives false and the mismatch
  // is reported as an ordinary one.
  return MdxDateKeyToDate(reinterpret_cast<const uint8_t*>(made.data()), &year, &month,
                          &day) &&
         MdxDateKeyOldRule(year, month, day, old) &&
         MdxDateKeyValue(old) ==
             MdxDateKeyValue(reinterpret_cast<const uint8_t*>(entry.data()));
}

std::string OldRuleProblem(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " entry holds a" : " entries hold a") +
         " date key of the old day-number rule; `xdb reindex` rewrites " +
         (count == 1 ? "it" : "them");
}

// Compares a tag's entries with the records' current keys.
void CheckAgainstTable(Table& table, int32_t index, const MdxCheckTag& info,
                       std::map<uint32_t, std::vector<KeyBytes>>& entries,
                       CheckReport* report, ProgressLine* progress) {
  const std::string name = info.name;
  int32_t tag = -1;
  // Opened so that MdxKeyMake can build keys with this tag's expression and type.
  StatusCode status = MdxTagOpenByName(&tag, index, info.name);
  if (IsFailure(status)) {
    report->Problem(name, "the tag cannot be opened: " + StatusText(status));
    return;
  }
  const uint32_t records = table.RecordCount();
  uint32_t deleted_entries = 0;
  uint32_t old_rule = 0;
  for (uint32_t r = 1; r <= records; ++r) {
    bool deleted = false;
    // Also makes the record the current one, from which MdxKeyMake builds the key below. An
    // unreadable record is told and skipped, so one bad record does not end the check.
    if (IsFailure(DbfRecordRead(table.handle(), static_cast<int32_t>(r)))) {
      report->Problem(name, "record " + std::to_string(r) + " cannot be read");
      continue;
    }
    // A deleted record is read without failure and marked by the status alone, so this must be
    // taken before another engine call sets a new one.
    deleted = SysStatusGet() == kRecordDeleted;
    auto found = entries.find(r);
    const size_t count = found == entries.end() ? 0 : found->second.size();
    if (deleted) {
      // Entries of deleted records are legitimate and only counted. No key is built for them.
      deleted_entries += static_cast<uint32_t>(count);
      continue;
    }
    uint8_t* made = nullptr;
    status = MdxKeyMake(table.handle(), tag, &made);
    if (IsFailure(status)) {
      report->Problem(name, "record " + std::to_string(r) +
                                ": no key can be built: " + StatusText(status));
      continue;
    }
    // Copied out as bytes of the tag's key length, so that the engine's block can be freed at once
    // and the continues below need no cleanup.
    KeyBytes key(reinterpret_cast<const char*>(made), static_cast<size_t>(info.key_length));
    SysFree(made);
    // A unique tag leaves out records that repeat an earlier key, so a missing entry proves
    // nothing there; in other tags it is a problem.
    if (count == 0) {
      if (!info.unique) report->Problem(name, "record " + std::to_string(r) + " has no entry");
    } else if (count > 1) {
      report->Problem(name, "record " + std::to_string(r) + " has " +
                                Counted(count, "entry", "entries"));
    } else if (!KeysEquivalent(found->second[0], key, info.key_type)) {
      // Old-rule keys are only counted here and told in one line after the loop, since a table of
      // old dates could otherwise give a line for each record.
      if (info.key_type == kKeyDate && OldRuleDateKey(found->second[0], key)) {
        ++old_rule;
      } else {
        report->Problem(name, "record " + std::to_string(r) +
                                  ": its entry's key is not its current key");
      }
    }
    if (r % kProgressEvery == 0) {
      progress->Show("check " + name + ": " + std::to_string(r) + " of " +
                     std::to_string(records));
    }
  }
  if (old_rule > 0) report->Problem(name, OldRuleProblem(old_rule));
  // The loop above looks up only records 1 to the record count. In a table of 10 records, entries
  // naming 0 or 11 are therefore found by this second pass over the entries themselves.
  for (const auto& [record, keys] : entries) {
    if (record == 0 || record > records) {
      report->Problem(name, "an entry names record " + std::to_string(record) +
                                ", past the record count");
    }
  }
  report->DeletedEntries(name, deleted_entries);
  MdxTagClose(tag);
  SysStatusSet(kOk);
}

// The files the table names beside its index file: a memo file for its
// memo fields, an index file when its header says it has one.
void CheckFilesNamed(const Table& table, bool has_index, CheckReport* report) {
  bool memo_fields = false;
  for (const Field& field : table.fields()) memo_fields = memo_fields || field.IsMemo();
  // A memo file is missed only if some field needs it; a table without memo fields may lack one.
  if (memo_fields && FileSize(table.memo_path()) < 0) {
    report->Problem(table.memo_path(), "the table has memo fields but there is no memo file");
  }
  // Only a flag without a file is told. An index file that the header does not announce passes
  // without remark here.
  if (!has_index && table.Header()[kHeaderProductionIndex] == 1) {
    report->Problem(IndexPath(table),
                    "the table's header says it has an index file, but there is none");
  }
}

// Warns of the words of a tag's expression that are read as text although
// they look like field names, and tells where reading stops in one that
// does not read: the expression as an open tag builds its keys from it,
// without blanks and in capitals.
void WarnOfExpression(Context& context, Table& table, const MdxCheckTag& tag) {
  // strnlen stops at the array's end, so an expression filling the whole field without a closing
  // zero is not read past it.
  std::string expression(tag.expression, strnlen(tag.expression, sizeof tag.expression));
  char stored[kMdxTagExpressionSize] = {};
  // The stored form replaces the raw text only if it could be made; otherwise the text from the
  // header is judged as it stands.
  if (!IsFailure(MdxTagExpressionStored(expression.c_str(), stored))) expression = stored;
  // What counts here is how the words are read, not the value, so a blank record is enough and no
  // record has to be readable.
  table.BlankRecord();
  ExprValue value = kExprValueEmpty;
  ExprReading reading;
  StatusCode status = ExprEvaluate(table.handle(), expression.c_str(), &value, &reading);
  // Freed whether or not the evaluation succeeded; the value started out as kExprValueEmpty. The
  // local status outlives the clearing of the engine's on the next line.
  SysFree(value.block);
  SysStatusSet(kOk);
  const std::string subject = std::string("xdb: warning: tag ") + tag.name + ": ";
  for (const std::string& line : LiteralWarnings(table.handle(), expression, reading)) {
    context.err.Write(subject + line + "\n");
  }
  // Other failures of the evaluation are not told here, since only this status has a place where
  // reading stopped.
  if (status == kBadKeyExpression) {
    context.err.Write(subject + "its key expression " + ToUtf8(expression) +
                      " does not read\n" + StopPlace(expression, reading));
  }
}

int RunCheck(Context& context, const Args& args) {
  const std::string format = args.Get("format", "text");
  if (format != "text" && format != "json") {
    return UsageError(context, "--format is text or json");
  }
  std::set<std::string> wanted;
  // Capitals match the names as create stores them, and the set keeps a name given twice from
  // being reported twice.
  for (size_t i = 1; i < args.positional.size(); ++i) wanted.insert(Upper(args.positional[i]));
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kRead)) return kExitFailure;
  CheckReport report;
  ProgressLine progress(context);
  bool ok = true;
  const bool has_index = FileSize(IndexPath(table)) >= 0;
  CheckFilesNamed(table, has_index, &report);
  CheckTableAndMemo(table, &report);
  std::vector<MdxCheckTag> tags;
  int32_t index = -1;
  if (has_index) {
    // Read before the engine holds the file (on Windows exclusively).
    const std::string owner = IndexOwnerProblem(IndexPath(table), table.path());
    if (!owner.empty()) report.Problem(IndexPath(table), owner + ": it may be another table's index");
    if (!OpenIndex(context, table, kMdxOpenReadOnly, &index, true)) {
      table.Close();
      return kExitFailure;
    }
    if (MdxFoundUnclean(index)) {
      report.Problem("", "the index was not closed cleanly; `xdb reindex` rebuilds it");
    }
    CheckCollector collector(report, progress, wanted);
    // ok speaks of the check itself: false means that it could not be carried out, which is apart
    // from the problems it found.
    ok = !Report(context, IndexPath(table), MdxCheck(index, &collector));
    tags = collector.tags;
    for (const MdxCheckTag& tag : tags) {
      // Without a readable header there is no dependable expression, key type or length to compare
      // with the records.
      if (!tag.readable) continue;
      WarnOfExpression(context, table, tag);
      CheckAgainstTable(table, index, tag, collector.entries[tag.name], &report, &progress);
    }
    MdxClose(index);
  } else if (format == "text") {
    // Left out for JSON, where a loose line would spoil the single object on standard output.
    context.out.Write(table.path() + " has no index file: no tags to check.\n");
  }
  // Also run without an index file: tags is then empty, so each name asked for is reported as
  // missing and the exit status is a failure.
  for (const std::string& name : wanted) {
    bool known = false;
    for (const MdxCheckTag& tag : tags) known = known || name == tag.name;
    if (!known) report.Problem(name, "no such tag");
  }
  // Takes the progress line away before the report is written, so that the two do not mix on a
  // terminal.
  progress.Clear();
  table.Close();
  if (format == "json") {
    report.WriteJson(context.out, table.path());
  } else {
    report.WriteText(context.out, IndexPath(table), tags.size(), args.Has("all"));
  }
  // A check that broke off fails even when no problem was counted.
  if (!ok || report.problem_count() > 0) {
    context.exit_status = kExitFailure;
    return kExitFailure;
  }
  return kExitOk;
}

// ---- xdb reindex -----------------------------------------------------------

int RunReindex(Context& context, const Args& args) {
  std::set<std::string> wanted;
  for (size_t i = 1; i < args.positional.size(); ++i) wanted.insert(Upper(args.positional[i]));
  // Remembered before ReadTagDefinitions takes the found names out of wanted; later an empty set
  // would also mean that all the named tags were found.
  const bool every = wanted.empty();
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kWrite)) return kExitFailure;
  int32_t index = -1;
  // The owner is judged before the engine opens the file. Reading is enough here, since the old
  // file only supplies the definitions.
  if (!MayWriteIndex(context, table, args) ||
      !OpenIndex(context, table, kMdxOpenReadOnly, &index)) {
    table.Close();
    return kExitFailure;
  }
  const std::string index_path = IndexPath(table);
  std::vector<TagDefinition> defs;
  bool ok = ReadTagDefinitions(context, index, index_path, &wanted, &defs);
  // The definitions are all in defs by now. The file must be closed before the build copies it or
  // renames another over it.
  MdxClose(index);
  SysStatusSet(kOk);
  // A name still in the set got no definition. Such a name stops the whole run before Begin, so
  // the tags that were found are not rebuilt either.
  for (const std::string& name : wanted) {
    Fail(context, index_path, "no tag named " + name);
    ok = false;
  }
  // The tags are built into a new file beside the old one: anew for every
  // tag (free list and all), else in a copy of the old file; it replaces the
  // old file whole once every tag is built.
  IndexBuild build(context, table, index_path);
  // From an empty file the tags come back in their old order, as defs follows the tag table. In a
  // copy AddTag replaces the tags of the given names and the others go on with it.
  ok = ok && build.Begin(every ? IndexStart::kEmpty : IndexStart::kCopy);
  for (const TagDefinition& def : defs) {
    if (!ok) break;
    ok = build.AddTag(def, true);
  }
  ok = ok && build.Replace();
  // Set when an interrupt stopped one of the fills. Tags already finished in the new file are
  // given up with it, so the old file stays entire.
  if (build.interrupted()) {
    build.Abandon();
    TellInterrupted(context, index_path + ": the index file is as it was");
  }
  if (!table.Close()) return kExitFailure;
  return ok ? kExitOk : kExitFailure;
}

}  // namespace

// Built at the first call and kept until the program ends, so the returned reference stays valid.
// The true or false beside an option says whether it takes a value, and 3 and 4 bound the
// positional arguments, the word create or drop included.
const Command& IndexCommand() {
  static const Command command = {
      "index",
      "create or drop a tag of the table's index file",
      "Usage: xdb index create TABLE TAG EXPRESSION [--unique] [--descending]\n"
      "                        [--literal-ok] [--force]\n"
      "       xdb index drop [--force] TABLE TAG\n"
      "create makes the tag (replacing one of that name) in the table's .mdx\n"
      "file, which it makes first when the table has none, and adds the key\n"
      "of every record that is not deleted. The key type is the type of the\n"
      "expression's value. The tag keeps the expression without blanks and in\n"
      "capitals. A word of it that names no field is text: create warns of\n"
      "each such word that looks like a field name, and then makes no tag\n"
      "unless --literal-ok is given. drop removes the tag and frees its\n"
      "pages.\n"
      "The index file is changed as a whole: the new one is built beside it\n"
      "(TABLE.new-mdx) and renamed over it once complete, so that a failure\n"
      "or an interrupt (Ctrl-C, exit status 130) leaves it as it was.\n\n"
      "Options:\n"
      "  --unique       one entry per key: later records of a key are left out\n"
      "  --descending   the tag orders its keys from the greatest down\n"
      "  --literal-ok   make the tag although words of it are read as text\n"
      "  --force        change the index file even when its header names\n"
      "                 another table (without it nothing is written)\n",
      {{"unique", false}, {"descending", false}, {"literal-ok", false}, {"force", false}},
      3,
      4,
      RunIndex,
  };
  return command;
}

// The bounds 1 and -1 ask for the table and set no upper limit, so any number of tags may follow.
// Of the options only format takes a value; RunCheck itself tests that value.
const Command& CheckCommand() {
  static const Command command = {
      "check",
      "check the table, its memo file and its index file's tags",
      "Usage: xdb check [--format text|json] [--all] TABLE [TAG...]\n"
      "Checks the table (its record count against its length, deletion\n"
      "flags, end mark), its memo file (header, free chain, the memos the\n"
      "records name: inside the file with a sound block header, no block\n"
      "both free and a memo's; two records naming one memo are a note) and\n"
      "every tag (or those named) and the file they share: pages,\n"
      "key counts, key order, interior keys, pages reached twice, the free\n"
      "list and the file's length (longer than its header counts is only a\n"
      "note: other writers leave room at the end); and that every record that\n"
      "is not deleted has exactly one entry with its current key. A memo file\n"
      "that the table's memo fields need and do not find is a problem too,\n"
      "and so is an index file that the table's header names and lacks.\n"
      "One line per problem, the first 50 of each kind and then a count of\n"
      "the rest; exit status 1 when there is any. Entries of deleted records\n"
      "are counted, not reported. Date keys of the old day-number rule (as\n"
      "earlier writers numbered the days before 1901 and after 2100) are\n"
      "one line per tag with their count; `xdb reindex` rewrites them. A\n"
      "table without index file has no tags to check: that is said, and is\n"
      "no problem (exit status 0, as for xdb tags). A warning names each\n"
      "word of a tag's expression that is read as text although it looks\n"
      "like a field name, and tells where an expression that does not read\n"
      "stops.\n\n"
      "Options:\n"
      "  --format text|json   lines (default) or one JSON object with every\n"
      "                       problem\n"
      "  --all                every problem, not the first 50 of each kind\n",
      {{"format", true}, {"all", false}},
      1,
      -1,
      RunCheck,
  };
  return command;
}

// The option must keep the name force, by which MayWriteIndex looks it up for this command and for
// index alike.
const Command& ReindexCommand() {
  static const Command command = {
      "reindex",
      "rebuild the index file's tags from the records",
      "Usage: xdb reindex [--force] TABLE [TAG...]\n"
      "Rebuilds every tag (the whole file anew) or those named, with the\n"
      "same names, expressions and options, and prints how many keys each\n"
      "holds. The new index file is built beside the old one (TABLE.new-mdx)\n"
      "and renamed over it once whole: a failure or an interrupt (Ctrl-C,\n"
      "exit status 130) leaves the old file as it was.\n\n"
      "Options:\n"
      "  --force   rebuild an index file whose header names another table\n"
      "            (the whole file anew then records this table's name)\n",
      {{"force", false}},
      1,
      -1,
      RunReindex,
  };
  return command;
}

}  // namespace xdb::tool
