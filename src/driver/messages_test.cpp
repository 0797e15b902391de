// The message of every status code, and the fallback for codes without one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xdb/xdb.h"

namespace {

// One expected pair. The code is signed so that the table can show it as the host writes it; the
// tests cast it to the call's unsigned parameter, where -200 becomes 4294967096.
struct Row {
  int32_t code;
  // Compared exactly, so the trailing space of row 13 counts, and placeholders such as %1s must
  // arrive unexpanded.
  const char* text;
};

// The rows as the host sees them: warnings by their row code (1 to 13).
constexpr Row kRows[] = {
      {-200, "xBase no warning or error."},
      {-201, "xBase error: File write failure."},
      {-202, "xBase error: File read failure."},
      {-203, "xBase error: Memory allocation error."},
      {-204, "xBase error: File pointer reposition failed."},
      {-205, "xBase error: File not found."},
      {-206, "xBase error: File corrupted."},
      {-207, "xBase error: Bad user specified key expression."},
      {-208, "xBase error: No handles available."},
      {-209, "xBase error: No index pages loaded."},
      {-210, "xBase error: Index page was not loaded."},
      {-211, "xBase error: File close failure."},
      {-212, "xBase error: Invalid command."},
      {-213, "xBase error: Invalid handle number."},
      {-214, "xBase error: Invalid filename."},
      {-215, "xBase error: Invalid date."},
      {-216, "xBase error: Invalid time."},
      {-217, "xBase error: File not in .DBT format."},
      {-218, "xBase error: Invalid dBaseIII version."},
      {-219, "xBase error: File header length error."},
      {-220, "xBase error: Last file change date in error."},
      {-221, "xBase error: Parameter address NULL."},
      {-222, "xBase error: Invalid key type."},
      {-223, "xBase error: Invalid key length."},
      {-224, "xBase error: Item length incorrect."},
      {-225, "xBase error: Invalid root page."},
      {-226, "xBase error: Bad maximum number of keys per page."},
      {-227, "xBase error: Invalid number of fields."},
      {-228, "xBase error: Field name invalid."},
      {-229, "xBase error: Bad field length."},
      {-230, "xBase error: Decimal places parameter invalid."},
      {-231, "xBase error: Invalid field type."},
      {-232, "xBase error: Invalid record length."},
      {-233, "xBase error: Bad data."},
      {-234, "xBase error: Memo soft line length invalid."},
      {-235, "xBase error: MDX flag in DBF file invalid."},
      {-236, "xBase error: File open for reading only."},
      {-237, "xBase error: File locking violation."},
      {-238, "xBase error: Sharing buffer overflow."},
      {-239, "xBase error: Path not found."},
      {-240, "xBase error: Access to file denied."},
      {-241, "xBase error: Invalid access code."},
      {-242, "xBase error: File must be locked first."},
      {-243, "xBase error: Diskette changed."},
      {-244, "xBase error: Bad minimum number of keys per page."},
      {-245, "xBase error: Some files remain open."},
      {-246, "xBase error: Could not open the file."},
      {-247, "xBase error: Flush to disk failure."},
      {-248, "xBase error: Invalid tag handle."},
      {-249, "xBase error: Invalid page size in blocks."},
      {-250, "xBase error: Invalid tag name."},
      {-251, "xBase error: Invalid page offset adder."},
      {-252, "xBase error: Invalid maximum number of tag table elements."},
      {-253, "xBase error: Bad tag table element length."},
      {-254, "xBase error: Invalid tag count."},
      {-255, "xBase error: Unknown key format switches."},
      {-256, "xBase error: Unknown switch error."},
      {-257, "xBase error: Tag in use."},
      {-258, "xBase error: Windows GlobalLock error."},
      {-259, "xBase error: Windows task lookup failed."},
      {-260, "xBase error: Internal lock buffer overflow."},
      {-261, "xBase error: Internal lock buffer underflow."},
      {-262, "xBase error: DBOBJECTINUSE."},
      {-263, "xBase error: DBINVALIDOPERATION."},
      {-264, "xBase error: DBUNKNOWN."},
      {-265, "xBase error: DBDBFNOTOPENED."},
      {-266, "xBase error: DBNOTINITIALIZED."},
      {-267, "xBase error: DBMEMONOTATTACHED."},
      {-268, "xBase error: DBINDEXALREADYOPEN."},
      {-269, "xBase error: DBINDEXNOTATTACHED."},
      {-270, "xBase error: DBINVALIDINDEXNAME."},
      {-271, "xBase error: DBINVALIDTAGNAME."},
      {-272, "xBase error: DBTOOMANYINDEXES."},
      {-273, "xBase error: DBINVALIDINDEXOFFSET."},
      {-274, "xBase error: DBINCORRECTNUMBEROFOPERANDS."},
      {-275, "xBase error: DBTOOMANYSLAVES."},
      {-276, "xBase error: DBMASTERTABLENOTATTACHED."},
      {-277, "xBase error: DBDOSEXTENDERERROR."},
      {-278, "xBase error: DBDELETEFILEFAIL."},
      {-279, "xBase error: DBLOCKFILEFAIL."},
      {-280, "xBase error: DBFILEPOSITIONERROR."},
      {-281, "xBase error: DBNOSHAREDOPTION."},
      {-282, "xBase error: DBALREADYLOCKED."},
      {-283, "xBase error: DBNOTHINGLOCKED."},
      {-284, "xBase error: DBNOMASTERINDEXSELECTED."},
      {-285, "xBase error: DBLASTERROR."},
      {1, "xBase warning: Record read is marked deleted."},
      {2, "xBase warning: File is empty."},
      {3, "xBase warning: No more keys."},
      {4, "xBase warning: Could not find key in index file."},
      {5, "xBase warning: Data field truncated."},
      {6, "xBase warning: Numeric field rounded."},
      {7, "xBase warning: File length is incorrect."},
      {8, "xBase warning: File I/O not buffered."},
      {9, "xBase warning: Partial memory allocation."},
      {10, "xBase warning: Function not supported."},
      {11, "xBase warning: Object already exists."},
      {12, "xBase warning: Field is empty."},
      {13, "xBase warning: Empty fields in composite record. "},
      {-99, "xBase warning: File %1s needs to be verified."},
      {-100, "xBase warning: Memo file could not be opened for file %1s."},
      {-101, "xBase warning: Index file %1s could not be opened for file %2s."},
      {-102, "xBase warning: Index file %1s (tag %2s) could not be opened for file %3s."},
};

// Keeps the low byte of each unit, which is enough because the expected texts are plain ASCII. A
// unit such as 0x0141 would come out as "A". The text must end with a zero unit, since the loop
// has no other bound.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// Checks the return value as well as the text, because a text in the buffer alone does not tell a
// found row from the fallback.
TEST(MessagesTest, EveryRowHasItsText) {
  for (const Row& row : kRows) {
    // Declared inside the loop and refilled for each row, so that no text left by an earlier row
    // can satisfy a later one.
    char16_t buffer[255];
    // Every unit starts as 0xEEEE. A zero already in the buffer would hide a text stored without
    // its terminator.
    std::memset(buffer, 0xEE, sizeof buffer);
    // An assertion, because after a return of 1 the buffer holds the single-byte fallback and
    // Narrow would make nothing useful of it. The first such row ends the test and its code is
    // printed.
    ASSERT_EQ(XDBGetMsgFromResource(static_cast<uint32_t>(row.code), buffer),
              0u)
        << row.code;
    // A wrong text does not stop the loop, so one run reports every row whose text differs.
    EXPECT_EQ(Narrow(buffer), row.text) << row.code;
  }
}

// Guards the lookup against narrowing or changing the sign of a code before the search: such a
// code has to fail, not return another row's text.
TEST(MessagesTest, CodesWithoutARowGetTheFallback) {
  // 212 is the engine's value of row 12, not a row of its own; codes past
  // the 16-bit identifiers never alias a lower row.
  const uint32_t kFileOpenForReadingOnly = static_cast<uint32_t>(-236);
  // 0 and 14 lie just outside the warnings 1 to 13, and 200 is a row's code without its sign.
  // 0x10001 and 0x1000D would become 1 and 13 if cut to 16 bits. The sum with 0x30000 wraps to
  // 0x2FF14, whose low half FF14 is also that of -236.
  for (uint32_t code : {212u, 0u, 14u, 200u, 65535u, 0x10000u + 1u,
                        0x10000u + 13u, kFileOpenForReadingOnly + 0x30000u,
                        0x7FFFFFFFu}) {
    char16_t buffer[255];
    // The zero fill makes the byte string read below end inside the buffer, wherever the fallback
    // stops.
    std::memset(buffer, 0, sizeof buffer);
    // A return of 0 would mean that the code matched a row, so the comparison with the fallback is
    // skipped.
    ASSERT_EQ(XDBGetMsgFromResource(code, buffer), 1u) << code;
    // The fallback is copied in as bytes, two to each unit, so the buffer is read as char text.
    // Narrow would drop every second character.
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer),
                 "zorbtab error: Message resource not found.")
        << code;
  }
}

// Holds the call to the 255 units that the other tests provide, by placing a guard unit right
// behind them.
TEST(MessagesTest, TextsFillAtMost255Units) {
  // One unit more than a call may use: index 255 is the guard.
  char16_t buffer[256];
  // The filler is not zero, so a terminator or zero padding written past the limit would change
  // the guard too.
  for (char16_t& unit : buffer) unit = 0x7777;
  ASSERT_EQ(XDBGetMsgFromResource(static_cast<uint32_t>(-236), buffer), 0u);
  // The text has 40 characters, far from the limit. The guard therefore catches a call that clears
  // or fills more of the buffer than it was given, not an overlong text.
  EXPECT_EQ(Narrow(buffer), "xBase error: File open for reading only.");
  EXPECT_EQ(buffer[255], 0x7777);
}

}  // namespace
