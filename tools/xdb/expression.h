// What the tool tells of a key expression as the evaluator reads it: the
// tokens it took as text although they look like field names, and where
// reading stopped when it gave kBadKeyExpression.
#ifndef XDB_TOOLS_XDB_EXPRESSION_H_
#define XDB_TOOLS_XDB_EXPRESSION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {

// One line per literal of the reading that looks like a field name (a
// letter, then letters, digits or underscores, with or without blanks or
// tabs around it), without "xdb: warning: ". table is the table the
// expression was read over.
std::vector<std::string> LiteralWarnings(int32_t table, const std::string& expression,
                                         const ExprReading& reading);

// The lines that tell where and why reading stopped: the reason, the text
// and a caret under the place. Empty when the reading names no place.
std::string StopPlace(const std::string& expression, const ExprReading& reading);

// The expression as a tag keeps it and builds its keys from it: without
// blanks and in capitals. Notes "xdb: note: SUBJECTa tag keeps its expression
// without blanks: ..." when the given one has blanks (note_subject is empty
// or ends in ": "); one longer than a tag holds is a failure, reported
// under failure_subject (false).
bool ExpressionAsStored(Context& context, const std::string& note_subject,
                        const std::string& failure_subject, const std::string& given,
                        std::string* expression);

// Evaluates expression over the table's current record, as ExprEvaluate
// does (the caller frees value->block). Prints "xdb: warning: SUBJECT: ..."
// for each literal warning and adds their count to *warnings; a failure is
// reported under subject, a kBadKeyExpression with its place. True on success.
bool EvaluateExpression(Context& context, const std::string& subject, int32_t table,
                        const std::string& expression, ExprValue* value,
                        size_t* warnings);

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_EXPRESSION_H_
