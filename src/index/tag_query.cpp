// Whether a tag handle names an open tag, asked without selecting anything.
#include "index/index.h"
#include "index/index_internal.h"
#include "runtime/sys.h"

namespace xdb {

bool MdxTagIsOpen(int32_t tag) {
  if (tag < 0) return false;
  const auto* file =
      static_cast<const IndexFile*>(SysSlotBlock(MdxTagHandleIndex(tag), kSlotIndex));
  const int32_t slot = MdxTagHandleSlot(tag);
  return file != nullptr && slot >= 1 && slot <= kMdxMaxTags &&
         file->tags[slot] != nullptr;
}

}  // namespace xdb
