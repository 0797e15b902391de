// The tool's front: the command list, argument parsing, --help, and the
// engine started around each command as the driver starts it.
#include "tools/xdb/tool.h"

#include <cstdlib>
#include <cstring>

#include "date/date.h"
#include "platform/platform.h"
#include "runtime/sys.h"
#include "tools/xdb/interrupt.h"
#include "xdb/version.h"

namespace xdb::tool {
namespace {

// The engine as the driver starts it: 2000 handles with the handle count
// option, dates as YYYYMMDD.
constexpr int32_t kEngineHandles = 2000;
constexpr int32_t kEngineOptions = kSysInitHandleCountOption;

// XDB_VERSION_STRING has to expand to a string literal, since the two are joined by literal
// concatenation.
constexpr char kVersion[] = "xdb " XDB_VERSION_STRING;

// The list is built on the first call rather than at program start, so it does not depend on the
// initialization order of other source files. It stores addresses, so each command function must
// return an object that outlives the call. The order here is the order the help text shows.
const std::vector<const Command*>& Commands() {
  static const std::vector<const Command*> commands = {
      &CreateCommand(), &InfoCommand(),   &ListCommand(),    &AppendCommand(),
      &UpdateCommand(), &DeleteCommand(), &ZapCommand(),     &ImportCommand(),
      &MemoCommand(),   &EvalCommand(),   &ExportCommand(), &MessageCommand(),
      &TagsCommand(),   &WalkCommand(),   &SeekCommand(),
      &IndexCommand(),  &CheckCommand(),  &ReindexCommand(), &PackCommand(),
  };
  return commands;
}

// Declared ahead because RunCommand, which wraps it, is defined first.
int RunCaught(Context& context, const Command& command, const Args& args);

// The match is exact and case-sensitive. Null means no such command, and the caller reports it.
const Command* FindCommand(const std::string& name) {
  for (const Command* command : Commands()) {
    if (name == command->name) return command;
  }
  return nullptr;
}

std::string Overview() {
  std::string text =
      "Usage: xdb COMMAND [OPTION]... ARGUMENT...\n"
      "Look into, change and move xBase tables (.dbf with their .dbt memo "
      "files).\n\nCommands:\n";
  for (const Command* command : Commands()) {
    std::string name = command->name;
    // Pads names to a column of 10: "create" (6) gets 4 spaces, "reindex" (7) gets 3. A name may
    // have at most 10 characters, because the subtraction is unsigned and would wrap to a huge
    // count beyond that.
    text += "  " + name + std::string(10 - name.size(), ' ') +
            command->summary + "\n";
  }
  text +=
      "\nRun 'xdb COMMAND --help' for the arguments and options of a "
      "command.\n"
      "Exit status: 0 success (warnings included), 1 failure, 2 usage "
      "error,\n"
      "130 a writing command stopped by an interrupt (Ctrl-C), its files "
      "closed.\n"
      "With XDB_TRACE=FILE in the environment the engine appends a line to\n"
      "FILE for each step of a failure (FILE shorter than 30 characters).\n";
  return text;
}

const Option* FindOption(const Command& command, const std::string& name) {
  for (const Option& option : command.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Options may stand anywhere among the arguments; "--" ends them, and a
// lone "-" is an argument.
bool ParseArgs(Context& context, const Command& command, int argc,
               const char* const* argv, Args* args) {
  bool options_done = false;
  // Starts at 2, behind the program name and the command.
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // The size test comes first, so an empty argument or a lone "-" never reaches arg[1]. Apart
    // from "-h", a single dash does not make an option: "-5" is kept as a positional argument.
    if (options_done || arg.size() < 2 || arg[0] != '-' ||
        (arg[1] != '-' && arg != "-h")) {
      args->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Parsing goes on after a help request, so a bad option later on the line still ends in a
    // usage error instead of the help text.
    if (arg == "-h" || arg == "--help") {
      args->help = true;
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_value = false;
    // Only the first '=' separates: "--where=a=b" gives the name "where" and the value "a=b". With
    // "--where=" the value is empty but counts as given, so the next argument is not consumed.
    size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.erase(equals);
      has_value = true;
    }
    const Option* option = FindOption(command, name);
    if (option == nullptr) {
      UsageError(context, "unknown option '--" + name + "'");
      return false;
    }
    if (option->takes_value && !has_value) {
      if (i + 1 >= argc) {
        UsageError(context, "option '--" + name + "' needs a value");
        return false;
      }
      // The next argument is taken whatever it looks like, even "--" or "--help", and the loop
      // then skips it.
      value = argv[++i];
    } else if (!option->takes_value && has_value) {
      UsageError(context, "option '--" + name + "' takes no value");
      return false;
    }
    // A repeated option keeps its last value. An option without a value is stored with an empty
    // string, so Args::Has finds it.
    args->options[name] = value;
  }
  return true;
}

// The commands that write files: an interrupt stops them at a record
// boundary, with every file closed as at a normal end.
bool Writes(const Command& command) {
  // These must equal the commands' own names. A command missing here runs without RunCommand's
  // interrupt handling.
  static const char* const kWriting[] = {"create", "import",  "append", "update",
                                         "delete", "zap",     "index",  "reindex",
                                         "pack",   "export"};
  for (const char* name : kWriting) {
    if (std::strcmp(command.name, name) == 0) return true;
  }
  return false;
}

int RunCommand(Context& context, const Command& command, const Args& args) {
  // Catching starts before the engine does and ends after RunCaught has shut it down, so an
  // interrupt during the final write-back is covered too. When catching is not possible, the
  // command simply runs without it.
  const bool catching = Writes(command) && PlatformGet().InterruptsCatch();
  const int result = RunCaught(context, command, args);
  if (!catching) return result;
  const bool interrupted = Interrupted();
  PlatformGet().InterruptsRelease();
  if (!interrupted) return result;
  // Said by the command when it stopped early; else its work was whole.
  if (!context.interrupt_told) {
    context.err.Write("xdb: " + std::string(command.name) +
                      ": stopped by an interrupt once its work was done; every file "
                      "is closed\n");
  }
  // An interrupt replaces the command's own result, even a failure.
  return kExitInterrupted;
}

int RunCaught(Context& context, const Command& command, const Args& args) {
  StatusCode status = SysInit(kEngineHandles, kEngineOptions);
  // Report is true for failures only, so a warning from SysInit lets the command go on. After a
  // failure neither the command nor SysTerm runs.
  if (Report(context, "engine", status)) return kExitFailure;
  DateSetFormat(kDateFormatStored);
  // XDB_TRACE names a file for the engine's error trace, for diagnosis.
  if (SysTraceFromEnvironment() == TraceSetting::kNameTooLong) {
    context.err.Write(
        "xdb: warning: XDB_TRACE: the trace file name must "
        "be shorter than " +
        std::to_string(kTraceFileNameSize) + " characters; no trace\n");
  }
  int result = command.run(context, args);
  // A file the command left open is written back here; its failure counts.
  if (Report(context, "engine", SysTerm()) && result == kExitOk) {
    result = kExitFailure;
  }
  // A command may return success after Report or Fail recorded a problem in the context; that
  // recorded status then decides.
  if (result == kExitOk) result = context.exit_status;
  // Checked last, when the command has written all its output. An earlier nonzero result is kept.
  if (context.out.Failed()) {
    context.err.Write("xdb: could not write the output\n");
    if (result == kExitOk) result = kExitFailure;
  }
  return result;
}

}  // namespace

int ToolMain(int argc, const char* const* argv, Stream& out, Stream& err) {
  Context context{out, err};
  // Without a command the overview is an error: it goes to the error stream with status 2, while
  // an explicit help request writes it to the output with status 0.
  if (argc < 2) {
    err.Write(Overview());
    return kExitUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    if (argc > 2) {
      const Command* command = FindCommand(argv[2]);
      if (command == nullptr) {
        return UsageError(context,
                          "unknown command '" + std::string(argv[2]) + "'");
      }
      out.Write(command->help);
      return kExitOk;
    }
    out.Write(Overview());
    return kExitOk;
  }
  if (name == "--version") {
    out.Write(std::string(kVersion) + "\n");
    return kExitOk;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    return UsageError(context, "unknown command '" + name + "'");
  }
  // Set before parsing so that usage errors from here on can name the command; the earlier ones
  // are raised while it is still null.
  context.command = command;
  Args args;
  if (!ParseArgs(context, *command, argc, argv, &args)) return kExitUsage;
  // Answered before the argument counts are checked, so "xdb create --help" works without a table
  // name.
  if (args.help) {
    out.Write(command->help);
    return kExitOk;
  }
  int count = static_cast<int>(args.positional.size());
  if (count < command->min_positional) {
    return UsageError(context, "missing arguments");
  }
  if (command->max_positional >= 0 && count > command->max_positional) {
    return UsageError(context, "too many arguments");
  }
  return RunCommand(context, *command, args);
}

}  // namespace xdb::tool
