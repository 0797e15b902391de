// The views of forward reads on the POSIX stand-in: read-only shared
// mappings, which see this process's writes to the file at once.
#include <sys/mman.h>

#include "platform/read_window.h"

namespace xdb {

bool WindowMap(intptr_t native, int64_t start, uint32_t length,
               WindowView* view) {
  if (length == 0) return false;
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
