// xdb append, update, delete and zap: changing records from the command
// line.
#include <functional>

#include "runtime/sys.h"
#include "table/table.h"
#include "tools/xdb/index_build.h"
#include "tools/xdb/index_keep.h"
#include "tools/xdb/index_owner.h"
#include "tools/xdb/interrupt.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// One NAME=VALUE argument split into its two halves, both still plain text. The name is looked up
// in the table and the value converted only later, in PutAll, so an Assignment may name a field
// that does not exist.
struct Assignment {
  std::string name;
  std::string value;
};

// Reads the arguments from index first to the end: append passes 1, since only the table comes
// before them, and update passes 2, after the table and the record number. It works on text alone,
// so a malformed argument is refused as a usage error before the table is opened.
bool ParseAssignments(Context& context, const std::vector<std::string>& args,
                      size_t first, std::vector<Assignment>* assignments) {
  for (size_t i = first; i < args.size(); ++i) {
    // The split is at the first '=', so a value may hold more of them: NOTE=a=b gives the name
    // NOTE and the value a=b. NAME= is accepted with an empty value, while =x is refused because
    // it names nothing.
    size_t equals = args[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      UsageError(context, "'" + args[i] + "' is not NAME=VALUE");
      return false;
    }
    // A name given twice is kept twice, in the order typed, and PutAll stores both in that order.
    assignments->push_back(
        {args[i].substr(0, equals), args[i].substr(equals + 1)});
  }
  return true;
}

// Stores every value into the record buffer; false at the first that
// cannot be stored (reported).
bool PutAll(Context& context, Table& table,
            const std::vector<Assignment>& assignments) {
  for (const Assignment& assignment : assignments) {
    // FieldIndex gives a negative number for an unknown name, so this test must come before the
    // cast to size_t, which would turn it into a huge index.
    int f = table.FieldIndex(assignment.name);
    if (f < 0) {
      Fail(context, table.path(), "no field named " + assignment.name);
      return false;
    }
    // Messages about the value carry the field's name as the table spells it, not as it was typed.
    std::string subject =
        table.path() + ": " + table.fields()[static_cast<size_t>(f)].info.name;
    // Values put before a failing one stay in the record buffer. The callers then close without
    // calling Append or Update, so the half-filled record is not written by them.
    if (!table.Put(static_cast<size_t>(f), assignment.value, subject)) {
      return false;
    }
  }
  return true;
}

// Writes the record back to the table before its keys go into the tags
// (keys adds or replaces them), so that a refused write leaves no key naming
// a record the table lacks or a value it does not hold. When a write fails
// after the record may have reached the file, that is told with the way to
// bring the tags up to date.
bool WriteRecordThenKeys(Context& context, Table& table, IndexKeeper& keeper,
                         uint32_t record, bool has_keys,
                         const std::function<bool()>& keys) {
  // Both are taken now because the messages below are written after the keeper, and in one case
  // the table too, has been closed.
  const std::string path = table.path();
  const bool indexed = keeper.Active() && has_keys;
  auto tell = [&]() {
    context.err.Write("xdb: " + path + ": the tags may not hold the current keys of record " +
                      std::to_string(record) +
                      "; `xdb check` shows what the index lacks and `xdb reindex` "
                      "rebuilds it\n");
  };
  // A refused flush ends the work before keys() runs, so no new key is added for a record that may
  // not be in the file. The results of both closes are ignored here because the outcome is already
  // a failure.
  if (!table.Flush()) {
    keeper.Close();
    table.Close();
    if (indexed) tell();
    return false;
  }
  // With has_keys false the callback is not called and the keys count as kept.
  const bool kept = !has_keys || keys();
  // Closing the keeper can fail even after keys() succeeded, so the warning about the tags is
  // needed here as well.
  if (!keeper.Close()) {
    if (kept && indexed) tell();
    table.Close();
    return false;
  }
  // Close stands first so that the table is closed even when the keys failed; with the operands
  // swapped, a false kept would skip it.
  return table.Close() && kept;
}

