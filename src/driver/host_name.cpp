// Host file names converted for the engine, and the default index name.
#include "driver/host_name.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kIndexExtension[] = ".mdx";

}  // namespace

EngineName::~EngineName() { SysFree(wide_); }

StatusCode EngineName::Convert(const char* name) {
  SysFree(wide_);
  wide_ = nullptr;
  if (name == nullptr) return kParameterNull;
  Platform& platform = PlatformGet();
  const uint32_t code_page = platform.AnsiCodePage();
  // The units the whole name needs with its terminator, then the name.
  const int units = platform.AnsiToWide(code_page, name, nullptr, 0);
  if (units <= 0) return SysStatusSet(kInvalidFilename);
  void* block = nullptr;
  if (IsFailure(SysAlloc(&block, static_cast<uint32_t>(units) *
                                     static_cast<uint32_t>(sizeof(char16_t))))) {
    return SysStatusSet(kMemoryAllocationError);
  }
  wide_ = static_cast<char16_t*>(block);
  if (platform.AnsiToWide(code_page, name, wide_, units) != units) {
    SysFree(wide_);
    wide_ = nullptr;
    return SysStatusSet(kInvalidFilename);
  }
  return SysStatusSet(kOk);
}

StatusCode DefaultIndexName(const char* table_name, char** name) {
  if (name == nullptr) return kParameterNull;
  *name = nullptr;
  if (table_name == nullptr) return kParameterNull;
  size_t length = std::strlen(table_name);
  // The last "." of the whole name, even one of a directory.
  const char* dot = std::strrchr(table_name, '.');
  if (dot != nullptr) length = static_cast<size_t>(dot - table_name);
  void* block = nullptr;
  if (IsFailure(SysAlloc(&block, static_cast<uint32_t>(
                                     length + sizeof kIndexExtension)))) {
    return SysStatusSet(kMemoryAllocationError);
  }
  char* copy = static_cast<char*>(block);
  std::memcpy(copy, table_name, length);
  std::memcpy(copy + length, kIndexExtension, sizeof kIndexExtension);
  *name = copy;
  return SysStatusSet(kOk);
}

}  // namespace xdb
