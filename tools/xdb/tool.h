// The xdb command-line tool: what its command groups share. Each command runs
// against a Context that holds the output and error streams, so that the
// whole tool can run inside a test as well as from main().
#ifndef XDB_TOOLS_XDB_TOOL_H_
#define XDB_TOOLS_XDB_TOOL_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/status.h"

namespace xdb::tool {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Where output goes: standard output and error in the program, strings in
// tests.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual void Write(std::string_view bytes) = 0;
  // True when a person watches (a terminal): progress is shown only then.
  virtual bool Terminal() const { return false; }
  // True once a write could not be completed (a full disk, a closed pipe).
  virtual bool Failed() const { return false; }
};

class StringStream : public Stream {
 public:
  void Write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// The streams of the program itself (console.cpp).
Stream& StandardOutput();
// A stream over an open C file, as the program's streams are made (for
// tests of writes that fail).
std::unique_ptr<Stream> MakeFileStream(std::FILE* file);
Stream& StandardError();
// The program's standard input as commands read it (xdb import -); a test
// puts a file in its place with SetStandardInput, null giving it back.
std::FILE* StandardInput();
void SetStandardInput(std::FILE* file);
// Switches standard output and input to bytes unchanged (no line-end
// translation).
void StandardOutputBinary();

// ---- Command lines ---------------------------------------------------------

// An option a command accepts: "--name VALUE" (or "--name=VALUE") when it
// takes a value, else "--name".
struct Option {
  const char* name;
  bool takes_value;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // name without "--"
  bool help = false;

  bool Has(const std::string& name) const { return options.count(name) > 0; }
  std::string Get(const std::string& name, const std::string& fallback) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

struct Context;

struct Command {
  const char* name;
  const char* summary;  // one line for the command list
  const char* help;     // the full text of "xdb NAME --help"
  std::vector<Option> options;
  // Positional arguments the command needs at least and takes at most (-1:
  // no upper bound).
  int min_positional;
  int max_positional;
  int (*run)(Context& context, const Args& args);
};

struct Context {
  Stream& out;
  Stream& err;
  const Command* command = nullptr;
  // The worst outcome reported so far.
  int exit_status = kExitOk;
  // The command said what it had done when an interrupt stopped it.
  bool interrupt_told = false;
  // The index file was told to be out of date (index_notice.cpp).
  bool index_notice_told = false;
};

// Runs the tool: argv[0] is the program, argv[1] the command.
int ToolMain(int argc, const char* const* argv, Stream& out, Stream& err);

// The commands of each group, in the order "xdb --help" lists them.
const Command& CreateCommand();
const Command& InfoCommand();
const Command& ListCommand();
const Command& AppendCommand();
const Command& UpdateCommand();
const Command& DeleteCommand();
const Command& ZapCommand();
const Command& ImportCommand();
const Command& MemoCommand();
const Command& EvalCommand();
const Command& ExportCommand();
const Command& MessageCommand();
const Command& TagsCommand();
const Command& WalkCommand();
const Command& SeekCommand();
const Command& IndexCommand();
const Command& CheckCommand();
const Command& ReindexCommand();
const Command& PackCommand();

// The --encoding option of the commands that read or write texts, and its
// lines for their --help.
constexpr char kEncodingHelp[] =
    "Texts are converted between UTF-8 and the table's code page: the one\n"
    "its header's language driver byte names (437, 850, 852, 865, 866,\n"
    "1250, 1251, 1252, ...), else the one a .cpg file beside it names, else\n"
    "(none recorded) ISO-8859-1, which reads any bytes and writes them back\n"
    "the same. A character the code page cannot hold is refused; a text cut\n"
    "to its field is cut at a character boundary.\n"
    "  --encoding NAME   the code page to use instead (1252, cp850, UTF-8,\n"
    "                    ISO-8859-1)\n";

// ---- Reporting (report.cpp) ------------------------------------------------

// The text of a status from the message table: errors by their code,
// warnings by their row (code - 200). Empty when the table has no row.
std::string StatusText(StatusCode status);

// Prints "xdb: SUBJECT: TEXT (CODE)" for a failure, or "xdb: warning:
// SUBJECT: TEXT (CODE)" for a warning worth telling (truncated, rounded,
// file length); other warnings and 0 print nothing. Returns true when the
// status is a failure (and records exit status 1).
bool Report(Context& context, const std::string& subject, StatusCode status);

// Prints "xdb: SUBJECT: MESSAGE" and records exit status 1.
int Fail(Context& context, const std::string& subject,
         const std::string& message);

// Prints "xdb: COMMAND: MESSAGE" and a hint to --help; returns 2.
int UsageError(Context& context, const std::string& message);

// ---- Text helpers (text.cpp) -----------------------------------------------

// UTF-16 (as the message table and the engine's names use) to UTF-8.
std::string Utf16ToUtf8(const char16_t* text);
// A file name of the command line (UTF-8) in the engine's UTF-16 form. Empty
// when the name does not convert.
std::u16string EngineName(const std::string& name);

// Strict decimal integer: optional sign, digits, nothing else.
bool ParseInteger(std::string_view text, int64_t* value);
// Record number: 1 to 2^32 - 1.
bool ParseRecordNumber(std::string_view text, uint32_t* record);
// The usage error for text that ParseRecordNumber refuses.
std::string NotARecordNumber(std::string_view text);

std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);
std::string Upper(std::string_view text);

// True when text is valid UTF-8.
bool IsUtf8(std::string_view text);
// Text fit for JSON and terminals: valid UTF-8 stays, other bytes are read
// as Latin-1.
std::string ToUtf8(std::string_view text);
// Every byte as the ISO-8859-1 character of that number, in UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// Characters (code points) of a UTF-8 text, for aligning columns.
size_t DisplayWidth(std::string_view text);
// The first characters of a UTF-8 text that fill at most width columns.
std::string CutToWidth(std::string_view text, size_t width);

// Files the tool reaches itself, not through the engine, by the UTF-8 names
// of its command line (on Windows through the wide-character calls, so that
// any name works). As std::fopen, std::remove and std::rename.
std::FILE* OpenFile(const std::string& path, const char* mode);
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// The name as the standard library's files take it (std::ifstream): UTF-16
// on Windows, where a narrow name would be read in the ANSI code page.
std::filesystem::path SystemPath(const std::string& path);

// Whole files, for memo values and imports. False when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// Size of a file, or -1 when there is none (or it is no regular file). A
// file that the engine holds has its size too.
int64_t FileSize(const std::string& path);

// The table's file name: NAME as given when it has an extension, else
// NAME.dbf.
std::string TablePath(const std::string& name);
// A file beside the table with another extension (".dbt", ".mdx"), in the
// letter case of the table's own extension.
std::string SiblingPath(const std::string& table_path, const char* extension);
// The name of the file at path as the engine finds it: path itself when it
// exists, else (where names have case) the one file of its directory whose
// name is path's ignoring ASCII case; path when there is none or several.
std::string ExistingPath(const std::string& path);
// The sibling as it exists: ExistingPath of SiblingPath's name.
std::string ExistingSibling(const std::string& table_path, const char* extension);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_TOOL_H_
