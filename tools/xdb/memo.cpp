// xdb memo: the bytes of one memo, unchanged.
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

int RunMemo(Context& context, const Args& args) {
  uint32_t record = 0;
  // Checked before the table is opened, so a bad record number is a usage error and touches no
  // file.
  if (!ParseRecordNumber(args.positional[1], &record)) {
    return UsageError(context, NotARecordNumber(args.positional[1]));
  }
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kRead)) return kExitFailure;
  int f = table.FieldIndex(args.positional[2]);
  // The index is negative for an unknown name, so this must come before the cast to size_t below.
  if (f < 0) {
    return Fail(context, table.path(), "no field named " + args.positional[2]);
  }
  if (!table.fields()[static_cast<size_t>(f)].IsMemo()) {
    return Fail(context, table.path(),
                args.positional[2] + " is not a memo field");
  }
  bool deleted = false;
  std::string bytes;
  // The record has to be read first, because the memo is found through the record's field. The
  // deleted mark is not looked at, so memos of deleted records are printed too.
  if (!table.Read(record, &deleted) ||
      !table.MemoBytes(static_cast<size_t>(f), &bytes)) {
    return kExitFailure;
  }
  // Nothing is added, not even a line end, so the output can be saved as an exact copy.
  context.out.Write(bytes);
  return table.Close() ? kExitOk : kExitFailure;
}

}  // namespace

const Command& MemoCommand() {
  static const Command command = {
      "memo",
      "print one memo's bytes",
      "Usage: xdb memo TABLE RECNO FIELD\n"
      "Print the memo that field FIELD of record RECNO names, byte for byte\n"
      "(nothing when the field names none). The memo file is TABLE's name\n"
      "with the extension .dbt.\n"
      "\nThe table and its memo file are opened for reading only, shared\n"
      "with other programs, so that read-only files can be read.\n",
      {},
      3,
      3,
      RunMemo,
  };
  return command;
}

}  // namespace xdb::tool
