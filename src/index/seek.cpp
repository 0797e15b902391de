// The public seek and skip of a tag: the modes of a seek and what each
// makes of the tree search's outcome, first, last, next and previous, and
// the continue flag (part of the engine module MKSEARCH).
#include <cstdint>
#include <cstring>

#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/sys.h"

namespace xdb {
namespace {

constexpr char kModule[] = "C_ALL\\MKSEARCH";

bool ModeKnown(int32_t mode) {
  return mode == kMdxSeekEqualOrBefore || mode == kMdxSeekExact ||
         (mode >= kMdxSeekLess && mode <= kMdxSeekGreater);
}

bool SharedWriteThrough(const IndexFile& index) {
  const uint32_t both = kMdxShared | kMdxWriteThrough;
  return (index.flags & both) == both;
}

void FoundSet(const uint8_t* key, uint32_t record) {
  IndexTag& tag = *MdxState().tag;
  std::memcpy(tag.found_key, key, static_cast<size_t>(tag.key_length));
  tag.found_key[tag.key_length] = 0;
  tag.found_record = record;
  tag.found_set = 1;
}

// One entry back from where the tree search ended; none before: `none`.
StatusCode Back(uint8_t* key, uint32_t* record, StatusCode none) {
  StatusCode status = MdxKeyPrevEntry(key, record);
  if (status == kMdxBeforeFirst) return none;
  return status;
}

// What a seek in this mode makes of the tree search's result r.
StatusCode SeekOutcome(StatusCode r, int32_t mode, bool descending,
                       uint8_t* key, uint32_t* record) {
  if (IsFailure(r) || r == kFileEmpty) return r;
  const bool found = r == kOk;
  const bool past = r == kMdxPastLast;
  switch (mode) {
    case kMdxSeekEqualOrBefore:
      if (found) return kOk;
      if (past) return kKeyNotFound;
      return Back(key, record, kNoMoreKeys);
    case kMdxSeekExact:
      if (found) return kOk;
      return past ? kNoMoreKeys : kKeyNotFound;
    case kMdxSeekLess:
    case kMdxSeekLessOrEqual:
      if (found) return kOk;
      if (past) return descending ? kKeyNotFound : kOk;
      return descending ? kOk : Back(key, record, kKeyNotFound);
    case kMdxSeekEqualOrLess:
      if (found) return kOk;
      if (past) return kKeyNotFound;
      return descending ? kKeyNotFound : Back(key, record, kKeyNotFound);
    default:  // kMdxSeekGreaterOrEqual, kMdxSeekGreater
      if (past) return descending ? kOk : kKeyNotFound;
      return r;  // the tree search made its own step back
  }
}

// The counters and the current tag's root of a shared file, re-read when
// another process may have changed them.
StatusCode ReloadIfNeeded() {
  if (!(MdxState().file->flags & kMdxReload)) return kOk;
  StatusCode status = MdxHeaderReload();
  if (IsFailure(status)) return SysFail(kModule, __LINE__, status);
  MdxState().file->flags &= ~kMdxReload;
  return kOk;
}

// Ends a seek or skip: a warning clears the continue flag, the pages of a
// shared write-through file are forgotten, and the status is stored.
StatusCode Finish(StatusCode status) {
  IndexTag& tag = *MdxState().tag;
  if (status != kOk) tag.continue_flag = 0;
  MdxTagForgetPages();
  if (IsFailure(status)) {
    tag.level = -1;  // the position is not known after a failed step
    return SysFail(kModule, __LINE__, status);
  }
  return SysStatusSet(status);
}

}  // namespace

StatusCode MdxKeySeek(int32_t tag_handle, uint8_t* key, uint32_t* record,
                      int32_t mode) {
  if (key == nullptr || record == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  StatusCode status = MdxSelectTag(tag_handle);
  if (IsFailure(status)) return status;
  IndexTag& tag = *MdxState().tag;
  const bool continues = mode >= 0 && (mode & kMdxSeekContinue) != 0;
  const int32_t base = continues ? mode & ~kMdxSeekContinue : mode;
  // Other modes have no defined outcome.
  if (!ModeKnown(base)) return SysFail(kModule, __LINE__, kInvalidCommand);
  status = ReloadIfNeeded();
  if (IsFailure(status)) return Finish(status);
  tag.continue_flag = continues ? 1 : 0;
  MdxStepsReset();
  const bool descending = (tag.options & kMdxDescending) != 0;
  status = SeekOutcome(MdxTreeSearch(key, record, base), base, descending,
                       key, record);
  if (!IsFailure(status) && status != kFileEmpty &&
      (tag.continue_flag || SharedWriteThrough(*MdxState().file))) {
    FoundSet(key, *record);
  }
  return Finish(status);
}

StatusCode MdxKeySkip(int32_t tag_handle, uint8_t* key, uint32_t* record,
                      int32_t operation) {
  if (key == nullptr || record == nullptr) {
    return SysFail(kModule, __LINE__, kParameterNull);
  }
  StatusCode status = MdxSelectTag(tag_handle);
  if (IsFailure(status)) return status;
  IndexTag& tag = *MdxState().tag;
  const int32_t op = operation & ~1;
  if (op != kMdxSkipFirst && op != kMdxSkipLast && op != kMdxSkipNext &&
      op != kMdxSkipPrevious) {
    return SysFail(kModule, __LINE__, kInvalidCommand);
  }
  status = ReloadIfNeeded();
  if (IsFailure(status)) return Finish(status);
  const bool shared_write_through = SharedWriteThrough(*MdxState().file);
  const bool stepping = op == kMdxSkipNext || op == kMdxSkipPrevious;
  // The position was forgotten after the last operation; the entry last
  // returned tells where it was.
  if (shared_write_through && stepping && tag.found_set) {
    // Positions may have moved under other processes: find it again.
    status = MdxKeyCurrent(key, record);
    if (IsFailure(status)) return Finish(status);
    if (op == kMdxSkipNext && status == kKeyNotFound) {
      return Finish(kKeyNotFound);
    }
    if (op == kMdxSkipPrevious && status == kMdxPastLast) {
      return Finish(kKeyNotFound);
    }
  }
  if (!stepping) MdxStepsReset();
  switch (op) {
    case kMdxSkipFirst:
      status = MdxKeyFirstEntry(key, record);
      break;
    case kMdxSkipLast:
      status = MdxKeyLastEntry(key, record);
      break;
    case kMdxSkipNext:
      status = MdxKeyNextEntry(key, record);
      if (status == kMdxPastLast) status = kNoMoreKeys;
      break;
    default:
      status = MdxKeyPrevEntry(key, record);
      if (status == kMdxBeforeFirst) status = kNoMoreKeys;
      break;
  }
  if (status == kOk && stepping) {
    status = MdxStepCount(op == kMdxSkipNext ? 1 : -1);
  }
  if (!IsFailure(status) && status != kFileEmpty) {
    if (stepping && tag.continue_flag) {
      const bool same =
          MdxKeyCompare(key, tag.found_key, tag.key_type, tag.key_length) == 0;
      FoundSet(key, *record);
      if (!same) status = kKeyNotFound;
    } else if (shared_write_through) {
      FoundSet(key, *record);
    }
  }
  return Finish(status);
}

StatusCode MdxKeyFirst(int32_t tag, uint8_t* key, uint32_t* record) {
  return MdxKeySkip(tag, key, record, kMdxSkipFirst);
}

StatusCode MdxKeyNext(int32_t tag, uint8_t* key, uint32_t* record) {
  return MdxKeySkip(tag, key, record, kMdxSkipNext);
}

}  // namespace xdb
