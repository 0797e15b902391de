// The memo file's part of xdb check, read as bytes as they stand: nothing is
// changed and no memo is read through the engine, so that every fault is
// told rather than refused.
#include "tools/xdb/check_memo.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "memo/memo_format.h"
#include "runtime/bytes.h"
#include "tools/xdb/tool.h"

namespace xdb::tool {
namespace {

// Checks a memo file's bytes against its own header and the memos that records name. The header is
// validated first, because block size, block count and next free block drive the later arithmetic.
// In the headed layout the free chain is then walked to mark free blocks; after that each
// reference is measured in blocks and claims them, which exposes overlaps with free space or other
// memos. The constant joins the memo marker (low half) and the block header size (high half) into
// one number, to recognise a memo where a free run was expected.
constexpr uint32_t kMarkerAsNumber =
    static_cast<uint32_t>(kBlockHeaderSize) << 16 | kBlockMarkerValue;

class MemoBytes {
 public:
  explicit MemoBytes(const std::string& path)
      : file_(SystemPath(path), std::ios::binary) {
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  bool ok() const { return static_cast<bool>(file_); }
  uint64_t size() const { return size_; }
  // Reads count bytes at offset; false when the file ends before them.
  bool Read(uint64_t offset, uint8_t* out, uint32_t count) {
    if (offset + count > size_) return false;
    // A failure state left by an earlier read would make this seek and read fail too.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(out), count);
    return static_cast<bool>(file_);
  }

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
};

// Holds the state of one check. free_ and used_ are indexed by block number and sized by Run;
// starts_ is not reset there, so each run needs a fresh object. findings_ belongs to the caller.
class MemoCheck {
 public:
  MemoCheck(const std::string& path, std::vector<FileFinding>* findings)
      : path_(path), bytes_(path), findings_(findings) {}

  void Run(bool headed, const std::vector<MemoReference>& references) {
    uint8_t header[kHeaderSize] = {};
    if (!bytes_.ok() || !bytes_.Read(0, header, sizeof header)) {
      Problem(0, 0, "the file is too short for a memo file header");
      return;
    }
    block_size_ = kTerminatedBlockSize;
    if (headed) {
      // Read as signed, so a stored value of 0x8000 or more turns negative and is refused as too
      // small.
      const int16_t size = static_cast<int16_t>(LoadU16(header + kHeaderBlockSize));
      if (size < static_cast<int16_t>(kHeaderSize) || size > kMaxBlockSize) {
        Problem(0, 0, "the header's block size " + std::to_string(size) +
                          " is no block size");
        return;
      }
      block_size_ = static_cast<uint32_t>(size);
    }
    // Rounded up so that a partial last block counts: 5000 bytes in blocks of 512 give 5511 / 512
    // = 10.
    blocks_ = (bytes_.size() + block_size_ - 1) / block_size_;
    next_free_ = LoadU32(header + kHeaderNextFree);
    // Block 0 holds the header, so 1 is the lowest value. With 10 blocks (0 to 9) the values 10
    // and 11 still pass, although they lie past the end.
    if (next_free_ < 1 || next_free_ > blocks_ + 1) {
      Problem(0, 0, "the header's next free block " + std::to_string(next_free_) +
                        " lies outside the file's " + std::to_string(blocks_) + " blocks");
      return;
    }
    free_.assign(blocks_, 0);
    used_.assign(blocks_, 0);
    // Free blocks must be marked before any memo claims its own, or Claim could not see a clash.
    // The terminated layout walks no chain, so free_ stays all zero for it.
    if (headed) WalkChain();
    for (const MemoReference& ref : references) {
      if (headed) {
        CheckHeaded(ref);
      } else {
        CheckTerminated(ref);
      }
    }
  }

 private:
  void Add(uint32_t record, uint32_t block, const std::string& text, bool note) {
    findings_->push_back({"memo", path_, record, block, text, note});
  }
  void Problem(uint32_t record, uint32_t block, const std::string& text) {
    Add(record, block, text, false);
  }

  // The free chain from the header's next free block: every run inside the
  // file, the chain without a loop. Where it leads to a memo cut short or to
  // bytes never written, the memos end and the next memo goes there.
  void WalkChain() {
    // As the engine walks it: to the last whole block.
    const uint64_t whole = bytes_.size() / block_size_;
    uint64_t steps = 0;
    // The chain ends normally when it points past the last whole block: 5000 bytes in blocks of
    // 512 have 9 whole ones, so a next of 9 stops the walk.
    for (uint64_t cur = next_free_; cur < whole;) {
      uint8_t run[kRunHeaderSize];
      if (!bytes_.Read(cur * block_size_, run, sizeof run)) break;
      const uint32_t next = LoadU32(run + kRunNext);
      const uint32_t count = LoadU32(run + kRunBlocks);
      const uint32_t block = static_cast<uint32_t>(cur);
      // Two zero fields are taken as bytes never written, and the marker constant as a memo's
      // header. The constant counts as that only when it is too large to be a block number in this
      // file.
      if ((next == 0 && count == 0) || (next == kMarkerAsNumber && next > blocks_ + 1)) {
        Add(0, block, "the bytes from block " + std::to_string(block) +
                          " on are past the end of the memos (a write cut short); "
                          "the next memo is written over them", true);
        break;
      }
      // A run that starts in a block already marked free means a loop; the step count bounds the
      // walk as well.
      if (free_[block] != 0 || ++steps > blocks_) {
        Problem(0, block, "the free chain comes back to block " + std::to_string(block));
        break;
      }
      if (next < 1 || count < 1 || cur + count > blocks_) {
        Problem(0, block, "the free run at block " + std::to_string(block) + " (" +
                              std::to_string(count) + " blocks, next " +
                              std::to_string(next) + ") reaches outside the file");
        break;
      }
      for (uint32_t b = 0; b < count; ++b) free_[block + b] = 1;
      cur = next;
    }
  }

