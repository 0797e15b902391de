// The views of forward reads on the POSIX stand-in: read-only shared
// mappings, which see this process's writes to the file at once.
#include <sys/mman.h>
#include <sys/vfs.h>

#include <cstdint>

#include "platform/read_window.h"

namespace xdb {
namespace {

// Only files of the local file systems named here are mapped: a network
// file system's failure, which fails a read, would kill the reader of a view
// with a bus error instead.
bool LocalFileSystem(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return false;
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

}  // namespace

bool WindowMap(intptr_t native, int64_t start, uint32_t length,
               WindowView* view) {
  if (length == 0 || !LocalFileSystem(static_cast<int>(native))) return false;
  void* address = mmap(nullptr, length, PROT_READ, MAP_SHARED,
                       static_cast<int>(native), static_cast<off_t>(start));
  if (address == MAP_FAILED) return false;
  view->bytes = static_cast<const unsigned char*>(address);
  view->start = start;
  view->length = length;
  return true;
}

void WindowUnmap(const WindowView& view) {
  munmap(const_cast<unsigned char*>(view.bytes), view.length);
}

}  // namespace xdb
