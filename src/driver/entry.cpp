// The library's entry point: records the library's own module, on every
// notification from the loader, for message lookup and the language library.
#if defined(_WIN32)
#include "platform/win32/own_module.h"

extern "C" int __stdcall DllMain(void* module, unsigned long reason,
                                 void* reserved) {
  xdb::PlatformOwnModuleSet(module);
  return 1;
}
#endif