  // A headed memo: its block header inside the file, its text too, and its
  // blocks neither free nor another memo's.
  void CheckHeaded(const MemoReference& ref) {
    const std::string subject = ref.field + ": block " + std::to_string(ref.block);
    uint8_t head[kBlockHeaderSize];
    if (ref.block < 1 || !bytes_.Read(uint64_t{ref.block} * block_size_, head, sizeof head)) {
      Problem(ref.record, ref.block, subject + " lies outside the memo file");
      return;
    }
    const uint32_t total = LoadU32(head + kBlockTotalLength);
    if (LoadU16(head + kBlockMarker) != kBlockMarkerValue ||
        LoadU16(head + kBlockHeaderLength) != kBlockHeaderSize ||
        uint64_t{ref.block} * block_size_ + total > bytes_.size()) {
      Problem(ref.record, ref.block,
              subject + ": the memo's block header is torn (its length " +
                  std::to_string(total) + " reaches past the end of the file, or "
                  "its marker is wrong)");
      return;
    }
    // A length below the header's own size is raised to it, so count is at least 1. With 512-byte
    // blocks a total of 1000 gives 1511 / 512 = 2.
    const uint32_t count = static_cast<uint32_t>(
        (std::max<uint64_t>(total, kBlockHeaderSize) + block_size_ - 1) / block_size_);
    Claim(ref, subject, count);
  }

  // A terminated memo: before the next free block, its terminator within
  // the file.
  void CheckTerminated(const MemoReference& ref) {
    const std::string subject = ref.field + ": block " + std::to_string(ref.block);
    if (ref.block < 1 || ref.block >= next_free_) {
      Problem(ref.record, ref.block,
              subject + " is not below the header's next free block " +
                  std::to_string(next_free_));
      return;
    }
    uint8_t piece[kTerminatedBlockSize];
    uint64_t offset = uint64_t{ref.block} * kTerminatedBlockSize;
    // The end mark is searched for one block at a time, with a shorter piece where the file ends.
    // A mark found when pass is 2 means that the memo spans 3 blocks.
    for (int32_t pass = 0; pass < kMaxTerminatedReadBlocks; ++pass) {
      const uint64_t left = bytes_.size() > offset ? bytes_.size() - offset : 0;
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof piece));
      if (want == 0 || !bytes_.Read(offset, piece, want)) {
        Problem(ref.record, ref.block, subject + ": the file ends before the memo's end mark");
        return;
      }
      for (uint32_t i = 0; i < want; ++i) {
        if (piece[i] == kTerminatorByte) {
          Claim(ref, subject, static_cast<uint32_t>(pass + 1));
          return;
        }
      }
      offset += want;
    }
    // Without an end mark inside the read limit, the memo is taken to fill the limit and no
    // problem is told here.
    Claim(ref, subject, kMaxTerminatedReadBlocks);
  }

  // Marks the memo's blocks as used. A start that was named before gives only a note, and its
  // blocks are not claimed twice. Otherwise the first clash ends the claim, so one memo yields at
  // most one finding here; blocks marked before the clash stay marked.
  void Claim(const MemoReference& ref, const std::string& subject, uint32_t count) {
    auto named = starts_.find(ref.block);
    if (named != starts_.end()) {
      Add(ref.record, ref.block,
          subject + " is named by record " + std::to_string(named->second) + " too",
          true);
      return;
    }
    starts_[ref.block] = ref.record;
    for (uint64_t b = ref.block; b < uint64_t{ref.block} + count && b < blocks_; ++b) {
      if (free_[b] != 0) {
        Problem(ref.record, ref.block,
                subject + ": block " + std::to_string(b) + " is both free and this memo's");
        return;
      }
      if (used_[b] != 0) {
        Problem(ref.record, ref.block,
                subject + ": block " + std::to_string(b) +
                    " belongs to the memo of record " + std::to_string(used_[b]) +
                    " too");
        return;
      }
      used_[b] = ref.record;
    }
  }

  std::string path_;
  MemoBytes bytes_;
  std::vector<FileFinding>* findings_;
  uint32_t block_size_ = 0;
  uint64_t blocks_ = 0;
  uint32_t next_free_ = 0;
  std::vector<uint8_t> free_;            // per block: 1 when free
  std::vector<uint32_t> used_;           // per block: the record, 0 none
  std::map<uint32_t, uint32_t> starts_;  // memo start -> record
};

}  // namespace

void CheckMemoFile(const std::string& path, bool headed,
                   const std::vector<MemoReference>& references,
                   std::vector<FileFinding>* findings) {
  MemoCheck check(path, findings);
  check.Run(headed, references);
}

}  // namespace xdb::tool
