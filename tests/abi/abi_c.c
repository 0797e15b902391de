/* The host interface used from plain C: the header compiles as C and the
   library answers through its exports alone. */
#include <string.h>

#include "xdb/xdb.h"

/* Returns 0 when a message lookup and the fallback both behave. */
int AbiMessagesFromC(void) {
  static const char kExpected[] = "xBase error: Could not open the file.";
  char16_t buffer[XDB_MESSAGE_SIZE];
  size_t i;
  if (XDBGetMsgFromResource((uint32_t)-246, buffer) != 0) return 1;
  for (i = 0; i < sizeof kExpected; ++i) {
    if (buffer[i] != (char16_t)(unsigned char)kExpected[i]) return 2;
  }
  if (XDBGetMsgFromResource(212u, buffer) != 1) return 3;
  if (strcmp((const char *)buffer,
             "zorbtab error: Message resource not found.") != 0) {
    return 4;
  }
  return 0;
}
