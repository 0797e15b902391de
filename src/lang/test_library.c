/* A language resource library for the language tests: it reports the
   version XDB_LANG_VERSION through GetResDllVersion, or has no such export
   when XDB_LANG_EXPORT is 0. */
#include <stdint.h>

#if defined(_WIN32)
#define XDB_LANG_API __declspec(dllexport)
#else
#define XDB_LANG_API __attribute__((visibility("default")))
#endif

#if XDB_LANG_EXPORT
XDB_LANG_API uint32_t GetResDllVersion(void) { return XDB_LANG_VERSION; }
#else
XDB_LANG_API uint32_t OtherExport(void) { return XDB_LANG_VERSION; }
#endif
