// Mapped views of the files that one handle holds alone. Reads and writes
// inside a file's current length are copied from and into views of it
// (shared mappings, writable for a file open for writing) instead of going
// to the system one call each; everything else (writes that extend the file,
// files no view may cover) keeps to plain positioned calls.
//
// The process holds views up to a budget over all its files: 1 GiB on a
// 64-bit build, 256 MiB on a 32-bit one, where address space is short. The
// environment variable XDB_MAP_BUDGET (bytes) sets another, read once when
// the first file is mapped; 0 turns mapping off. Within the budget a file
// is mapped whole once a few accesses have missed (with room to grow once
// it grows past its view). A file that no longer fits is mapped in regions,
// and a region only once several accesses there (or a few in a row) have
// missed; the least recently used region gives way when the budget is full.
// A file's regions that give way before they paid for their mapping (what a
// view costs against a plain call differs by target) make that file's next
// regions wait for more misses, so that a budget far below the files'
// working set costs a few comparisons per access, not a mapping per access,
// and a file read all over does not hold back the views of one that keeps
// to a few places.
//
// The file layer maps only regular files of local file systems that no
// other handle can change, tells every access the file's exact current
// length (views never serve a byte past it), drops views reaching past a
// new end before it moves the end back, and drops all of a file's views
// before it closes the file.
#ifndef XDB_PLATFORM_FILE_MAP_H_
#define XDB_PLATFORM_FILE_MAP_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace xdb {

// Where a view may begin: the coarser of the targets' granularities (the
// allocation granularity of Windows).
constexpr uint64_t kMapAlign = 64 * 1024;

// A view of length bytes of a file from start (a multiple of kMapAlign).
struct MapView {
  unsigned char* bytes = nullptr;
  int64_t start = 0;
  uint64_t length = 0;
};

// The target's mapping services (posix/posix_map.cpp, win32/win32_map.cpp).
// native is the system's handle of the file.
// Whether the file lies on a file system whose failures a view may meet:
// local ones only, as a network failure would fault the view's reader.
bool MapLocal(intptr_t native);
// Whether a view may reach past the file's end (the pages there become
// usable as the file grows over them); else views stop at the end.
bool MapPastEnd();
// About how many plain positioned reads of a page making and giving up one
// view costs: a view far dearer than a read must serve more accesses to pay
// for itself, so regions wait for more misses before they are mapped.
uint32_t MapViewCost();
bool MapMake(intptr_t native, bool writable, int64_t start, uint64_t length,
             MapView* view);
// Makes a view of the same start length bytes long, keeping its pages where
// the target can; false leaves view as it was.
bool MapResize(intptr_t native, bool writable, uint64_t length,
               MapView* view);
void MapDrop(const MapView& view);
// Writes the view's changed pages to the file.
bool MapFlush(const MapView& view);

// The budget in force, in bytes.
uint64_t MapBudget();
// Sets the budget (for tests and tools), giving up views as needed to stay
// within it; returns the old one.
uint64_t MapBudgetSet(uint64_t bytes);
// The bytes and views mapped in the process now (for tests).
uint64_t MapBytesMapped();
uint32_t MapViewCount();
// The views made since the process began (for tests).
uint64_t MapViewsMade();

// The views of one open file.
class FileMap {
 public:
  FileMap() = default;
  FileMap(const FileMap&) = delete;
  FileMap& operator=(const FileMap&) = delete;
  FileMap(FileMap&&) = default;
  FileMap& operator=(FileMap&&) = default;

  // Readies the map of a newly opened file that no other handle can change;
  // a file never started is never mapped.
  void Start(intptr_t native, bool writable);
  // Whether an access may be served from a view at all; when false the
  // caller need not learn the file's length for it.
  bool Mappable() const;

  // Copies count bytes at position of a file now size bytes long into
  // buffer, or buffer into the file; true when a view served the access.
  // False leaves everything alone: the caller goes to the system. Only
  // accesses that end at or before size are ever served.
  bool Read(int64_t position, void* buffer, uint32_t count, int64_t size);
  bool Write(int64_t position, const void* buffer, uint32_t count,
             int64_t size);

  // Writes every view's changed pages to the file; true when all went.
  bool Flush();
  // Drops the views that reach past end: before the end moves back there.
  void DropPast(int64_t end);
  // Drops every view: before the file closes.
  void Drop();

  // A region's record: misses counted there, and its view once made.
  struct Region {
    int64_t index = -1;
    uint32_t misses = 0;
    uint32_t slot = 0;
    uint64_t ticket = 0;
  };

 private:
  unsigned char* Find(int64_t position, uint32_t count, int64_t size);
  unsigned char* Miss(int64_t position, uint32_t count, int64_t size);
  unsigned char* Whole(int64_t position, uint32_t count, int64_t size,
                       bool* earning);
  unsigned char* InRegion(int64_t position, uint32_t count, int64_t size);
  unsigned char* Serve(uint32_t slot, uint64_t ticket, int64_t position,
                       uint32_t count);

  // Names this file's views in the process's list; 0 for a file never
  // started.
  uint64_t owner_ = 0;
  intptr_t native_ = 0;
  bool writable_ = false;
  // The file system was asked and refused views, or a view failed.
  bool refused_ = false;
  bool local_known_ = false;
  // The view that served the last access, and the whole file's view.
  uint32_t last_slot_ = 0;
  uint64_t last_ticket_ = 0;
  uint32_t whole_slot_ = 0;
  uint64_t whole_ticket_ = 0;
  // Accesses that missed while the file waited for its whole view, and
  // whether a whole view could not be made.
  uint32_t whole_misses_ = 0;
  bool whole_refused_ = false;
  // Made at the first access in regions: the regions' records, and the
  // misses a region must have had before it is mapped, which the file's
  // region views raise when they give way before they paid and lower when
  // they paid (the views' records reach it, so it stays put when the map
  // moves).
  std::unique_ptr<Region[]> regions_;
  std::unique_ptr<uint32_t> misses_needed_;
  uint32_t regions_kept_ = 0;
  // The region of the last misses in a row, and how many.
  int64_t streak_region_ = -1;
  uint32_t streak_ = 0;
};

}  // namespace xdb

#endif  // XDB_PLATFORM_FILE_MAP_H_