// Adds one record. With no assignments at all the loop in PutAll does nothing and a blank record
// is appended.
int RunAppend(Context& context, const Args& args) {
  std::vector<Assignment> assignments;
  if (!ParseAssignments(context, args.positional, 1, &assignments)) {
    return kExitUsage;
  }
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kWrite)) return kExitFailure;
  if (!table.ChooseCodePage(args.Get("encoding", ""))) return kExitUsage;
  IndexKeeper keeper(context, table);
  // The buffer is blanked before PutAll fills it, which is what leaves the unnamed fields blank.
  table.BlankRecord();
  uint32_t record = 0;
  // The order matters, and each step runs only if the one before it succeeded: an index that
  // cannot be kept, or a value that cannot be stored, stops the command before the table grows.
  // Append fills in the new record's number.
  if (!keeper.Open(args.Has("force")) || !PutAll(context, table, assignments) ||
      !table.Append(&record)) {
    keeper.Close();
    table.Close();
    return kExitFailure;
  }
  if (!WriteRecordThenKeys(context, table, keeper, record, true,
                           [&]() { return keeper.Add(record); })) {
    return kExitFailure;
  }
  // The number is printed last, so a script that reads one knows that the record, its keys and
  // both closes succeeded.
  context.out.Write(std::to_string(record) + "\n");
  return kExitOk;
}

// Changes named fields of one record by reading it into the buffer, overwriting those fields and
// writing it back, so the fields not named keep what was read.
int RunUpdate(Context& context, const Args& args) {
  uint32_t record = 0;
  if (!ParseRecordNumber(args.positional[1], &record)) {
    return UsageError(context, NotARecordNumber(args.positional[1]));
  }
  // An update that changes nothing is a slip, not a success.
  if (args.positional.size() < 3) {
    return UsageError(context, "no field to change (NAME=VALUE)");
  }
  std::vector<Assignment> assignments;
  if (!ParseAssignments(context, args.positional, 2, &assignments)) {
    return kExitUsage;
  }
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kWrite)) return kExitFailure;
  if (!table.ChooseCodePage(args.Get("encoding", ""))) return kExitUsage;
  IndexKeeper keeper(context, table);
  bool deleted = false;
  // Remember must stand between Read and PutAll: it needs the buffer while it still holds the old
  // values, so that Replace can later tell the old keys from the new. Nothing is written to the
  // record until Update, the last step of the chain.
  if (!keeper.Open(args.Has("force")) || !table.Read(record, &deleted) ||
      !keeper.Remember() || !PutAll(context, table, assignments) ||
      !table.Update(record)) {
    keeper.Close();
    table.Close();
    return kExitFailure;
  }
  // A deleted record has keys to keep only where another writer left them.
  if (!WriteRecordThenKeys(context, table, keeper, record, true,
                           [&]() { return keeper.Replace(record, deleted); })) {
    return kExitFailure;
  }
  return kExitOk;
}

