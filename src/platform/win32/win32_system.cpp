// The Windows target's clock, ANSI code page, own module and its string
// table, language resource library services and handle count.
#include <cstdint>

#include "platform/win32/own_module.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_include.h"

namespace xdb {
namespace {

HMODULE g_own_module = nullptr;

// An address inside the module that holds the platform code.
const char kModuleAnchor = 0;

HMODULE OwnModule() {
  if (g_own_module != nullptr) return g_own_module;
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&kModuleAnchor),
                         &module) == 0) {
    return nullptr;
  }
  return module;
}

}  // namespace

void PlatformOwnModuleSet(void* module) {
  g_own_module = static_cast<HMODULE>(module);
}

bool Win32Platform::LocalToday(LocalDate* date) {
  if (date == nullptr) return false;
  SYSTEMTIME now;
  GetLocalTime(&now);
  date->year = now.wYear;
  date->month = now.wMonth;
  date->day = now.wDay;
  date->weekday = now.wDayOfWeek;
  return true;
}

uint32_t Win32Platform::AnsiCodePage() { return GetACP(); }

int Win32Platform::AnsiToWide(uint32_t code_page, const char* text,
                              char16_t* out, int capacity) {
  if (text == nullptr || capacity < 0) return 0;
  if (capacity > 0 && out == nullptr) return 0;
  return MultiByteToWideChar(code_page, 0, text, -1,
                             reinterpret_cast<wchar_t*>(out), capacity);
}

void Win32Platform::AnsiUpper(char* text) {
  // CharUpperA takes a pointer below 64 KiB as a single character.
  if (text == nullptr) return;
  ::CharUpperA(text);
}

// A path cut to the buffer would name another file, so a result that fills
// the buffer is a failure here.
uint32_t Win32Platform::OwnModulePath(char* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  HMODULE module = OwnModule();
  if (module == nullptr) return 0;
  const DWORD length = GetModuleFileNameA(module, buffer, capacity);
  if (length == 0 || length >= capacity) {
    buffer[0] = '\0';
    return 0;
  }
  return length;
}

uint32_t Win32Platform::SetErrorMode(uint32_t mode) {
  return ::SetErrorMode(mode);
}

LibraryHandle Win32Platform::LibraryLoad(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  return reinterpret_cast<LibraryHandle>(LoadLibraryA(path));
}

void* Win32Platform::LibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library), name));
}

bool Win32Platform::LibraryFree(LibraryHandle library) {
  return library != nullptr &&
         FreeLibrary(static_cast<HMODULE>(library)) != 0;
}

bool Win32Platform::LanguageMarker(const char* name) {
  return name != nullptr && name[0] != '\0' && GlobalFindAtomA(name) != 0;
}

uint32_t Win32Platform::LanguageSetting(char* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  return GetProfileStringA("intl", "sLanguage", "", buffer, capacity);
}

int Win32Platform::MessageLoad(uint32_t id, char16_t* buffer, int capacity) {
  // With capacity 0 LoadStringW would store a pointer into the buffer.
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = 0;
  HMODULE module = OwnModule();
  if (module == nullptr) return 0;
  return LoadStringW(module, id, reinterpret_cast<wchar_t*>(buffer), capacity);
}

uint32_t Win32Platform::HandleCount(uint32_t count) {
  return SetHandleCount(count);
}

Platform& PlatformNative() {
  // Never destroyed, so that it serves until the process ends.
  static auto* platform = new Win32Platform();
  return *platform;
}

}  // namespace xdb
