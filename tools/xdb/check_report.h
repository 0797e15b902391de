// What xdb check tells, whatever part of the files a problem is in: the
// problems of each kind (the first ones, then a count of the rest, or all of
// them), notes, and the summary; and its progress line on a terminal.
#ifndef XDB_TOOLS_XDB_CHECK_REPORT_H_
#define XDB_TOOLS_XDB_CHECK_REPORT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/xdb/tool.h"

namespace xdb::tool {

// Problems of one kind shown before the rest are only counted.
constexpr size_t kProblemsShownPerKind = 50;

struct CheckProblem {
  std::string subject;  // a tag, a field or a file the problem is in
  uint32_t page;        // the index page, 0 when none
  std::string text;
  // Problems of the table or memo file (kind "table" or "memo"): the file
  // is the subject, with the record and memo block concerned (0 for none).
  std::string kind = "index";
  uint32_t record = 0;
  uint32_t block = 0;
};

// A problem's kind: its subject (file when it has none) and its text with
// every number in it replaced by N ("NAME: record N has no entry").
std::string ProblemKind(const CheckProblem& problem, const std::string& file);

class CheckReport {
 public:
  // subject names what the problem is in; the report's file names itself
  // when it is empty.
  void Problem(const std::string& subject, const std::string& text,
               uint32_t page = 0);
  // A problem of the table file or memo file at path (kind "table" or
  // "memo"), told as "PATH: record R: TEXT".
  void FileProblem(const std::string& kind, const std::string& path,
                   uint32_t record, uint32_t block, const std::string& text);
  // A fact worth knowing that is no problem; file names the file it is
  // about when it is not the report's.
  void Note(const std::string& text, const std::string& file = "");
  // Entries of deleted records a tag holds (counted, not problems).
  void DeletedEntries(const std::string& tag, uint32_t count);

  size_t problem_count() const { return problems_.size(); }
  const std::vector<CheckProblem>& problems() const { return problems_; }

  // One line per problem, "SUBJECT: TEXT", at most kProblemsShownPerKind of
  // each kind unless all is set, with a line counting the rest of each such
  // kind; then "N tags checked: ..." and the notes and counts. file names
  // the problems without a subject.
  void WriteText(Stream& out, const std::string& file, size_t tags_checked,
                 bool all) const;
  // Every problem, as a JSON object with the table's path.
  void WriteJson(Stream& out, const std::string& table) const;

 private:
  std::vector<CheckProblem> problems_;
  std::vector<std::pair<std::string, std::string>> notes_;  // file, text
  std::map<std::string, uint32_t> deleted_entries_;
};

// "1 entry", "2 entries": a count with its noun in the right number.
std::string Counted(uint64_t count, const std::string& one,
                    const std::string& many);

// A line of progress ("xdb: check NAME: 1000 of 4000") on standard error
// while it is a terminal, rewritten in place, and cleared before other
// output follows.
class ProgressLine {
 public:
  explicit ProgressLine(Context& context) : context_(context) {}
  ~ProgressLine() { Clear(); }
  void Show(const std::string& text);
  // Blanks the line out and puts the cursor back at its start.
  void Clear();

 private:
  Context& context_;
  size_t shown_ = 0;  // length of the line on the terminal
};

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_CHECK_REPORT_H_
