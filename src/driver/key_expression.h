// The key of a tag that a new table's creation describes: its key type and
// the key expression composed from its key fields.
#ifndef XDB_DRIVER_KEY_EXPRESSION_H_
#define XDB_DRIVER_KEY_EXPRESSION_H_

#include <cstdint>

#include "runtime/status.h"
#include "table/table.h"
#include "xdb/xdb.h"

namespace xdb {

// The longest key expression a tag holds.
constexpr uint32_t kKeyExpressionMax = 220;

// Composes the key type and the expression of tag over the table's fields
// (checked and completed, count entries): one D field gives a date key of its
// name; one N or F field a character key of STR(name,width,decimals); one C
// field a character key of its name; several fields a character key joining C
// names, DTOC(name) for D fields and the STR form for N and F with "+". Each
// key field must name a field of the table, by its name in any case; its type,
// width and decimals are the table field's. kParameterNull for a missing key
// field, kBadKeyExpression for a key that does not evaluate to a key of its
// type (no key fields, a field the table lacks, a logical, memo or binary
// field, an expression longer than 220 characters). *expression is an engine
// block (SysFree) holding at most kKeyExpressionMax characters.
StatusCode KeyExpressionCompose(const TagDef& tag, const FieldShape* fields,
                                int32_t count, int32_t* key_type,
                                char** expression);

}  // namespace xdb

#endif  // XDB_DRIVER_KEY_EXPRESSION_H_
