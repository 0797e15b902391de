/* A host program built against an installed xdb: it looks one message up
   through the library and prints it with the version it was built with. */
#include <stdio.h>

#include "xdb/version.h"
#include "xdb/xdb.h"

int main(void) {
  char16_t message[255];
  char text[255];
  size_t i;
  if (XDBGetMsgFromResource((uint32_t)-246, message) != 0) {
    fputs("host: no message for -246\n", stderr);
    return 1;
  }
  for (i = 0; i + 1 < sizeof text && message[i] != 0; ++i) {
    text[i] = message[i] < 0x80 ? (char)message[i] : '?';
  }
  text[i] = '\0';
  printf("xdb %s: %s\n", XDB_VERSION_STRING, text);
  return 0;
}
