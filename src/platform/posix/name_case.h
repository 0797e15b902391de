// Finding an existing file whose name matches ignoring letter case, as names
// behave for xBase files brought over from Windows.
#ifndef XDB_PLATFORM_POSIX_NAME_CASE_H_
#define XDB_PLATFORM_POSIX_NAME_CASE_H_

#include <string>

namespace xdb {

// The one entry of path's directory whose name equals path's last part
// ignoring the case of ASCII letters, into *found (the directory part
// kept). False when there is none, or more than one.
bool PathIgnoringCase(const std::string& path, std::string* found);

}  // namespace xdb

#endif  // XDB_PLATFORM_POSIX_NAME_CASE_H_
