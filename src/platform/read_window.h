// A small mapped window over a file for reads that walk it forward. A file
// read record after record costs one system call per read; once a few reads
// in a row have moved forward, the next ones are copied from a mapped view
// of the next stretch of the file instead. Reads that jump about never map:
// they keep going to the system at the cost of a few comparisons.
//
// Memory stays bounded: every view is at most kWindowBytes, and the process
// holds at most kWindowCount of them, taken back from the file that mapped
// longest ago when another file needs one. A view never reaches past the
// file's end as it was when the view was made. The file layer drops a
// file's window before it moves the file's end and before it closes the
// file, and maps only files that no other handle can change.
#ifndef XDB_PLATFORM_READ_WINDOW_H_
#define XDB_PLATFORM_READ_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xdb {

constexpr uint32_t kWindowBytes = 256 * 1024;
constexpr uint32_t kWindowCount = 4;
// Where a view may begin: the coarser of the targets' granularities (the
// allocation granularity of Windows).
constexpr uint32_t kWindowAlign = 64 * 1024;

// A view of length bytes of a file from start (a multiple of kWindowAlign).
struct WindowView {
  const unsigned char* bytes = nullptr;
  int64_t start = 0;
  uint32_t length = 0;
};

// The target's mapping services (posix/posix_window.cpp,
// win32/win32_window.cpp). native is the system's handle of the file.
bool WindowMap(intptr_t native, int64_t start, uint32_t length,
               WindowView* view);
void WindowUnmap(const WindowView& view);

// The views mapped in the process now (for tests).
uint32_t WindowsMapped();

// The window of one open file.
class ReadWindow {
 public:
  // Copies count bytes from position into buffer when the window holds them
  // or the reads have moved forward for long enough to map one; true when it
  // did. False leaves buffer alone: the caller reads from the system.
  // file_size() gives the file's current size, or a negative value when the
  // file cannot be mapped (not a regular file, or not known); it is asked
  // only when a view is to be made.
  template <typename SizeFn>
  bool Read(intptr_t native, int64_t position, void* buffer, uint32_t count,
            SizeFn&& file_size) {
    const WindowView* view = Held();
    if (view != nullptr && position >= view->start &&
        position + count <= view->start + view->length) {
      if (count > 0) {
        std::memcpy(buffer, view->bytes + (position - view->start), count);
      }
      last_ = position;
      next_ = position + count;
      misses_ = 0;
      return true;
    }
    if (!Forward(position, count, view)) return false;
    return Slide(native, position, buffer, count, file_size());
  }

  // Unmaps the window: before the file's end moves and before it closes.
  void Drop();

 private:
  // The view of this file, if it still holds one.
  const WindowView* Held() const;
  // Counts a read that the view does not hold; true when the reads have
  // moved forward long enough to map a view at position.
  bool Forward(int64_t position, uint32_t count, const WindowView* view);
  bool Slide(intptr_t native, int64_t position, void* buffer, uint32_t count,
             int64_t file_size);

  // The slot of the process's views that this file's view was given, and
  // the ticket that names it while it is this file's.
  uint32_t slot_ = 0;
  uint64_t ticket_ = 0;
  // Where the last read began and ended.
  int64_t last_ = -1;
  int64_t next_ = -1;
  // Reads in a row that moved forward, and that missed a view held.
  uint32_t streak_ = 0;
  uint32_t misses_ = 0;
  // A view of this file could not be made: it is not asked again.
  bool unmappable_ = false;
};

}  // namespace xdb

#endif  // XDB_PLATFORM_READ_WINDOW_H_
