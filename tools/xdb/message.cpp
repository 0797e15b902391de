// xdb message: the text of a status code, from the library's message table.
#include "runtime/messages.h"
#include "runtime/status.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// The warnings' engine values; their rows are the value less 200.
constexpr int64_t kFirstWarning = kRecordDeleted;
constexpr int64_t kLastWarning = kEmptyFieldsInComposite;

int RunMessage(Context& context, const Args& args) {
  int64_t code = 0;
  if (!ParseInteger(args.positional[0], &code) || code < INT32_MIN ||
      code > UINT32_MAX) {
    return UsageError(context, "'" + args.positional[0] + "' is not a code");
  }
  // A status as the engine returns it: a warning names its row.
  if (code >= kFirstWarning && code <= kLastWarning) code -= kWarningBase;
  char16_t buffer[kMessageUnits] = {};
  if (SysMessageLoad(static_cast<uint32_t>(code), buffer)) {
    context.out.Write(Utf16ToUtf8(buffer) + "\n");
    return kExitOk;
  }
  context.out.Write(std::string(kMessageNotFoundText) + "\n");
  return kExitFailure;
}

}  // namespace

const Command& MessageCommand() {
  static const Command command = {
      "message",
      "print the text of a status code",
      "Usage: xdb message CODE\n"
      "Print the message of the status CODE: errors by their code (-246),\n"
      "warnings by their value (205) or their row (5). A code without a\n"
      "message prints \"zorbtab error: Message resource not found.\" and\n"
      "exits with status 1.\n",
      {},
      1,
      1,
      RunMessage,
  };
  return command;
}

}  // namespace xdb::tool
