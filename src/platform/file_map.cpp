// The process's views of its files: the budget, which views it holds and
// for which file, which one gives way, and when an access earns a view.
#include "platform/file_map.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace xdb {
namespace {

// The views a process may hold when the environment does not say: the
// 32-bit build shares its 2 GiB of address space with the host.
constexpr uint64_t kDefaultBudget =
    sizeof(void*) >= 8 ? uint64_t{1} << 30 : uint64_t{256} << 20;
// A region is a 64th of the budget, between kMapAlign and 1 MiB.
constexpr uint64_t kRegionMost = uint64_t{1} << 20;
// The regions each file keeps count of, by their number modulo how many it
// keeps: one record for each region the file had when it began to be mapped
// in regions, between these bounds.
constexpr uint32_t kRegionsKeptLeast = 64;
constexpr uint32_t kRegionsKeptMost = 4096;
// Accesses that miss before a file that fits is mapped whole: a file open
// for a few reads is not worth a view, and of files that do not all fit, the
// busiest earn theirs first.
constexpr uint32_t kWholeMisses = 32;
// What a region view must earn, scaled by what a view costs the target in
// plain accesses (MapViewCost): the misses in a region, or in a row there,
// before it is mapped (at least and at most), and the hits a region view
// must have served by the time it gives way for the next regions to wait no
// longer than it did.
struct Earning {
  uint32_t misses_least = 4;
  uint32_t misses_most = 1024;
  uint64_t payback = 32;
};

Earning EarningFor(uint32_t view_cost) {
  if (view_cost < 4) view_cost = 4;
  if (view_cost > 1024) view_cost = 1024;
  Earning earning;
  earning.misses_least = view_cost / 4;
  earning.misses_most = view_cost * 64;
  earning.payback = view_cost * 2;
  return earning;
}

struct Slot {
  MapView view;
  // Names the view while it lives; 0 when the slot is free. Tickets are
  // never reused, so a file holding one learns when its view has gone.
  uint64_t ticket = 0;
  uint64_t owner = 0;
  bool whole = false;
  // The access clock when the view last served one, and how many it served.
  uint64_t used = 0;
  uint64_t hits = 0;
  // For a region view, the misses its file's regions wait for, which the
  // view sets right when it gives way.
  uint32_t* misses_needed = nullptr;
};

struct Maps {
  bool budget_known = false;
  uint64_t budget = 0;
  uint64_t region_bytes = kMapAlign;
  // Bytes in all views, and in whole-file views.
  uint64_t mapped = 0;
  uint64_t mapped_whole = 0;
  std::vector<Slot> slots;
  uint64_t next_ticket = 1;
  uint64_t next_owner = 1;
  uint64_t clock = 0;
  // Set with the budget.
  Earning earning;
  uint64_t made = 0;
};

// Never destroyed: files may still close while the process ends.
Maps& TheMaps() {
  static Maps* maps = new Maps();
  return *maps;
}

uint64_t RegionBytes(uint64_t budget) {
  uint64_t bytes = budget / 64;
  if (bytes > kRegionMost) bytes = kRegionMost;
  bytes -= bytes % kMapAlign;
  return bytes < kMapAlign ? kMapAlign : bytes;
}

// XDB_MAP_BUDGET in bytes; a value that is not a plain number of bytes
// leaves the default.
uint64_t BudgetFromEnvironment() {
  const char* text = std::getenv("XDB_MAP_BUDGET");
  if (text == nullptr || text[0] < '0' || text[0] > '9') return kDefaultBudget;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return *end == 0 ? value : kDefaultBudget;
}

Maps& Known() {
  Maps& maps = TheMaps();
  if (!maps.budget_known) {
    maps.budget = BudgetFromEnvironment();
    maps.region_bytes = RegionBytes(maps.budget);
    maps.earning = EarningFor(MapViewCost());
    maps.budget_known = true;
  }
  return maps;
}

void Release(Maps& maps, Slot& slot) {
  MapDrop(slot.view);
  maps.mapped -= slot.view.length;
  if (slot.whole) maps.mapped_whole -= slot.view.length;
  slot = Slot();
}

// Region views give way, least recently used first, until need more bytes
// fit in the budget; false when they cannot. With adapt, a view that gave
// way before it paid for itself makes its file's later regions wait for
// more misses, and one that paid lets them wait less.
bool MakeRoom(Maps& maps, uint64_t need, bool adapt) {
  while (maps.mapped + need > maps.budget) {
    Slot* oldest = nullptr;
    for (Slot& slot : maps.slots) {
      if (slot.ticket != 0 && !slot.whole &&
          (oldest == nullptr || slot.used < oldest->used)) {
        oldest = &slot;
      }
    }
    if (oldest == nullptr) return false;
    if (adapt && oldest->misses_needed != nullptr) {
      const Earning& earning = maps.earning;
      uint32_t& needed = *oldest->misses_needed;
      if (oldest->hits < earning.payback) {
        if (needed < earning.misses_most) needed *= 2;
      } else if (needed > earning.misses_least) {
        needed /= 2;
      }
    }
    Release(maps, *oldest);
  }
  return true;
}

// A free slot; false when none can be had.
bool FreeSlot(Maps& maps, uint32_t* index) {
  for (size_t i = 0; i < maps.slots.size(); ++i) {
    if (maps.slots[i].ticket == 0) {
      *index = static_cast<uint32_t>(i);
      return true;
    }
  }
  try {
    maps.slots.emplace_back();
  } catch (const std::bad_alloc&) {
    return false;
  }
  *index = static_cast<uint32_t>(maps.slots.size() - 1);
  return true;
}

uint64_t Place(Maps& maps, uint32_t index, uint64_t owner, bool whole,
               const MapView& view, uint32_t* misses_needed = nullptr) {
  Slot& slot = maps.slots[index];
  slot.view = view;
  slot.ticket = maps.next_ticket++;
  slot.owner = owner;
  slot.whole = whole;
  slot.used = ++maps.clock;
  slot.hits = 0;
  slot.misses_needed = misses_needed;
  ++maps.made;
  maps.mapped += view.length;
  if (whole) maps.mapped_whole += view.length;
  return slot.ticket;
}

// The slot a ticket names, if its view still lives.
Slot* Held(Maps& maps, uint32_t index, uint64_t ticket) {
  if (ticket == 0 || index >= maps.slots.size()) return nullptr;
  Slot& slot = maps.slots[index];
  return slot.ticket == ticket ? &slot : nullptr;
}

// The length of a whole-file view of a file of size bytes. Where views may
// reach past the end, a file that has grown past its view gets room to grow
// into; a file that has not takes no more of the budget than it fills.
uint64_t WholeLength(const Maps& maps, uint64_t size, bool growing) {
  if (!MapPastEnd()) return size;
  uint64_t length = size + (growing ? size / 4 + maps.region_bytes : 0);
  length += (kMapAlign - length % kMapAlign) % kMapAlign;
  return length;
}

}  // namespace

