// The library's own module on Windows, recorded by its entry point.
#ifndef XDB_PLATFORM_WIN32_OWN_MODULE_H_
#define XDB_PLATFORM_WIN32_OWN_MODULE_H_

namespace xdb {

// Records the module handle (an HMODULE) of the library itself, whose path
// and string table the platform serves from then on. Until it is called the
// module that contains the platform code serves, so that a program linking
// the engine statically finds the string table linked into itself.
void PlatformOwnModuleSet(void* module);

}  // namespace xdb

#endif  // XDB_PLATFORM_WIN32_OWN_MODULE_H_