// Marks each record in turn and goes on after one that fails, so that the closing message can list
// which were changed and which were not.
int RunDelete(Context& context, const Args& args) {
  // All numbers are parsed before the table is opened, so one bad number stops the command with no
  // record touched.
  std::vector<uint32_t> records;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    uint32_t record = 0;
    if (!ParseRecordNumber(args.positional[i], &record)) {
      return UsageError(context, NotARecordNumber(args.positional[i]));
    }
    records.push_back(record);
  }
  int32_t flag = args.Has("recall") ? kFlagLive : kFlagDeleted;
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kWrite)) return kExitFailure;
  IndexKeeper keeper(context, table);
  if (!keeper.Open(args.Has("force"))) {
    table.Close();
    return kExitFailure;
  }
  const uint32_t count = table.RecordCount();
  std::string done;
  std::string not_done;
  size_t handled = 0;
  for (uint32_t record : records) {
    // The interrupt is looked at only between records, so a record's mark and its keys are not
    // left half done by it. The records from index handled onward are those not reached.
    if (Interrupted()) break;
    ++handled;
    std::string subject = table.path() + ": record " + std::to_string(record);
    bool changed = false;
    if (record > count) {
      Fail(context, subject,
           "no such record: the table has " + std::to_string(count) +
               (count == 1 ? " record" : " records"));
    } else {
      // The keys go with the deletion mark and come back with the recall.
      bool deleted = false;
      // True only when the mark will really change: a live record being deleted, or a deleted one
      // being recalled. For `xdb delete T 3 3` the second 3 reads as deleted already, so its keys
      // are not removed twice.
      const bool keys = keeper.Active() && table.Read(record, &deleted) &&
                        deleted == (flag == kFlagLive);
      // On a delete the keys go first, and if Remove fails the mark is not set. On a recall the
      // mark is cleared first and the keys follow.
      if (!keys || flag == kFlagLive || keeper.Remove(record)) {
        changed = !Report(context, subject,
                          DbfRecordSetDeleted(table.handle(), record, flag));
        // A recall whose keys cannot be put back is listed under the records not changed, which
        // makes the exit status a failure.
        if (changed && keys && flag == kFlagLive && !keeper.Recall(record)) {
          changed = false;
        }
      }
    }
    (changed ? done : not_done) += " " + std::to_string(record);
  }
  // The keeper is closed before the table it was built on, and table.Close() stands first in the
  // next line so that it runs whatever the keeper returned.
  bool closed = keeper.Close();
  closed = table.Close() && closed;
  if (handled < records.size()) {
    std::string left;
    for (size_t i = handled; i < records.size(); ++i) left += " " + std::to_string(records[i]);
    TellInterrupted(context, table.path() + ": " +
                                 (flag == kFlagLive ? "recalled:" : "marked deleted:") +
                                 (done.empty() ? std::string(" none") : done) +
                                 "; not reached:" + left);
  }
  if (!not_done.empty()) {
    // Some were changed and some not: say which.
    std::string verb = flag == kFlagLive ? "recalled" : "marked deleted";
    context.err.Write("xdb: " + table.path() + ": " + verb + ":" +
                      (done.empty() ? " none" : done) + "; not changed:" +
                      not_done + "\n");
  }
  if (!closed) return kExitFailure;
  return not_done.empty() ? kExitOk : kExitFailure;
}

// Empties the table first and its index second; the definitions read beforehand are all that is
// needed to make the tags again.
int RunZap(Context& context, const Args& args) {
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kWrite)) return kExitFailure;
  // The tags' definitions first: an index file that cannot give them stops
  // the zap before any record goes.
  const std::string index_path = TableIndexPath(table.path());
  const bool indexed = FileSize(index_path) >= 0;
  std::vector<TagDefinition> defs;
  // The index file is made anew: its name must fit.
  if (indexed && (!IndexNameFits(context, index_path) ||
                  !AcceptIndexOwner(context, index_path, table.path(),
                                    args.Has("force") ? IndexUse::kForcedWrite
                                                      : IndexUse::kWrite) ||
                  !ReadTagDefinitions(context, index_path, &defs))) {
    table.Close();
    return kExitFailure;
  }
  StatusCode status = DbfZap(table.handle(), 0);
  bool ok = !Report(context, table.path(), status);
  if (ok && indexed) {
    // Every tag again, empty, in a new file that replaces the old one whole.
    IndexBuild build(context, table, index_path);
    ok = build.Begin(IndexStart::kEmpty);
    // After one failure the remaining tags are skipped and Replace is not called, so the old index
    // file is not exchanged for one that lacks tags.
    for (const TagDefinition& def : defs) ok = ok && build.AddTag(def, false);
    ok = ok && build.Replace();
    if (!ok) {
      context.err.Write("xdb: " + table.path() +
                        ": the table is empty; its index file still holds the old keys: "
                        "`xdb reindex` empties it\n");
    }
  }
  if (!table.Close()) return kExitFailure;
  return ok ? kExitOk : kExitFailure;
}

