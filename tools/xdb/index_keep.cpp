// The tool's upkeep of a table's index file: every tag opened with the
// table, each record's keys kept current as the write commands change it,
// through the engine's key upkeep.
#include "tools/xdb/index_keep.h"

#include "index/index.h"
#include "runtime/sys.h"
#include "tools/xdb/index_notice.h"
#include "tools/xdb/index_owner.h"
#include "tools/xdb/index_unclean.h"

namespace xdb::tool {

// Keeps the tags of a table's index file in step with the records a command writes. Open fills
// tags_ and names_ in one loop, so a position in one names the tag in the other, and the failure
// messages rely on that. Without an index file index_ stays -1 and the record operations return
// true at once, so callers need not ask first. Remember must run before the record buffer changes
// and Replace after it. Add and Recall share Added, which turns the engine's result into warnings
// or a failure.
std::string TableIndexPath(const std::string& table_path) {
  return ExistingSibling(table_path, ".mdx");
}

bool KeysEquivalent(const KeyBytes& a, const KeyBytes& b, uint8_t key_type) {
  // The sizes are compared first because the engine's comparison takes a single length for both
  // keys; with unequal sizes it could read past the shorter one. That length is passed as an
  // int16_t, so keys must fit in one.
  return a.size() == b.size() &&
         KeyUpkeepEquivalent(reinterpret_cast<const uint8_t*>(a.data()),
                             reinterpret_cast<const uint8_t*>(b.data()), key_type,
                             static_cast<int16_t>(a.size()));
}

IndexKeeper::~IndexKeeper() {
  // Reached with an open handle when Close was not called; the status is dropped here, so a caller
  // that must know whether the write-back worked has to call Close itself.
  if (index_ >= 0) MdxClose(index_);
}

bool IndexKeeper::Open(bool force) {
  path_ = TableIndexPath(table_.path());
  if (FileSize(path_) < 0) return true;  // no index file: nothing to keep
  // Asked before the engine opens the file, so a refused index leaves index_ at -1.
  if (!AcceptIndexOwner(context_, path_, table_.path(),
                        force ? IndexUse::kForcedWrite : IndexUse::kWrite)) {
    return false;
  }
  const IndexLength length = IndexLengthAgainstHeader(path_);
  std::u16string name = EngineName(path_);
  int32_t index = -1;
  StatusCode status = MdxOpen(&index, name.c_str(), 0);
  NoticeIndexStatus(context_, path_, table_.path(), status, length);
  if (Report(context_, path_, status)) return false;
  // From here the destructor closes the file, so the failure returns below need no close of their
  // own.
  index_ = index;
  if (!MendUncleanIndex(context_, path_, table_.handle(), index_)) return false;
  // Entries other programs wrote are found by their record when their key
  // bytes differ; what a failure did in the tags before is taken back.
  tags_ = std::make_unique<KeyUpkeepSet>();
  KeyUpkeepSetStart(tags_.get(), table_.handle(), KeyRemoval::kRecordEntries, true);
  // Tag positions count from 1, and the number of tags is learnt by running off the end.
  // kInvalidTagName is that end and must be tested before the notice and the report, or every
  // complete pass would be told as a failure.
  for (int32_t position = 1;; ++position) {
    int32_t tag = -1;
    status = MdxTagOpenByNumber(&tag, index_, position);
    if (status == kInvalidTagName) break;
    NoticeIndexStatus(context_, path_, table_.path(), status);
    if (Report(context_, path_ + ": tag " + std::to_string(position), status)) {
      return false;
    }
    TagInfo info = {};
    status = MdxTagInfo(tag, &info);
    if (Report(context_, path_, status)) return false;
    KeyUpkeepSetAppend(tags_.get(), tag, false, KeyUnchanged::kLeave);
    // Pushed right after the tag joins the set; skipping one of the two for a tag would shift the
    // names in all later messages.
    names_.push_back({info.name, (info.options & kMdxUnique) != 0});
  }
  // The loop ended on kInvalidTagName, which is no error here, so the status is set back.
  SysStatusSet(kOk);
  return true;
}

bool IndexKeeper::Close() {
  if (index_ < 0) return true;
  StatusCode status = MdxClose(index_);
  // Cleared before the status is looked at, so that the destructor does not close the handle a
  // second time even when this close failed.
  index_ = -1;
  return !Report(context_, path_, status);
}

bool IndexKeeper::Failed(uint32_t record, StatusCode status, const std::string& what) {
  const KeyUpkeepSet& tags = *tags_;
  std::string tag = names_[static_cast<size_t>(tags.failed)].name;
  // When the key could not be made, the status is reported for the tag alone first, then again
  // below with the record.
  if (!tags.tags[tags.failed].made) {
    Report(context_, path_ + ": tag " + tag, status);  // the key itself
  }
  // Record 0 stands for the whole table, as Zap passes it, and leaves the record out of the
  // message.
  Report(context_,
         path_ + ": tag " + tag + (record != 0 ? ": record " + std::to_string(record) : ""),
         status);
  context_.err.Write("xdb: " + path_ + ": " + what +
                     "; `xdb check` shows what the index lacks and `xdb reindex` "
                     "rebuilds it\n");
  return false;
}

bool IndexKeeper::Added(uint32_t record, StatusCode status) {
  if (IsFailure(status)) {
    return Failed(record, status,
                  "record " + std::to_string(record) + " is written but no tag holds its keys");
  }
  for (int32_t t = 0; t < tags_->count; ++t) {
    // A unique tag keeps the first record of a key.
    const TagName& tag = names_[static_cast<size_t>(t)];
    // Other tags may also answer kAlreadyExists, but only a unique one is worth a warning: the
    // record then has no entry of its own there, though the call still succeeds.
    if (tags_->tags[t].result != kAlreadyExists || !tag.unique) continue;
    context_.err.Write("xdb: warning: " + path_ + ": tag " + tag.name + ": record " +
                       std::to_string(record) +
                       " has the key of another record; the unique tag keeps that one\n");
  }
  SysStatusSet(kOk);
  return true;
}

bool IndexKeeper::Add(uint32_t record) {
  if (!Active()) return true;
  return Added(record, KeyUpkeepSetAdd(tags_.get(), record, KeyAddition::kNewRecord));
}

bool IndexKeeper::Recall(uint32_t record) {
  if (!Active()) return true;
  return Added(record, KeyUpkeepSetAdd(tags_.get(), record, KeyAddition::kReplaceEntries));
}

bool IndexKeeper::Remember() {
  if (!Active()) return true;
  StatusCode status = KeyUpkeepSetRemember(tags_.get());
  if (!IsFailure(status)) return true;
  // Failed is not used here: its advice to check and rebuild suits a record already written, while
  // this runs before the update.
  Report(context_, path_ + ": tag " + names_[static_cast<size_t>(tags_->failed)].name, status);
  return false;
}

bool IndexKeeper::Replace(uint32_t record, bool deleted) {
  if (!Active()) return true;
  StatusCode status = KeyUpkeepSetMove(tags_.get(), record, deleted);
  if (!IsFailure(status)) return true;
  if (!tags_->tags[tags_->failed].made) {
    return Failed(record, status,
                  "record " + std::to_string(record) + " is written; its keys in this tag "
                  "and those after it are the old ones");
  }
  return Failed(record, status,
                "record " + std::to_string(record) + " is written; the tags before this "
                "one hold its new keys, this one and those after it its old ones");
}

bool IndexKeeper::Remove(uint32_t record) {
  if (!Active()) return true;
  StatusCode status = KeyUpkeepSetRemove(tags_.get(), record);
  if (!IsFailure(status)) return true;
  return Failed(record, status, "record " + std::to_string(record) + " is left as it was");
}

bool IndexKeeper::Zap() {
  if (!Active()) return true;
  StatusCode status = KeyUpkeepSetEmpty(tags_.get());
  if (!IsFailure(status)) return true;
  return Failed(0, status, "the table is empty; this tag still holds keys");
}

}  // namespace xdb::tool
