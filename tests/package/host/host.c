/* A host program built against an installed xdb: it starts the driver
   (which looks for its language library beside itself), looks one message
   up, stops the driver and prints the message with the version it was
   built with. */
#include <stdio.h>

#include "xdb/version.h"
#include "xdb/xdb.h"

int main(void) {
  char16_t message[255];
  char text[255];
  size_t i;
  if (XDBInitXbase(0) != 0) {
    fputs("host: the driver did not start\n", stderr);
    return 1;
  }
  if (XDBGetMsgFromResource((uint32_t)-246, message) != 0) {
    fputs("host: no message for -246\n", stderr);
    return 1;
  }
  for (i = 0; i + 1 < sizeof text && message[i] != 0; ++i) {
    text[i] = message[i] < 0x80 ? (char)message[i] : '?';
  }
  text[i] = '\0';
  if (XDBTermXbase(0) != 0) {
    fputs("host: the driver did not stop\n", stderr);
    return 1;
  }
  printf("xdb %s: %s\n", XDB_VERSION_STRING, text);
  return 0;
}
