// How the tool tells what went wrong: status texts from the message table,
// error and warning lines, usage errors.
#include <string>

#include "platform/platform.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

constexpr uint32_t kMessageIdOffset = 400;
constexpr uint32_t kLargestResourceId = 0xFFFF;
constexpr int kMessageUnits = 255;
constexpr char kWarningPrefix[] = "xBase warning: ";

// Warnings that mean something was not kept as given, or that a file is not
// what its header says: told to the user. The rest (deleted record, empty
// field, ...) are the tool's own business.
bool WarningWorthTelling(StatusCode status) {
  return status == kFieldTruncated || status == kNumericRounded ||
         status == kFileLengthIncorrect;
}

// What the system said of the open that failed, for "Could not open the
// file": empty when it said nothing useful.
std::string OpenFailureReason() {
  switch (PlatformGet().FileLastFailure()) {
    case FileFailure::kNotFound:
      return "no such file";
    case FileFailure::kNoPermission:
      return "permission denied";
    case FileFailure::kInUse:
      return "in use by another program";
    default:
      return std::string();
  }
}

}  // namespace

std::string StatusText(StatusCode status) {
  // A warning's text is the row of its number above 200.
  int64_t row = status;
  if (status > kWarningBase) row = status - kWarningBase;
  uint32_t id = static_cast<uint32_t>(row) + kMessageIdOffset;
  if (id > kLargestResourceId) return std::string();
  char16_t buffer[kMessageUnits] = {};
  if (PlatformGet().MessageLoad(id, buffer, kMessageUnits) <= 0) {
    return std::string();
  }
  return Utf16ToUtf8(buffer);
}

bool Report(Context& context, const std::string& subject, StatusCode status) {
  if (status == kOk) return false;
  std::string text = StatusText(status);
  if (text.empty()) text = "unknown status";
  std::string code = " (" + std::to_string(status) + ")\n";
  if (status > 0) {
    if (!WarningWorthTelling(status)) return false;
    if (text.compare(0, sizeof kWarningPrefix - 1, kWarningPrefix) == 0) {
      text.erase(0, sizeof kWarningPrefix - 1);
    }
    context.err.Write("xdb: warning: " + subject + ": " + text + code);
    return false;
  }
  if (status == kCouldNotOpen) {
    std::string reason = OpenFailureReason();
    if (!reason.empty() && !text.empty() && text.back() == '.') {
      text.back() = ':';
      text += " " + reason + ".";
    }
  }
  context.err.Write("xdb: " + subject + ": " + text + code);
  context.exit_status = kExitFailure;
  return true;
}

int Fail(Context& context, const std::string& subject,
         const std::string& message) {
  context.err.Write("xdb: " + subject + ": " + message + "\n");
  context.exit_status = kExitFailure;
  return kExitFailure;
}

int UsageError(Context& context, const std::string& message) {
  std::string name = context.command != nullptr ? context.command->name : "";
  std::string where = name.empty() ? "" : name + ": ";
  context.err.Write("xdb: " + where + message + "\n");
  context.err.Write("Try 'xdb " + (name.empty() ? "" : name + " ") +
                    "--help' for more information.\n");
  context.exit_status = kExitUsage;
  return kExitUsage;
}

}  // namespace xdb::tool