// Shared by the help of append and update, the two commands that take NAME=VALUE.
constexpr char kValuesHelp[] =
    "Values are text: numbers as 12.5, dates as YYYY-MM-DD or YYYYMMDD,\n"
    "logicals as true/false (also T/F, Y/N, 1/0), memos as their text or\n"
    "@FILE for the bytes of FILE (@@ for a text that begins with @). An\n"
    "empty value leaves the field blank. Names are matched regardless of\n"
    "case. A text cut to its field or a number rounded to its decimals is\n"
    "stored with a warning.\n"
    "\nThe table and its memo file are opened for reading and writing,\n"
    "exclusively: no other program may have them open meanwhile.\n";

}  // namespace

const Command& AppendCommand() {
  static const std::string help =
      std::string(
          "Usage: xdb append [--force] TABLE NAME=VALUE...\n"
          "Append one record and print its number. Fields not named stay\n"
          "blank.\n") +
      kValuesHelp + "\n" + kEncodingHelp + kForceIndexHelp;
  // The command holds only a pointer into help, so help must be static too. The 1 is the fewest
  // positional arguments, which lets RunAppend read positional[0] unchecked, and -1 sets no upper
  // limit.
  static const Command command = {
      "append", "append a record", help.c_str(), {{"encoding", true}, {"force", false}}, 1, -1,
      RunAppend,
  };
  return command;
}

const Command& UpdateCommand() {
  static const std::string help =
      std::string(
          "Usage: xdb update [--force] TABLE RECNO NAME=VALUE...\n"
          "Change fields of record RECNO; the others keep their values. A\n"
          "new memo value replaces the old memo, whose blocks are given back\n"
          "(or reused in place), so that rewrites do not grow the memo file;\n"
          "a memo that another record also names is left to that record.\n") +
      kValuesHelp + "\n" + kEncodingHelp + kForceIndexHelp;
  // The least count is 2, not 3, so that a call without any NAME=VALUE reaches RunUpdate and gets
  // its own message.
  static const Command command = {
      "update",          "change fields of a record", help.c_str(),
      {{"encoding", true}, {"force", false}}, 2, -1, RunUpdate,
  };
  return command;
}

const Command& DeleteCommand() {
  static const std::string help =
      std::string(
          "Usage: xdb delete [--recall] [--force] TABLE RECNO...\n"
          "Mark the records deleted. They stay in the table until it is packed\n"
          "(xdb pack) or zapped.\n\n"
          "Options:\n"
          "  --recall          make the records live again\n") +
      kForceIndexHelp +
      "\nThe table and its memo file are opened for reading and writing,\n"
      "exclusively: no other program may have them open meanwhile.\n";
  static const Command command = {
      "delete",
      "mark records deleted (or recall them)",
      help.c_str(),
      {{"recall", false}, {"force", false}},
      2,
      -1,
      RunDelete,
  };
  return command;
}

const Command& ZapCommand() {
  static const std::string help =
      std::string(
          "Usage: xdb zap [--force] TABLE\n"
          "Remove every record of the table, deleted or not. The fields stay;\n"
          "the memo file is left as it is. Every tag of the index file stays,\n"
          "emptied (a new index file with the same tags replaces the old one).\n"
          "\nOptions:\n") +
      kForceIndexHelp +
      "\nThe table and its memo file are opened for reading and writing,\n"
      "exclusively: no other program may have them open meanwhile.\n";
  // Exactly one table is taken, so a zap cannot be given several by a shell pattern.
  static const Command command = {
      "zap", "remove every record", help.c_str(), {{"force", false}}, 1, 1, RunZap,
  };
  return command;
}

}  // namespace xdb::tool
