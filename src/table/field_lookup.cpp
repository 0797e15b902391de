// Field numbers of an open table: looking a field up by name
// (C_ALL\DFNAM2NO) and checking a field number (C_ALL\DFVER).
#include <cstring>

#include "runtime/sys.h"
#include "table/table.h"

namespace xdb {
namespace {

constexpr char kModuleNameToNumber[] = "C_ALL\\DFNAM2NO";
constexpr char kModuleCheck[] = "C_ALL\\DFVER";

}  // namespace

StatusCode DbfFieldNumber(int32_t handle, uint32_t* number, const char* name) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModuleNameToNumber, __LINE__, status);
  if (number == nullptr || name == nullptr) {
    return SysFail(kModuleNameToNumber, __LINE__, kParameterNull);
  }
  const TableFile& table = *DbfCurrent();
  *number = table.field_count;
  // Stored names are upper case (made so at open); a name longer than the
  // name place matches none of them.
  char wanted[kDescriptorNameSize + 1] = {};
  size_t length = strnlen(name, kDescriptorNameSize);
  if (length < kDescriptorNameSize) {
    std::memcpy(wanted, name, length);
    PlatformGet().AnsiUpper(wanted);
    for (uint32_t f = 0; f < table.field_count; ++f) {
      const uint8_t* field = TableField(table, f);
      if (std::memcmp(field + kDescriptorName, wanted, length + 1) == 0) {
        *number = f;
        return SysStatusSet(kOk);
      }
    }
  }
  return SysFail(kModuleNameToNumber, __LINE__, kFieldNameInvalid);
}

StatusCode DbfFieldCheck(int32_t handle, int16_t field) {
  StatusCode status = DbfSelect(handle);
  if (status < 0) return SysFail(kModuleCheck, __LINE__, status);
  if (field < 0 || field >= DbfCurrent()->field_count) {
    return SysFail(kModuleCheck, __LINE__, kInvalidFieldCount);
  }
  return SysStatusSet(kOk);
}

}  // namespace xdb
