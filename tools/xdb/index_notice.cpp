// The tool's notices about index files left by an unclean end.
#include "tools/xdb/index_notice.h"

#include <cstdint>
#include <cstdio>

#include "index/index_format.h"
#include "runtime/bytes.h"

namespace xdb::tool {

// Tells whether an index file looks cut short or damaged, and turns that into advice to rebuild
// it. The length is taken before the engine opens the file and handed to NoticeIndexStatus with
// the status of that open; later tag opens pass a status alone. The flag index_notice_told in the
// context keeps several bad tags from repeating the advice.
IndexLength IndexLengthAgainstHeader(const std::string& index_path) {
  const int64_t size = FileSize(index_path);
  std::FILE* file = OpenFile(index_path, "rb");
  if (file == nullptr) return IndexLength::kUnknown;
  uint8_t bytes[4] = {};
  const bool read = std::fseek(file, kMdxHeaderNextBlock, SEEK_SET) == 0 &&
                    std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
  std::fclose(file);
  // A negative size has to be caught before the cast below, where it would become a huge number
  // and pass for kLong.
  if (!read || size < 0) return IndexLength::kUnknown;
  const uint64_t next_block = LoadU32(bytes);
  // The product is formed in 64 bits, so a large block count cannot wrap. With blocks of 512 bytes
  // and a count of 10, a file of 4608 bytes is kShort and one of 5120 is kLong.
  return static_cast<uint64_t>(size) < next_block * kMdxBlockSize ? IndexLength::kShort
                                                                  : IndexLength::kLong;
}

void NoticeIndexStatus(Context& context, const std::string& index_path,
                       const std::string& table_path, StatusCode status,
                       IndexLength length) {
  // An unknown length still counts as cut, but gets the vaguer wording below.
  const bool cut = status == kFileLengthIncorrect && length != IndexLength::kLong;
  // What a tag open refuses a tag header or page for.
  const bool damaged = status == kFileCorrupted || status == kFileReadFailure ||
                       status == kFilePointerRepositionFailed ||
                       status == kInvalidRootPage || status == kBadMaxKeysPerPage ||
                       status == kUnknownKeyFormat || status == kInvalidKeyLength;
  if ((!cut && !damaged) || context.index_notice_told) return;
  // Set only once a notice is due, so an unrelated status does not use it up.
  context.index_notice_told = true;
  context.err.Write("xdb: " + index_path + ": the index may be out of date: " +
                    (cut ? std::string(length == IndexLength::kShort
                                           ? "the file ends before what its header counts"
                                           : "the file's length is not what its header counts")
                         : std::string("a tag's pages fail a structural check")) +
                    ", as a kill or a power loss while it was written leaves it; "
                    "`xdb reindex " + table_path + "` rebuilds it from the records\n");
}

}  // namespace xdb::tool
