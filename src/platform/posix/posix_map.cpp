// The views of the POSIX stand-in: shared mappings, writable for a file open
// for writing, which see this process's writes to the file at once and are
// seen by every other reader of it. A view may reach past the file's end:
// only the pages that the file has grown over are ever touched.
#include <sys/mman.h>
#include <sys/vfs.h>

#include <cstdint>

#include "platform/file_map.h"

namespace xdb {

// Only files of the local file systems named here are mapped: a network
// file system's failure, which fails a read, would kill the reader of a view
// with a bus error instead.
bool MapLocal(intptr_t native) {
  struct statfs info;
  if (fstatfs(static_cast<int>(native), &info) != 0) return false;
  switch (static_cast<uint32_t>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlay
      return true;
    default:
      return false;
  }
}

bool MapPastEnd() { return true; }

// mmap, the first touch of a page and munmap: 20 to 40 us, where a pread of
// a page in the page cache takes about 2 us.
uint32_t MapViewCost() { return 16; }

bool MapMake(intptr_t native, bool writable, int64_t start, uint64_t length,
             MapView* view) {
  if (length == 0) return false;
  void* address =
      mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ,
           MAP_SHARED, static_cast<int>(native), static_cast<off_t>(start));
  if (address == MAP_FAILED) return false;
  view->bytes = static_cast<unsigned char*>(address);
  view->start = start;
  view->length = length;
  return true;
}

// The pages already in the view stay mapped, wherever the view moves.
bool MapResize(intptr_t, bool, uint64_t length, MapView* view) {
  void* address = mremap(view->bytes, view->length, length, MREMAP_MAYMOVE);
  if (address == MAP_FAILED) return false;
  view->bytes = static_cast<unsigned char*>(address);
  view->length = length;
  return true;
}

void MapDrop(const MapView& view) { munmap(view.bytes, view.length); }

bool MapFlush(const MapView& view) {
  return msync(view.bytes, view.length, MS_SYNC) == 0;
}

}  // namespace xdb