uint64_t MapBudget() { return Known().budget; }

uint64_t MapBudgetSet(uint64_t bytes) {
  Maps& maps = Known();
  const uint64_t old = maps.budget;
  for (Slot& slot : maps.slots) {
    if (slot.ticket != 0) Release(maps, slot);
  }
  maps.budget = bytes;
  maps.region_bytes = RegionBytes(bytes);
  return old;
}

uint64_t MapBytesMapped() { return TheMaps().mapped; }

uint64_t MapViewsMade() { return TheMaps().made; }

uint32_t MapViewCount() {
  uint32_t count = 0;
  for (const Slot& slot : TheMaps().slots) {
    if (slot.ticket != 0) ++count;
  }
  return count;
}

void FileMap::Start(intptr_t native, bool writable) {
  *this = FileMap();
  owner_ = TheMaps().next_owner++;
  native_ = native;
  writable_ = writable;
}

bool FileMap::Mappable() const {
  return owner_ != 0 && !refused_ && Known().budget >= kMapAlign;
}

bool FileMap::Read(int64_t position, void* buffer, uint32_t count,
                   int64_t size) {
  const unsigned char* at = Find(position, count, size);
  if (at == nullptr) return false;
  std::memcpy(buffer, at, count);
  return true;
}

bool FileMap::Write(int64_t position, const void* buffer, uint32_t count,
                    int64_t size) {
  if (!writable_) return false;
  unsigned char* at = Find(position, count, size);
  if (at == nullptr) return false;
  std::memcpy(at, buffer, count);
  return true;
}

