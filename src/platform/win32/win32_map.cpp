// The views of Windows: a section no longer than the view's end, of which
// only the view is kept, writable for a file open for writing. Views of a
// file and its reads and writes share the system's cache, so each sees the
// other's changes at once. A section may not reach past the file's end (a
// writable one would move the end there), so views stop at it.
#include "platform/file_map.h"
#include "platform/win32/windows_include.h"

namespace xdb {

// Files on another machine are not mapped: a failure of the network, which
// fails a read, would raise an in-page error in the reader of a view
// instead. The query of the remote protocol succeeds only for such a file;
// it is looked up, so that a system without it maps nothing.
bool MapLocal(intptr_t native) {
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
  return query(reinterpret_cast<HANDLE>(native), FileRemoteProtocolInfo,
               &remote, sizeof remote) == 0;
}

bool MapPastEnd() { return false; }

// A section, its view, the first touch of a page and the unmapping: each of
// these a call into the system, about 200 us together under wine, where a
// read of a cached page takes 2 to 3 us.
uint32_t MapViewCost() { return 64; }

bool MapMake(intptr_t native, bool writable, int64_t start, uint64_t length,
             MapView* view) {
  if (length == 0 || length > SIZE_MAX) return false;
  const uint64_t end = static_cast<uint64_t>(start) + length;
  HANDLE section = CreateFileMappingW(
      reinterpret_cast<HANDLE>(native), nullptr,
      writable ? PAGE_READWRITE : PAGE_READONLY, static_cast<DWORD>(end >> 32),
      static_cast<DWORD>(end), nullptr);
  if (section == nullptr) return false;
  void* address = MapViewOfFile(section, writable ? FILE_MAP_WRITE : FILE_MAP_READ,
                                static_cast<DWORD>(uint64_t(start) >> 32),
                                static_cast<DWORD>(start),
                                static_cast<SIZE_T>(length));
  // The view keeps the section for as long as it lives.
  CloseHandle(section);
  if (address == nullptr) return false;
  view->bytes = static_cast<unsigned char*>(address);
  view->start = start;
  view->length = length;
  return true;
}

// A new view, then the old one given up.
bool MapResize(intptr_t native, bool writable, uint64_t length,
               MapView* view) {
  MapView made;
  if (!MapMake(native, writable, view->start, length, &made)) return false;
  MapDrop(*view);
  *view = made;
  return true;
}

void MapDrop(const MapView& view) { UnmapViewOfFile(view.bytes); }

bool MapFlush(const MapView& view) {
  return FlushViewOfFile(view.bytes, 0) != 0;
}

}  // namespace xdb
