// The process's views for forward reads: which file holds each, when each
// was made, and when a file's reads earn one.
#include "platform/read_window.h"

namespace xdb {
namespace {

// Reads in a row that must move forward before a view is made, and reads
// in a row outside a file's view after which the view is given up.
constexpr uint32_t kForwardReads = 4;
constexpr uint32_t kMissedReads = 4;
// How far past the last read's end a read may begin and still count as
// moving forward.
constexpr int64_t kForwardGap = kWindowAlign;

struct WindowSlot {
  WindowView view;
  // Names the holder; 0 when free.
  uint64_t ticket = 0;
};

struct Windows {
  WindowSlot slots[kWindowCount];
  // The next ticket handed out; tickets are never reused, so a file whose
  // view was taken back sees that its ticket no longer matches.
  uint64_t next_ticket = 1;
};

Windows& TheWindows() {
  static Windows windows;
  return windows;
}

void Release(WindowSlot& slot) {
  if (slot.ticket == 0) return;
  WindowUnmap(slot.view);
  slot.view = WindowView();
  slot.ticket = 0;
}

// A free slot, or the one holding the oldest view (lowest ticket), emptied.
uint32_t FreeSlot(Windows& windows) {
  uint32_t oldest = 0;
  for (uint32_t i = 0; i < kWindowCount; ++i) {
    if (windows.slots[i].ticket == 0) return i;
    if (windows.slots[i].ticket < windows.slots[oldest].ticket) oldest = i;
  }
  Release(windows.slots[oldest]);
  return oldest;
}

}  // namespace

uint32_t WindowsMapped() {
  uint32_t mapped = 0;
  for (const WindowSlot& slot : TheWindows().slots) {
    if (slot.ticket != 0) ++mapped;
  }
  return mapped;
}

const WindowView* ReadWindow::Held() const {
  if (ticket_ == 0) return nullptr;
  const WindowSlot& slot = TheWindows().slots[slot_];
  return slot.ticket == ticket_ ? &slot.view : nullptr;
}

bool ReadWindow::Forward(int64_t position, uint32_t count,
                         const WindowView* view) {
  if (ticket_ != 0 && view == nullptr) {
    // Another file took the view back: this one earns a new view as if it
    // had none, so that more files walked at once than there are views
    // do not trade them at every read.
    ticket_ = 0;
    streak_ = 0;
  }
  const bool forward = position >= last_ && position <= next_ + kForwardGap;
  last_ = position;
  next_ = position + count;
  if (!forward) {
    streak_ = 0;
    if (view != nullptr && ++misses_ >= kMissedReads) Drop();
    return false;
  }
  misses_ = 0;
  if (streak_ < kForwardReads) ++streak_;
  return streak_ >= kForwardReads && !unmappable_;
}

bool ReadWindow::Slide(intptr_t native, int64_t position, void* buffer,
                       uint32_t count, int64_t file_size) {
  if (count == 0) return false;
  if (file_size < 0) {
    unmappable_ = true;
    return false;
  }
  // A read reaching the end goes to the system, which tells how much there
  // is; so does one too long for a view.
  if (position + count > file_size) return false;
  const int64_t start = position - position % kWindowAlign;
  const int64_t length =
      file_size - start < kWindowBytes ? file_size - start : kWindowBytes;
  if (position + count > start + length) return false;
  Windows& windows = TheWindows();
  Drop();
  const uint32_t slot = FreeSlot(windows);
  WindowView view;
  if (!WindowMap(native, start, static_cast<uint32_t>(length), &view)) {
    unmappable_ = true;
    return false;
  }
  windows.slots[slot].view = view;
  windows.slots[slot].ticket = windows.next_ticket++;
  slot_ = slot;
  ticket_ = windows.slots[slot].ticket;
  if (count > 0) {
    std::memcpy(buffer, view.bytes + (position - view.start), count);
  }
  return true;
}

void ReadWindow::Drop() {
  if (ticket_ == 0) return;
  WindowSlot& slot = TheWindows().slots[slot_];
  if (slot.ticket == ticket_) Release(slot);
  ticket_ = 0;
  misses_ = 0;
}

}  // namespace xdb
