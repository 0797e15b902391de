// The file names of a new table: its base name gives the names of its
// table, memo and index files.
#ifndef XDB_DRIVER_HOST_FILE_NAMES_H_
#define XDB_DRIVER_HOST_FILE_NAMES_H_

#include <cstddef>
#include <cstdint>

#include "runtime/status.h"

namespace xdb {

// The length of text up to its base name's end: a "." in its last path
// component (after the last "/", "\" or ":") cuts it there; a "." in a
// directory name does not.
size_t BaseNameLength(const char* text);

// The characters of a file name's last path component before its last ".":
// the part of the name that an index file header records.
size_t LastComponentStemLength(const char* text, size_t length);

// A new zero-terminated text of the first length bytes of text followed by
// extension, in an engine block (SysFree). kMemoryAllocationError without
// memory.
StatusCode NameWithExtension(const char* text, size_t length,
                             const char* extension, char** name);

}  // namespace xdb

#endif  // XDB_DRIVER_HOST_FILE_NAMES_H_
