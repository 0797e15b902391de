/* A language resource library: it tells its version through
   GetResDllVersion, which the driver checks before it holds the library.
   The language tests build it with other versions (XDB_LANG_VERSION) and
   without the export (XDB_LANG_EXPORT 0). */
#include <stdint.h>

#ifndef XDB_LANG_VERSION
#define XDB_LANG_VERSION 0x8000000
#endif
#ifndef XDB_LANG_EXPORT
#define XDB_LANG_EXPORT 1
#endif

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
