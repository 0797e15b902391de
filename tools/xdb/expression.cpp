// Key expressions explained: the literals that look like field names, and
// the place where reading stopped.
#include "tools/xdb/expression.h"

#include <set>

#include "index/index.h"
#include "index/index_format.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb::tool {
namespace {

// Plain ASCII ranges keep the answer independent of the locale and well defined for negative char
// values, which isalpha does not promise.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameCharacter(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A letter followed by letters, digits or underscores.
bool LooksLikeName(const std::string& word) {
  // A digit or underscore may follow but not lead, so "12" and "_A" are not taken for mistyped
  // field names.
  if (word.empty() || !IsLetter(word[0])) return false;
  for (char c : word) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

// Asks by looking the name up. A miss is an ordinary answer here, so the status is set back to kOk
// rather than left for later code to find.
bool IsField(int32_t table, const std::string& name) {
  uint32_t field = 0;
  bool found = !IsFailure(DbfFieldNumber(table, &field, name.c_str()));
  SysStatusSet(kOk);
  return found;
}

// An empty string means there is nothing to explain; StopPlace then shows nothing either.
std::string Reason(ExprStop stop) {
  switch (stop) {
    case ExprStop::kLeftOver:
      return "the expression is complete before this character, which cannot follow it";
    case ExprStop::kEmptyToken:
      return "a field name, literal or function call is missing here";
    case ExprStop::kLongToken:
      return "a name or literal of more than " + std::to_string(kExprTokenMax) +
             " characters begins here";
    case ExprStop::kTooDeep:
      return "function calls are nested more than " + std::to_string(kExprDepthMax) +
             " deep here";
    case ExprStop::kArgumentType:
      return "the function's argument that begins here has a type it does not take "
             "(DTOC: a date; LEFT, RIGHT and SUBSTR: text; STR: a number)";
    case ExprStop::kCount:
      return "a count (a whole number, then \",\" or \")\") is missing here";
    case ExprStop::kNoParenthesis:
      return "STR( takes at most two counts and then \")\"";
    case ExprStop::kEndInCall:
      return "the text ends inside a function call: \")\" is missing";
    case ExprStop::kCombine:
      return "the \"+\" or \"-\" here joins values that do not combine "
             "(text with text, numbers with numbers)";
    case ExprStop::kTextTooLong:
      return "the text grows past " + std::to_string(kExprTextMax) + " characters here";
    case ExprStop::kNone:
      break;
  }
  return std::string();
}

}  // namespace

// Gives one line for each distinct literal kept in the reading that has the form of a name, since
// a mistyped field silently becomes constant text in the key.
std::vector<std::string> LiteralWarnings(int32_t table, const std::string& expression,
                                         const ExprReading& reading) {
  std::vector<std::string> lines;
  std::set<std::string> told;
  // The count is capped at kExprLiteralsKept, the bound for reading literals[] below.
  const uint16_t kept = reading.literal_count < kExprLiteralsKept ? reading.literal_count
                                                                  : kExprLiteralsKept;
  for (uint16_t i = 0; i < kept; ++i) {
    const ExprSpan& span = reading.literals[i];
    // substr throws when the offset lies past the end; a length that runs over is merely cut.
    if (span.offset > expression.size()) continue;
    const std::string token = expression.substr(span.offset, span.length);
    // A literal used twice, as in CITY+CITY, is told once.
    if (!told.insert(token).second) continue;
    const std::string word = Trim(token);
    if (!LooksLikeName(word)) continue;
    // The expression is read as a tag keeps it, without blanks and in
    // capitals; the tabs it keeps may still surround a word.
    if (word == token) {
      lines.push_back(token + " is no field of the table, so the key is the text " + token);
    } else {
      std::string line = "\"" + token + "\" is no field of the table, so the key is the text \"" +
                         token + "\"";
      // With something around it the token is no field, but the bare word may be one, and that is
      // the likeliest slip to point out.
      if (IsField(table, word)) {
        line += " (blanks are part of a name: " + word + " alone is a field)";
      }
      lines.push_back(line);
    }
  }
  return lines;
}

// Builds the message with a copy of the expression and a caret under the stop. For plain text
// stopped at offset 5 it says character 6 and puts five blanks before the caret. An offset equal
// to the length is allowed: the caret then stands just past the end.
std::string StopPlace(const std::string& expression, const ExprReading& reading) {
  const std::string reason = Reason(reading.stop);
  if (reason.empty() || reading.stop_offset > expression.size()) return std::string();
  const std::string before = expression.substr(0, reading.stop_offset);
  // Measured as displayed, not in bytes, so that the caret lines up under the converted text.
  const size_t column = DisplayWidth(before);
  return "xdb: reading stopped at character " + std::to_string(column + 1) +
         " of the expression: " + reason + "\n  " + ToUtf8(expression) + "\n  " +
         std::string(column, ' ') + "^\n";
}

// Puts the form a tag would hold into expression, so that what is evaluated or shown later matches
// what is stored. On failure it reports the error and leaves expression untouched.
bool ExpressionAsStored(Context& context, const std::string& note_subject,
                        const std::string& failure_subject, const std::string& given,
                        std::string* expression) {
  char stored[kMdxTagExpressionSize] = {};
  if (IsFailure(MdxTagExpressionStored(given.c_str(), stored))) {
    // The failure is reported through Fail just below, so the status itself is cleared.
    SysStatusSet(kOk);
    Fail(context, failure_subject,
         "the expression is longer than " + std::to_string(kMdxExpressionMax) +
             " characters without its blanks, the most a tag holds");
    return false;
  }
  *expression = stored;
  // Only dropped blanks are told, for example when "NAME + NAME" becomes NAME+NAME; a change of
  // case alone passes without a note.
  if (given.find(' ') != std::string::npos) {
    context.err.Write("xdb: note: " + note_subject +
                      "a tag keeps its expression without blanks: " + *expression + "\n");
  }
  return true;
}

// True means the caller may go on with value. The count in warnings is added to, never reset, so
// the caller must set it first and can sum over several calls.
bool EvaluateExpression(Context& context, const std::string& subject, int32_t table,
                        const std::string& expression, ExprValue* value,
                        size_t* warnings) {
  ExprReading reading;
  StatusCode status = ExprEvaluate(table, expression.c_str(), value, &reading);
  // Comes before the status is looked at, so the literals found are told even when the evaluation
  // fails; they may help explain the failure.
  for (const std::string& line : LiteralWarnings(table, expression, reading)) {
    context.err.Write("xdb: warning: " + subject + ": " + line + "\n");
    ++*warnings;
  }
  if (!Report(context, subject, status)) return true;
  // Follows the error line that Report gives, and adds nothing if no stop reason was recorded.
  if (status == kBadKeyExpression) context.err.Write(StopPlace(expression, reading));
  return false;
}

}  // namespace xdb::tool
