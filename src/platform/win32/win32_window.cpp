// The views of forward reads on Windows: a read-only section no longer than
// the view's end, of which only the view is kept. Views of a file and its
// reads and writes share the system's cache, so a view sees this process's
// writes at once.
#include "platform/read_window.h"
#include "platform/win32/windows_include.h"

namespace xdb {
namespace {

// Files on another machine are not mapped: a failure of the network, which
// fails a read, would raise an in-page error in the reader of a view
// instead. The query of the remote protocol succeeds only for such a file;
// it is looked up, so that a system without it maps nothing.
bool LocalFile(HANDLE file) {
  using Query = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static const Query query = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr
               ? nullptr
               : reinterpret_cast<Query>(reinterpret_cast<void*>(
                     GetProcAddress(kernel, "GetFileInformationByHandleEx")));
  }();
  if (query == nullptr) return false;
  FILE_REMOTE_PROTOCOL_INFO remote;
  return query(file, FileRemoteProtocolInfo, &remote, sizeof remote) == 0;
}

}  // namespace

bool WindowMap(intptr_t native, int64_t start, uint32_t length,
               WindowView* view) {
  if (length == 0 || !LocalFile(reinterpret_cast<HANDLE>(native))) {
    return false;
  }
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
