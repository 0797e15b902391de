// The tool's notices about index files left by an unclean end.
#include "tools/xdb/index_notice.h"

#include <cstdint>
#include <cstdio>

#include "index/index_format.h"

namespace xdb::tool {
namespace {

enum class Length { kShort, kLong, kUnknown };

// How the index file's length stands to its header's next available block.
// A file longer than that (another writer's, or pages a dead host took past
// the block, which the mark of an unclean end speaks for) is read as it
// is. Unknown while the engine holds the file where that keeps others out.
Length LengthAgainstHeader(const std::string& index_path) {
  const int64_t size = FileSize(index_path);
  std::FILE* file = OpenFile(index_path, "rb");
  if (file == nullptr) return Length::kUnknown;
  uint8_t bytes[4] = {};
  const bool read = std::fseek(file, kMdxHeaderNextBlock, SEEK_SET) == 0 &&
                    std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
  std::fclose(file);
  if (!read || size < 0) return Length::kUnknown;
  const uint64_t next_block = static_cast<uint64_t>(bytes[0]) |
                              static_cast<uint64_t>(bytes[1]) << 8 |
                              static_cast<uint64_t>(bytes[2]) << 16 |
                              static_cast<uint64_t>(bytes[3]) << 24;
  return static_cast<uint64_t>(size) < next_block * kMdxBlockSize ? Length::kShort
                                                                  : Length::kLong;
}

}  // namespace

void NoticeIndexStatus(Context& context, const std::string& index_path,
                       const std::string& table_path, StatusCode status) {
  const Length length =
      status == kFileLengthIncorrect ? LengthAgainstHeader(index_path) : Length::kLong;
  const bool cut = status == kFileLengthIncorrect && length != Length::kLong;
  // What a tag open refuses a tag header or page for.
  const bool damaged = status == kFileCorrupted || status == kFileReadFailure ||
                       status == kFilePointerRepositionFailed ||
                       status == kInvalidRootPage || status == kBadMaxKeysPerPage ||
                       status == kUnknownKeyFormat || status == kInvalidKeyLength;
  if ((!cut && !damaged) || context.index_notice_told) return;
  context.index_notice_told = true;
  context.err.Write("xdb: " + index_path + ": the index may be out of date: " +
                    (cut ? std::string(length == Length::kShort
                                           ? "the file ends before what its header counts"
                                           : "the file's length is not what its header counts")
                         : std::string("a tag's pages fail a structural check")) +
                    ", as a kill or a power loss while it was written leaves it; "
                    "`xdb reindex " + table_path + "` rebuilds it from the records\n");
}

}  // namespace xdb::tool
