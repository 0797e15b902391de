// File names from the host: 8-bit text in the ANSI code page (UTF-8 on
// POSIX), converted to the engine's UTF-16 names in buffers sized from each
// name.
#ifndef XDB_DRIVER_HOST_NAME_H_
#define XDB_DRIVER_HOST_NAME_H_

#include <cstdint>

#include "runtime/status.h"

namespace xdb {

// One converted name, released with the object.
class EngineName {
 public:
  EngineName() = default;
  ~EngineName();
  EngineName(const EngineName&) = delete;
  EngineName& operator=(const EngineName&) = delete;

  // Converts a zero-terminated host name: 0; kParameterNull for null,
  // kInvalidFilename when the code page does not convert it,
  // kMemoryAllocationError out of memory.
  StatusCode Convert(const char* name);
  const char16_t* get() const { return wide_; }

 private:
  char16_t* wide_ = nullptr;
};

// The default index name of a table: a copy of the table name cut at its last
// "." (if any) with ".mdx" appended, in a new engine block (*name; the caller
// releases it with SysFree). kParameterNull for null, kMemoryAllocationError
// out of memory.
StatusCode DefaultIndexName(const char* table_name, char** name);

}  // namespace xdb

#endif  // XDB_DRIVER_HOST_NAME_H_