unsigned char* FileMap::Find(int64_t position, uint32_t count, int64_t size) {
  if (count == 0 || position < 0 || position + count > size || !Mappable()) {
    return nullptr;
  }
  if (unsigned char* at = Serve(last_slot_, last_ticket_, position, count)) {
    return at;
  }
  return Miss(position, count, size);
}

unsigned char* FileMap::Serve(uint32_t index, uint64_t ticket,
                              int64_t position, uint32_t count) {
  Maps& maps = TheMaps();
  Slot* slot = Held(maps, index, ticket);
  if (slot == nullptr || position < slot->view.start ||
      uint64_t(position - slot->view.start) + count > slot->view.length) {
    return nullptr;
  }
  slot->used = ++maps.clock;
  ++slot->hits;
  last_slot_ = index;
  last_ticket_ = ticket;
  return slot->view.bytes + (position - slot->view.start);
}

unsigned char* FileMap::Miss(int64_t position, uint32_t count, int64_t size) {
  if (!local_known_) {
    local_known_ = true;
    if (!MapLocal(native_)) {
      refused_ = true;
      return nullptr;
    }
  }
  bool earning = false;
  if (unsigned char* at = Whole(position, count, size, &earning)) return at;
  // An access past a whole view that stays goes to the system, and so do
  // the accesses of a file still earning its whole view.
  if (whole_ticket_ != 0 || earning) return nullptr;
  return InRegion(position, count, size);
}

unsigned char* FileMap::Whole(int64_t position, uint32_t count, int64_t size,
                             bool* earning) {
  Maps& maps = TheMaps();
  Slot* slot = Held(maps, whole_slot_, whole_ticket_);
  if (slot == nullptr) {
    whole_ticket_ = 0;
    const uint64_t length = WholeLength(maps, uint64_t(size), false);
    if (whole_refused_ || length == 0 ||
        maps.mapped_whole + length > maps.budget) {
      return nullptr;
    }
    if (whole_misses_ < kWholeMisses) {
      ++whole_misses_;
      *earning = true;
      return nullptr;
    }
    uint32_t index = 0;
    MapView view;
    if (!FreeSlot(maps, &index) || !MakeRoom(maps, length, false)) {
      return nullptr;
    }
    if (!MapMake(native_, writable_, 0, length, &view)) {
      // No room for so long a view (address space is short on 32-bit
      // builds): the file goes on in regions rather than ask again.
      whole_refused_ = true;
      return nullptr;
    }
    whole_slot_ = index;
    whole_ticket_ = Place(maps, index, owner_, true, view);
    return Serve(whole_slot_, whole_ticket_, position, count);
  }
  if (unsigned char* at = Serve(whole_slot_, whole_ticket_, position, count)) {
    return at;
  }
  // The file has grown past its view. Where views stop at the end, the
  // view is made again only once the file has grown by a good part of it.
  const uint64_t have = slot->view.length;
  const uint64_t grown = uint64_t(size) - have;
  if (!MapPastEnd() &&
      grown < (have / 4 > maps.region_bytes ? have / 4 : maps.region_bytes)) {
    return nullptr;
  }
  const uint64_t length = WholeLength(maps, uint64_t(size), true);
  MapView view = slot->view;
  if (maps.mapped_whole - have + length > maps.budget ||
      !MakeRoom(maps, length - have, false) ||
      !MapResize(native_, writable_, length, &view)) {
    // No longer whole: the file goes on in regions.
    Release(maps, *slot);
    whole_ticket_ = 0;
    whole_refused_ = true;
    return nullptr;
  }
  slot->view = view;
  maps.mapped += length - have;
  maps.mapped_whole += length - have;
  return Serve(whole_slot_, whole_ticket_, position, count);
}

