// The report of xdb check: problems by kind with their limit, notes, the
// summary, and the progress line.
#include "tools/xdb/check_report.h"

#include "tools/xdb/output.h"

namespace xdb::tool {

// Collects what a check finds and writes it as text or as one JSON object; a separate progress
// line is drawn on the error stream. Problems, notes and deleted-entry counts gather in members,
// and the two writers only read them, so a report shows what was added before the call. The text
// form groups problems by kind, which is the subject plus the message with its numbers masked, and
// can limit how many of a kind are shown.
std::string ProblemKind(const CheckProblem& problem, const std::string& file) {
  std::string kind = (problem.subject.empty() ? file : problem.subject) + ": ";
  bool in_number = false;
  for (char c : problem.text) {
    const bool digit = c >= '0' && c <= '9';
    // A run of digits becomes one N, so "record 5: " and "record 120: " both give "record N: " and
    // fall into one kind. Digits in the subject stay.
    if (digit && !in_number) kind += 'N';
    if (!digit) kind += c;
    in_number = digit;
  }
  return kind;
}

std::string Counted(uint64_t count, const std::string& one,
                    const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void CheckReport::Problem(const std::string& subject, const std::string& text,
                          uint32_t page) {
  problems_.push_back({subject, page, text});
}

// The path serves as the subject. A nonzero record number is also put in front of the text,
// because the text form prints only subject and text.
void CheckReport::FileProblem(const std::string& kind, const std::string& path,
                              uint32_t record, uint32_t block, const std::string& text) {
  CheckProblem problem{path, 0, (record ? "record " + std::to_string(record) + ": " : "") + text};
  problem.kind = kind;
  problem.record = record;
  problem.block = block;
  problems_.push_back(problem);
}

void CheckReport::Note(const std::string& text, const std::string& file) {
  notes_.emplace_back(file, text);
}

// Repeated calls for a tag add up. A count of 0 still makes an entry, which the JSON form writes
// and the text form leaves out.
void CheckReport::DeletedEntries(const std::string& tag, uint32_t count) {
  deleted_entries_[tag] += count;
}

void CheckReport::WriteText(Stream& out, const std::string& file,
                            size_t tags_checked, bool all) const {
  // Kinds in the order their first problem came.
  std::vector<std::string> kinds;
  std::map<std::string, size_t> seen;
  for (const CheckProblem& p : problems_) {
    const std::string kind = ProblemKind(p, file);
    const size_t n = ++seen[kind];
    if (n == 1) kinds.push_back(kind);
    if (all || n <= kProblemsShownPerKind) {
      out.Write((p.subject.empty() ? file : p.subject) + ": " + p.text + "\n");
    }
  }
  // Needs the final totals in seen, so it follows the whole first pass: a kind with three problems
  // above the limit gives "... and 3 more problems".
  for (const std::string& kind : kinds) {
    const size_t n = seen[kind];
    if (all || n <= kProblemsShownPerKind) continue;
    out.Write("... and " + Counted(n - kProblemsShownPerKind, "more problem", "more problems") +
              " like \"" + kind + "\" (--all shows every one)\n");
  }
  out.Write(Counted(tags_checked, "tag", "tags") + " checked: " +
            (problems_.empty() ? std::string("no problems found")
                               : Counted(problems_.size(), "problem found", "problems found")) +
            "\n");
  for (const auto& [about, note] : notes_) {
    out.Write((about.empty() ? file : about) + ": note: " + note + "\n");
  }
  for (const auto& [tag, count] : deleted_entries_) {
    if (count > 0) {
      out.Write(tag + ": " +
                Counted(count, "entry of a deleted record", "entries of deleted records") +
                "\n");
    }
  }
}

// Problems are written without the limit per kind. Those of kind "index" carry a tag and page, the
// others a file, record and block.
void CheckReport::WriteJson(Stream& out, const std::string& table) const {
  std::string text = "{\"table\":" + JsonString(table) + ",\"problems\":[";
  for (size_t i = 0; i < problems_.size(); ++i) {
    const CheckProblem& p = problems_[i];
    text += std::string(i ? "," : "") + "{\"kind\":" + JsonString(p.kind);
    if (p.kind == "index") {
      text += ",\"tag\":" + JsonString(p.subject) + ",\"page\":" + std::to_string(p.page);
    } else {
      text += ",\"file\":" + JsonString(p.subject) + ",\"record\":" + std::to_string(p.record) +
              ",\"block\":" + std::to_string(p.block);
    }
    text += ",\"problem\":" + JsonString(p.text) + "}";
  }
  text += "],\"notes\":[";
  for (size_t i = 0; i < notes_.size(); ++i) {
    const auto& [file, note] = notes_[i];
    text += std::string(i ? "," : "") + JsonString(file.empty() ? note : file + ": " + note);
  }
  text += "],\"deleted_entries\":{";
  bool first = true;
  for (const auto& [tag, count] : deleted_entries_) {
    text += std::string(first ? "" : ",") + JsonString(tag) + ":" + std::to_string(count);
    first = false;
  }
  text += "}}\n";
  out.Write(text);
}

void ProgressLine::Show(const std::string& text) {
  if (!context_.err.Terminal()) return;
  const std::string line = "xdb: " + text;
  // Blanks over what a longer line before left.
  const size_t pad = shown_ > line.size() ? shown_ - line.size() : 0;
  context_.err.Write("\r" + line + std::string(pad, ' '));
  // The width never shrinks here: after 30 characters, a line of 22 gets 8 blanks and shown_ stays
  // 30, so Clear wipes the full width.
  shown_ = line.size() + pad;
}

// shown_ is still 0 when Show drew nothing, so an error stream that is not a terminal gets no
// output here either.
void ProgressLine::Clear() {
  if (shown_ == 0) return;
  context_.err.Write("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

}  // namespace xdb::tool
