/* Calling convention and visibility of the exported functions. */
#ifndef XDB_EXPORT_H_
#define XDB_EXPORT_H_

#if defined(_WIN32)
/* The export list (xdb.def) names what the DLL exports; the functions use the
   stdcall convention of the host. */
#define XDB_API
#define XDB_CALL __stdcall
#else
#define XDB_API __attribute__((visibility("default")))
#define XDB_CALL
#endif

#endif /* XDB_EXPORT_H_ */