unsigned char* FileMap::InRegion(int64_t position, uint32_t count,
                                 int64_t size) {
  Maps& maps = TheMaps();
  const uint64_t bytes = maps.region_bytes;
  if (maps.mapped_whole + bytes > maps.budget) return nullptr;
  const int64_t number = position / int64_t(bytes);
  // An access across two regions goes to the system.
  if ((position + count - 1) / int64_t(bytes) != number) return nullptr;
  if (regions_ == nullptr) {
    const uint64_t regions = uint64_t(size) / bytes + 1;
    regions_kept_ = kRegionsKeptLeast;
    while (regions_kept_ < regions && regions_kept_ < kRegionsKeptMost) {
      regions_kept_ *= 2;
    }
    misses_needed_.reset(new (std::nothrow)
                             uint32_t(maps.earning.misses_least));
    if (misses_needed_ == nullptr) return nullptr;
    regions_.reset(new (std::nothrow) Region[regions_kept_]);
    if (regions_ == nullptr) return nullptr;
  }
  Region& region = regions_[number % regions_kept_];
  if (region.index != number) {
    region = Region();
    region.index = number;
  }
  if (region.ticket != 0) {
    if (unsigned char* at =
            Serve(region.slot, region.ticket, position, count)) {
      return at;
    }
    // Gone, or (views stopping at the end) the file grew past it.
    if (Slot* slot = Held(maps, region.slot, region.ticket)) {
      Release(maps, *slot);
    }
    region.ticket = 0;
  }
  // Misses in a row in one region earn it a view however long others wait:
  // they are a walk, which a view pays back.
  if (number == streak_region_) {
    ++streak_;
  } else {
    streak_region_ = number;
    streak_ = 1;
  }
  if (++region.misses < *misses_needed_ &&
      streak_ < maps.earning.misses_least) {
    return nullptr;
  }
  region.misses = 0;
  streak_ = 0;
  const int64_t start = number * int64_t(bytes);
  uint64_t length = bytes;
  if (!MapPastEnd() && uint64_t(start) + length > uint64_t(size)) {
    length = uint64_t(size - start);
  }
  uint32_t index = 0;
  MapView view;
  if (!FreeSlot(maps, &index) || !MakeRoom(maps, length, true)) {
    return nullptr;
  }
  if (!MapMake(native_, writable_, start, length, &view)) {
    refused_ = true;
    return nullptr;
  }
  region.slot = index;
  region.ticket =
      Place(maps, index, owner_, false, view, misses_needed_.get());
  return Serve(region.slot, region.ticket, position, count);
}

bool FileMap::Flush() {
  if (owner_ == 0 || !writable_) return true;
  bool ok = true;
  for (const Slot& slot : TheMaps().slots) {
    if (slot.ticket != 0 && slot.owner == owner_ && !MapFlush(slot.view)) {
      ok = false;
    }
  }
  return ok;
}

void FileMap::DropPast(int64_t end) {
  if (owner_ == 0) return;
  Maps& maps = TheMaps();
  for (Slot& slot : maps.slots) {
    if (slot.ticket != 0 && slot.owner == owner_ &&
        slot.view.start + int64_t(slot.view.length) > end) {
      Release(maps, slot);
    }
  }
}

void FileMap::Drop() {
  DropPast(-1);
  owner_ = 0;
}

}  // namespace xdb
