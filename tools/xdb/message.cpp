// xdb message: the text of a status code, looked up in the message table as
// the host's message look-up does it.
#include "platform/platform.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

constexpr uint32_t kMessageIdOffset = 400;
// Resource identifiers are 16-bit: a larger one names no row.
constexpr uint32_t kLargestResourceId = 0xFFFF;
constexpr int kMessageUnits = 255;
constexpr char kNotFoundText[] = "zorbtab error: Message resource not found.";

int RunMessage(Context& context, const Args& args) {
  int64_t code = 0;
  if (!ParseInteger(args.positional[0], &code) || code < INT32_MIN ||
      code > UINT32_MAX) {
    return UsageError(context, "'" + args.positional[0] + "' is not a code");
  }
  uint32_t id = static_cast<uint32_t>(code) + kMessageIdOffset;
  char16_t buffer[kMessageUnits] = {};
  if (id <= kLargestResourceId &&
      PlatformGet().MessageLoad(id, buffer, kMessageUnits) > 0) {
    context.out.Write(Utf16ToUtf8(buffer) + "\n");
    return kExitOk;
  }
  context.out.Write(std::string(kNotFoundText) + "\n");
  return kExitFailure;
}

}  // namespace

const Command& MessageCommand() {
  static const Command command = {
      "message",
      "print the text of a status code",
      "Usage: xdb message CODE\n"
      "Print the message of CODE as the library gives it to its host: errors\n"
      "by their code (-246), warnings by their row, the code less 200 (the\n"
      "status 205 is row 5). A code without a message prints \"zorbtab\n"
      "error: Message resource not found.\" and exits with status 1.\n",
      {},
      1,
      1,
      RunMessage,
  };
  return command;
}

}  // namespace xdb::tool
