// xdb eval: a key expression evaluated over one record, with the type and
// length of its value.
#include <cstdio>
#include <cstring>

#include "expr/expr.h"
#include "runtime/bytes.h"
#include "runtime/sys.h"
#include "table/table_format.h"
#include "tools/xdb/expression.h"
#include "tools/xdb/output.h"
#include "tools/xdb/table_access.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// The value as the tool prints it: text in quotes, numbers as numbers.
std::string ValueText(const ExprValue& value, const TextCoding& coding) {
  // A value without a block has no bytes to read, whatever its type says, so this test comes
  // before the switch.
  const uint8_t* block = value.block;
  if (block == nullptr) return "null";
  switch (value.type) {
    case 'C':
    case 'D':
      // The length bounds the text, since the block is not taken to end in a zero byte. The bytes
      // are converted for the terminal before JsonString quotes them.
      return JsonString(coding.ToTerminal(
          std::string(reinterpret_cast<const char*>(block), value.length)));
    case 'N':
    case 'F':
    case kTypeBinaryDouble: {
      double number = 0;
      // Copied rather than read through a cast pointer, which would need the block to be aligned
      // for a double.
      std::memcpy(&number, block, sizeof number);
      return NumberText(number);
    }
    case kTypeBinaryFloat: {
      float number = 0;
      std::memcpy(&number, block, sizeof number);
      return NumberText(number);
    }
    case kTypeBinaryU32:
      return std::to_string(LoadU32(block));
    case kTypeBinaryI32:
      // The four bytes are loaded unsigned and then reinterpreted: 0xFFFFFFFF prints as -1 here,
      // but as 4294967295 in the unsigned case above.
      return std::to_string(static_cast<int32_t>(LoadU32(block)));
    case kTypeBinaryU16:
      return std::to_string(LoadU16(block));
    case kTypeBinaryI16:
      return std::to_string(static_cast<int16_t>(LoadU16(block)));
    case 'L':
      // The byte has three readings: 1 is true, 0 is false and any other value prints as null.
      return block[0] == 1 ? "true" : block[0] == 0 ? "false" : "null";
    case 'M':
    case 'B':
      // For a memo field this prints the number held in the value's four bytes, not the memo's
      // text.
      return std::to_string(static_cast<int32_t>(LoadU32(block)));
    default: {
      static const char kDigits[] = "0123456789abcdef";
      std::string hex;
      for (uint16_t i = 0; i < value.length; ++i) {
        // High half first, so the byte 0x3F becomes "3f" and the result has two digits for each
        // byte of the value.
        hex += kDigits[block[i] >> 4];
        hex += kDigits[block[i] & 0x0F];
      }
      return hex;
    }
  }
}

// Each step depends on the one before: the code page is chosen before any text is printed, and the
// record is read before the expression is evaluated on it.
int RunEval(Context& context, const Args& args) {
  uint32_t record = 0;
  if (!ParseRecordNumber(args.positional[1], &record)) {
    return UsageError(context, NotARecordNumber(args.positional[1]));
  }
  Table table(context);
  if (!table.Open(args.positional[0], Table::Access::kRead)) return kExitFailure;
  if (!table.ChooseCodePage(args.Get("encoding", ""))) return kExitUsage;
  bool deleted = false;
  // EvaluateExpression is given the table's handle but no record number, so the record must be
  // read first.
  if (!table.Read(record, &deleted)) return kExitFailure;
  // Read as a tag made from it keeps it, so that the value is that tag's key.
  const std::string& given = args.positional[2];
  std::string expression;
  if (!ExpressionAsStored(context, "", table.path() + ": " + given, given, &expression)) {
    return kExitFailure;
  }
  ExprValue value = kExprValueEmpty;
  size_t warnings = 0;
  if (!EvaluateExpression(context, table.path(), table.handle(), expression, &value,
                          &warnings)) {
    return kExitFailure;
  }
  // A type code from 'A' to 'Z' is printed as its letter and any other as a decimal number: 67
  // comes out as C, while 5 would come out as 5.
  std::string type = value.type >= 'A' && value.type <= 'Z'
                         ? std::string(1, static_cast<char>(value.type))
                         : std::to_string(value.type);
  // For a three-character text ABC the line is: C 3 "ABC".
  context.out.Write(type + " " + std::to_string(value.length) + " " +
                    ValueText(value, table.coding()) + "\n");
  // The block belongs to this function once evaluation succeeds. It is freed only now because
  // ValueText reads from it.
  SysFree(value.block);
  // The line is already printed by now, so a failed close shows only in the exit status and in
  // what Close itself reports.
  return table.Close() ? kExitOk : kExitFailure;
}

}  // namespace

const Command& EvalCommand() {
  static const std::string help =
      std::string(
          "Usage: xdb eval TABLE RECNO EXPRESSION\n"
          "Evaluate the key expression on record RECNO, as an index tag would\n"
          "build its key, and print the value's type, length and value: text in\n"
          "quotes, numbers as numbers. Expressions are field names, literals,\n"
          "+ and -, and DTOC(), LEFT(), RIGHT(), STR() and SUBSTR(), e.g.\n"
          "  xdb eval people 1 'LEFT(NAME,3)+STR(AMOUNT,10,2)'\n"
          "The expression is read as a tag made from it keeps it, without blanks\n"
          "and in capitals (a note says so when it held blanks), so that the\n"
          "value is that tag's key. A word that names no field is text: a\n"
          "warning names each one that looks like a field name. A bad\n"
          "expression's error shows where reading stopped.\n"
          "\nThe table and its memo file are opened for reading only, shared\n"
          "with other programs, so that read-only files can be read.\n") +
      "\n" + kEncodingHelp;
  // Exactly three arguments, which RunEval indexes unchecked. An expression holding blanks or
  // parentheses must therefore be quoted in the shell to arrive as one.
  static const Command command = {
      "eval",
      "evaluate a key expression on a record",
      help.c_str(),
      {{"encoding", true}},
      3,
      3,
      RunEval,
  };
  return command;
}

}  // namespace xdb::tool
