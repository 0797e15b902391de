// The views of forward reads on Windows: a read-only section no longer than
// the view's end, of which only the view is kept. Views of a file and its
// reads and writes share the system's cache, so a view sees this process's
// writes at once.
#include "platform/read_window.h"
#include "platform/win32/windows_include.h"

namespace xdb {

bool WindowMap(intptr_t native, int64_t start, uint32_t length,
               WindowView* view) {
  if (length == 0) return false;
  const uint64_t end = static_cast<uint64_t>(start) + length;
  HANDLE section = CreateFileMappingW(
      reinterpret_cast<HANDLE>(native), nullptr, PAGE_READONLY,
      static_cast<DWORD>(end >> 32), static_cast<DWORD>(end), nullptr);
  if (section == nullptr) return false;
  void* address = MapViewOfFile(section, FILE_MAP_READ,
                                static_cast<DWORD>(uint64_t(start) >> 32),
                                static_cast<DWORD>(start), length);
  // The view keeps the section for as long as it lives.
  CloseHandle(section);
  if (address == nullptr) return false;
  view->bytes = static_cast<const unsigned char*>(address);
  view->start = start;
  view->length = length;
  return true;
}

void WindowUnmap(const WindowView& view) {
  UnmapViewOfFile(view.bytes);
}

}  // namespace xdb
