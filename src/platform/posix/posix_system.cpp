// The POSIX stand-in's clock, ANSI code page (UTF-8), own module, library
// loading, language markers and setting, and handle count.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/posix_platform.h"
#include "platform/posix/utf8.h"

namespace xdb {
namespace {

// Copies text cut to capacity - 1 bytes and zero-terminates it; returns the
// bytes copied.
uint32_t CopyCut(const char* text, size_t length, char* buffer,
                 uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  const size_t copied = length < capacity ? length : capacity - 1;
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return static_cast<uint32_t>(copied);
}

// An address inside the module that holds the platform code.
void ModuleAnchor() {}

}  // namespace

bool PosixPlatform::LocalToday(LocalDate* date) {
  if (date == nullptr) return false;
  const time_t now = time(nullptr);
  struct tm local;
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) {
    return false;
  }
  date->year = local.tm_year + 1900;
  date->month = local.tm_mon + 1;
  date->day = local.tm_mday;
  date->weekday = local.tm_wday;
  return true;
}

uint32_t PosixPlatform::AnsiCodePage() { return kPosixAnsiCodePage; }

int PosixPlatform::AnsiToWide(uint32_t code_page, const char* text,
                              char16_t* out, int capacity) {
  // 0 names the ANSI code page itself, as CP_ACP does.
  if (code_page != 0 && code_page != kPosixAnsiCodePage) return 0;
  return Utf8ToUtf16(text, out, capacity);
}

void PosixPlatform::AnsiUpper(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

uint32_t PosixPlatform::OwnModulePath(char* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  Dl_info info;
  struct link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ModuleAnchor), &info,
              reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      module == nullptr) {
    return 0;
  }
  char path[PATH_MAX];
  if (module->l_name == nullptr || module->l_name[0] == '\0') {
    // The main program: its link map entry has no name.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return 0;
    path[length] = '\0';
  } else if (realpath(module->l_name, path) == nullptr) {
    return 0;
  }
  // A path cut to the buffer would name another file: fail instead.
  const size_t length = std::strlen(path);
  if (length >= capacity) return 0;
  return CopyCut(path, length, buffer, capacity);
}

uint32_t PosixPlatform::SetErrorMode(uint32_t mode) {
  const uint32_t previous = error_mode_;
  error_mode_ = mode;
  return previous;
}

LibraryHandle PosixPlatform::LibraryLoad(const char* path) {
  // dlopen of null would hand out the main program.
  if (path == nullptr || path[0] == '\0') return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* PosixPlatform::LibrarySymbol(LibraryHandle library, const char* name) {
  // dlsym of a null handle would search every loaded module.
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

bool PosixPlatform::LibraryFree(LibraryHandle library) {
  return library != nullptr && dlclose(library) == 0;
}

bool PosixPlatform::LanguageMarker(const char* name) {
  return name != nullptr && name[0] != '\0' && std::getenv(name) != nullptr;
}

uint32_t PosixPlatform::LanguageSetting(char* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = '\0';
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    // "de_DE.UTF-8" and "de_DE@euro" give "de_DE".
    return CopyCut(value, std::strcspn(value, ".@"), buffer, capacity);
  }
  return 0;
}

uint32_t PosixPlatform::HandleCount(uint32_t count) { return count; }

Platform& PlatformNative() {
  // Never destroyed, so that it serves until the process ends.
  static auto* platform = new PosixPlatform();
  return *platform;
}

}  // namespace xdb
