// The tool's upkeep of a table's index file: every tag opened with the
// table, each record's keys kept current as the write commands change it.
#include "tools/xdb/index_keep.h"

#include <cstring>

#include "index/index.h"
#include "runtime/sys.h"
#include "tools/xdb/index_unclean.h"

namespace xdb::tool {
namespace {

uint8_t HeldKeyType(int32_t info_type) {
  return info_type == 'C' ? kKeyCharacter : static_cast<uint8_t>(info_type);
}

bool DecimalZero(const KeyBytes& key) {
  for (size_t i = 2; i < key.size(); ++i) {
    if (key[i] != 0) return false;
  }
  return true;
}

bool EmptyDate(const KeyBytes& key) {
  if (key.size() != sizeof(double)) return false;
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(key[static_cast<size_t>(i)]);
  double value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value > kMdxLastDayNumber;
}

}  // namespace

std::string TableIndexPath(const std::string& table_path) {
  const std::string path = SiblingPath(table_path, ".mdx");
  if (FileSize(path) >= 0) return path;
  for (const char* extension : {".MDX", ".mdx"}) {
    std::string swapped = path.substr(0, path.size() - 4) + extension;
    if (FileSize(swapped) >= 0) return swapped;
  }
  return path;
}

bool KeysEquivalent(const KeyBytes& a, const KeyBytes& b, uint8_t key_type) {
  if (a.size() != b.size()) return false;
  if (MdxKeyCompare(reinterpret_cast<const uint8_t*>(a.data()),
                    reinterpret_cast<const uint8_t*>(b.data()), key_type,
                    static_cast<int16_t>(a.size())) == 0) {
    return true;
  }
  if (key_type == kKeyNumeric) return DecimalZero(a) && DecimalZero(b);
  if (key_type == kKeyDate) return EmptyDate(a) && EmptyDate(b);
  return false;
}

IndexKeeper::~IndexKeeper() {
  if (index_ >= 0) MdxClose(index_);
}

bool IndexKeeper::Open() {
  path_ = TableIndexPath(table_.path());
  if (FileSize(path_) < 0) return true;  // no index file: nothing to keep
  std::u16string name = EngineName(path_);
  int32_t index = -1;
  StatusCode status = MdxOpen(&index, name.c_str(), 0);
  if (Report(context_, path_, status)) return false;
  index_ = index;
  if (!MendUncleanIndex(context_, path_, table_.handle(), index_)) return false;
  for (int32_t position = 1;; ++position) {
    int32_t tag = -1;
    status = MdxTagOpenByNumber(&tag, index_, position);
    if (status == kInvalidTagName) break;
    if (Report(context_, path_ + ": tag " + std::to_string(position), status)) {
      return false;
    }
    TagInfo info = {};
    status = MdxTagInfo(tag, &info);
    if (Report(context_, path_, status)) return false;
    tags_.push_back({tag, info.name, HeldKeyType(info.key_type), info.key_length, {}});
  }
  SysStatusSet(kOk);
  return true;
}

bool IndexKeeper::Close() {
  if (index_ < 0) return true;
  StatusCode status = MdxClose(index_);
  index_ = -1;
  return !Report(context_, path_, status);
}

bool IndexKeeper::KeyOf(const OpenTag& tag, KeyBytes* key) {
  uint8_t* made = nullptr;
  StatusCode status = MdxKeyMake(table_.handle(), tag.handle, &made);
  if (IsFailure(status)) {
    Report(context_, path_ + ": tag " + tag.name, status);
    return false;
  }
  key->assign(reinterpret_cast<const char*>(made), static_cast<size_t>(tag.key_length));
  SysFree(made);
  return true;
}

StatusCode IndexKeeper::RemoveEntry(const OpenTag& tag, const KeyBytes& key,
                                    uint32_t record) {
  StatusCode status = MdxKeyDelete(
      tag.handle, reinterpret_cast<const uint8_t*>(key.data()), record);
  if (status != kKeyNotFound) return status == kFileEmpty ? kOk : status;
  // Another writer may have stored the same value in other bytes: find the
  // record's entry by walking the tag.
  // Another writer may also have built the key by other rules: the
  // record's one entry goes, whatever its key.
  uint8_t found[kMdxKeyBufferSize] = {};
  uint32_t found_record = 0;
  KeyBytes only;
  bool seen = false;
  status = MdxKeyFirst(tag.handle, found, &found_record);
  while (status == kOk) {
    KeyBytes stored(reinterpret_cast<const char*>(found), key.size());
    if (found_record == record) {
      if (KeysEquivalent(stored, key, tag.key_type)) {
        only = stored;
        seen = true;
        break;
      }
      if (!seen) only = stored;
      seen = true;
    }
    status = MdxKeyNext(tag.handle, found, &found_record);
  }
  if (IsFailure(status)) return status;
  if (!seen) return kKeyNotFound;
  status = MdxKeyDelete(tag.handle, reinterpret_cast<const uint8_t*>(only.data()), record);
  return status == kFileEmpty ? kOk : status;
}

bool IndexKeeper::Failed(const OpenTag& tag, uint32_t record, StatusCode status,
                         const std::string& what) {
  Report(context_, path_ + ": tag " + tag.name + ": record " + std::to_string(record), status);
  context_.err.Write("xdb: " + path_ + ": " + what +
                     "; `xdb check` shows what the index lacks and `xdb reindex` "
                     "rebuilds it\n");
  return false;
}

bool IndexKeeper::Add(uint32_t record) {
  for (size_t t = 0; t < tags_.size(); ++t) {
    const OpenTag& tag = tags_[t];
    KeyBytes key;
    StatusCode status = kOk;
    if (!KeyOf(tag, &key)) {
      status = SysStatusGet();
    } else {
      status = MdxKeyAdd(tag.handle, reinterpret_cast<const uint8_t*>(key.data()), record);
      if (status == kAlreadyExists) {
        // A unique tag keeps the first record of a key.
        context_.err.Write("xdb: warning: " + path_ + ": tag " + tag.name + ": record " +
                           std::to_string(record) +
                           " has the key of another record; the unique tag keeps that one\n");
        status = kOk;
      }
    }
    if (!IsFailure(status)) continue;
    // Take the keys back out of the tags done so far.
    for (size_t u = 0; u < t; ++u) {
      KeyBytes done;
      if (KeyOf(tags_[u], &done)) RemoveEntry(tags_[u], done, record);
    }
    return Failed(tag, record, status,
                  "record " + std::to_string(record) + " is written but no tag holds its keys");
  }
  return true;
}

bool IndexKeeper::Remember() {
  for (OpenTag& tag : tags_) {
    if (!KeyOf(tag, &tag.remembered)) return false;
  }
  return true;
}

bool IndexKeeper::Replace(uint32_t record) {
  for (OpenTag& tag : tags_) {
    KeyBytes key;
    if (!KeyOf(tag, &key)) {
      return Failed(tag, record, SysStatusGet(),
                    "record " + std::to_string(record) + " is written; its keys in this tag "
                    "and those after it are the old ones");
    }
    if (key == tag.remembered) continue;
    StatusCode status = RemoveEntry(tag, tag.remembered, record);
    if (status == kKeyNotFound) status = kOk;  // it had none: it gets one now
    if (!IsFailure(status)) {
      status = MdxKeyAdd(tag.handle, reinterpret_cast<const uint8_t*>(key.data()), record);
      if (status == kAlreadyExists) status = kOk;
    }
    if (IsFailure(status)) {
      return Failed(tag, record, status,
                    "record " + std::to_string(record) + " is written; the tags before this "
                    "one hold its new keys, this one and those after it its old ones");
    }
  }
  return true;
}

bool IndexKeeper::Remove(uint32_t record) {
  for (size_t t = 0; t < tags_.size(); ++t) {
    const OpenTag& tag = tags_[t];
    KeyBytes key;
    StatusCode status = KeyOf(tag, &key) ? RemoveEntry(tag, key, record) : SysStatusGet();
    if (status == kKeyNotFound) status = kOk;  // nothing to take out
    if (!IsFailure(status)) continue;
    for (size_t u = 0; u < t; ++u) {
      KeyBytes done;
      if (KeyOf(tags_[u], &done)) {
        MdxKeyAdd(tags_[u].handle, reinterpret_cast<const uint8_t*>(done.data()), record);
      }
    }
    return Failed(tag, record, status,
                  "record " + std::to_string(record) + " is left as it was");
  }
  return true;
}

bool IndexKeeper::Zap() {
  for (const OpenTag& tag : tags_) {
    uint8_t key[kMdxKeyBufferSize] = {};
    uint32_t record = 0;
    StatusCode status = MdxKeyFirst(tag.handle, key, &record);
    while (status == kOk) {
      status = MdxKeyDelete(tag.handle, key, record);
      if (status == kOk) status = MdxKeyFirst(tag.handle, key, &record);
    }
    if (IsFailure(status)) {
      return Failed(tag, 0, status, "the table is empty; this tag still holds keys");
    }
  }
  SysStatusSet(kOk);
  return true;
}

}  // namespace xdb::tool
