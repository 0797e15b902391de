// Index files built whole beside the old one and renamed over it.
#include "tools/xdb/index_build.h"

#include "tools/xdb/index_unclean.h"
#include <cstdio>
#include <memory>

#include "index/check.h"
#include "index/index.h"
#include "index/index_format.h"
#include "platform/platform.h"
#include "runtime/sys.h"
#include "tools/xdb/index_owner.h"
#include "tools/xdb/index_unclean.h"
#include "tools/xdb/interrupt.h"

namespace xdb::tool {
namespace {

// Prepares a changed index file next to the one in use and swaps it in by a rename. The calls run
// Begin, AddTag for each tag, then Replace, or Finish where the new file is to stay under its own
// name. index_ is the engine's handle while the new file is open, and begun_ says that the file
// still has to be removed if the build is dropped. Definitions for a rebuild are gathered by a
// structure check of the existing file, and the copy, flush and rename helpers serve the build's
// first and last steps.
constexpr uint32_t kProgressEvery = 1000;

// Damage told through Problem is dropped, as only the tags' headers are wanted here; a failure of
// MdxCheck itself is still reported by ReadTagDefinitions.
class DefinitionCollector : public MdxCheckObserver {
 public:
  void Problem(const char*, uint32_t, const char*) override {}
  void TagBegin(const MdxCheckTag& tag) override { tags.push_back(tag); }
  std::vector<MdxCheckTag> tags;
};

}  // namespace

// The carriage return puts each line over the one before; only the last ends with a line break.
void ShowProgress(Context& context, const std::string& what, uint32_t done,
                  uint32_t total, bool last) {
  if (!context.err.Terminal()) return;
  context.err.Write("\rxdb: " + what + ": " + std::to_string(done) + " of " +
                    std::to_string(total) + (last ? "\n" : ""));
}

bool ReadTagDefinitions(Context& context, int32_t index, const std::string& path,
                        std::set<std::string>* wanted, std::vector<TagDefinition>* defs) {
  DefinitionCollector found;
  bool ok = !Report(context, path, MdxCheck(index, &found));
  // Fixed before the loop, because found names are erased from wanted: once the last one is gone,
  // a fresh test would take the remaining tags as asked for.
  const bool every = wanted == nullptr || wanted->empty();
  for (const MdxCheckTag& tag : found.tags) {
    if (!every && wanted->count(tag.name) == 0) continue;
    if (!tag.readable) {
      Fail(context, path, std::string("tag ") + tag.name +
                              ": its tag header is damaged; drop it and create it again");
      ok = false;
      continue;
    }
    const char letter = MdxKeyTypeLetter(tag.key_type);
    // A lettered type travels as its character code, a binary one as its number, with the flags
    // added as bits.
    const int32_t type = letter != 0 ? letter : tag.key_type;
    defs->push_back({tag.name,
                     type | (tag.unique ? kMdxTagUnique : 0) |
                         (tag.descending ? kMdxTagDescending : 0),
                     tag.key_length, tag.expression});
    if (!every) wanted->erase(tag.name);
  }
  return ok;
}

bool ReadTagDefinitions(Context& context, const std::string& path,
                        std::vector<TagDefinition>* defs) {
  std::u16string name = EngineName(path);
  int32_t index = -1;
  if (Report(context, path, MdxOpen(&index, name.c_str(), kMdxOpenReadOnly))) return false;
  SysStatusSet(kOk);
  bool ok = ReadTagDefinitions(context, index, path, nullptr, defs);
  MdxClose(index);
  SysStatusSet(kOk);
  return ok;
}

// people.mdx gives people.new-mdx, PEOPLE.MDX gives PEOPLE.NEW-MDX, and a name without extension
// just gains .new. A dot before the last separator belongs to a directory, as in data.d/people.
std::string NewFilePath(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("/\\:");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
    return path + ".new";
  }
  const std::string extension = path.substr(dot + 1);
  const bool upper = extension.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos &&
                     !extension.empty();
  return path.substr(0, dot + 1) + (upper ? "NEW-" : "new-") + extension;
}

bool MakeDurable(Context& context, const std::string& path) {
  std::u16string name = EngineName(path);
  Platform& platform = PlatformGet();
  FileHandle file = kInvalidFile;
  if (!platform.FileOpen(name.c_str(), false, false, &file)) {
    // Fail gives the message; the && false makes the result false whatever it returns.
    return Fail(context, path, "cannot open the new file to write it to the disk") && false;
  }
  const bool flushed = platform.FileFlush(file);
  // A close that fails is tried once more: a file left held could be
  // neither removed nor made again on Windows.
  const bool closed = platform.FileClose(file) || platform.FileClose(file);
  if (!flushed || !closed) {
    return Fail(context, path, "cannot write the new file through to the disk") && false;
  }
  return true;
}

bool ReplaceFileWith(Context& context, const std::string& from, const std::string& to) {
  // Renaming first could, after a power loss, leave the old name on a file whose data had not
  // reached the disk.
  if (!MakeDurable(context, from)) return false;
  std::u16string old_name = EngineName(from);
  std::u16string new_name = EngineName(to);
  if (!PlatformGet().FileRename(old_name.c_str(), new_name.c_str())) {
    return Fail(context, to, "cannot be replaced by " + from + "; it is as it was") && false;
  }
  return true;
}

bool CopyFileWhole(Context& context, const std::string& from, const std::string& to) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenFile(from, "rb"), std::fclose);
  if (in == nullptr) return Fail(context, from, "cannot read the file") && false;
  std::FILE* out = OpenFile(to, "wb");
  if (out == nullptr) return Fail(context, to, "cannot create the file") && false;
  char buffer[64 * 1024];
  size_t got = 0;
  bool ok = true;
  while (ok && (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
    ok = std::fwrite(buffer, 1, got, out) == got;
  }
  // fread returns 0 at the end and on an error alike; ferror tells them apart.
  ok = ok && std::ferror(in.get()) == 0;
  // Closed by hand because buffered bytes may fail only now, and called before ok is looked at so
  // that it runs after a failed write too.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    RemoveFile(to);
    return Fail(context, to, "cannot copy " + from + " to it") && false;
  }
  return MakeDurable(context, to);
}

// The engine must let go of the file before it is removed. After a successful Finish both tests
// are false and the file stays.
IndexBuild::~IndexBuild() {
  if (index_ >= 0) MdxClose(index_);
  if (begun_) RemoveFile(new_path_);
}

bool IndexBuild::Begin(IndexStart start) {
  // Set before anything is made, so that a step failing halfway still has its file removed.
  begun_ = true;
  std::u16string name = EngineName(new_path_);
  if (start == IndexStart::kCopy) {
    if (!CopyFileWhole(context_, path_, new_path_)) return false;
  } else if (!IndexNameFits(context_, path_)) {
    return false;
  } else if (Report(context_, new_path_, MdxCreate(name.c_str(), 1, kMdxCreateProduction))) {
    return false;
  }
  StatusCode status = MdxOpen(&index_, name.c_str(), 0);
  if (Report(context_, new_path_, status)) {
    // Leaves the destructor no handle to close.
    index_ = -1;
    return false;
  }
  // A copy of a file that was not closed cleanly: its other tags are made
  // anew before they go on in the new file.
  if (!MendUncleanIndex(context_, path_, table_.handle(), index_)) return false;
  SysStatusSet(kOk);
  return true;
}

bool IndexBuild::AddTag(const TagDefinition& def, bool fill) {
  StatusCode status = MdxTagCreate(index_, def.name.c_str(), def.key_type,
                                   def.expression.c_str(), def.key_length);
  if (status == kNoHandlesAvailable) {
    // The engine's status for a full tag table names no limit; say it.
    SysStatusSet(kOk);
    Fail(context_, path_ + ": tag " + def.name,
         "the index file already holds " + std::to_string(kMdxMaxTags) +
             " tags, the most it can (-208)");
    return false;
  }
  if (Report(context_, path_ + ": tag " + def.name, status)) return false;
  if (!fill) return true;
  uint32_t count = 0;
  if (!FillTag(def, &count)) return false;
  context_.out.Write(def.name + ": " + std::to_string(count) +
                     (count == 1 ? " key\n" : " keys\n"));
  return true;
}

namespace {

// The progress line of a tag being filled, and the command's interrupts.
struct FillShown {
  Context* context;
  const std::string* name;
};

// A false answer ends MdxTagsFill with stopped set, which FillTag passes on as interrupted_.
bool FillGoesOn(void*) { return !Interrupted(); }

void FillRecordDone(void* shown, uint32_t record, uint32_t records) {
  if (record % kProgressEvery != 0) return;
  const FillShown& s = *static_cast<const FillShown*>(shown);
  ShowProgress(*s.context, *s.name, record, records, false);
}

}  // namespace

// Adds the key of every record that is not deleted; *count gets the keys.
bool IndexBuild::FillTag(const TagDefinition& def, uint32_t* count) {
  int32_t tag = -1;
  StatusCode status = MdxTagOpenByName(&tag, index_, def.name.c_str());
  if (Report(context_, path_ + ": tag " + def.name, status)) return false;
  const uint32_t records = table_.RecordCount();
  FillShown shown{&context_, &def.name};
  const MdxFillWatch watch{&shown, FillGoesOn, FillRecordDone};
  MdxFillResult result;
  status = MdxTagsFill(table_.handle(), &tag, 1, &result, &watch);
  // A stop is tested apart from the engine's status: it makes the fill fail, but without a message
  // here.
  bool ok = !IsFailure(status) && !result.stopped;
  if (result.stopped) interrupted_ = true;
  if (IsFailure(status)) {
    const std::string record = "record " + std::to_string(result.record);
    Report(context_,
           result.failed_tag < 0 ? table_.path() + ": " + record
                                 : path_ + ": tag " + def.name + ": " + record,
           status);
  }
  if (ok) ShowProgress(context_, def.name, records, records, true);
  const uint32_t repeated = result.repeated[0];
  // Records left out are warned of only after a full fill, as a broken one has no final count.
  if (repeated > 0 && ok) {
    context_.err.Write("xdb: warning: tag " + def.name + ": " + std::to_string(repeated) +
                       " records repeat the key of an earlier record and are not in "
                       "the unique tag\n");
  }
  // Reached on a failed fill as well, so the tag does not stay open when the build is given up.
  status = MdxTagClose(tag);
  if (Report(context_, path_, status)) ok = false;
  *count = result.added[0];
  return ok;
}

bool IndexBuild::Finish() {
  StatusCode status = MdxClose(index_);
  // A close that fails keeps the file open, and an open file cannot be
  // removed on Windows: the new file is given up whole, so it is let go
  // without writing.
  if (IsFailure(status)) MdxDiscard(index_);
  // Cleared whichever way the close went, so nothing closes the handle again; on failure begun_
  // stays true and the destructor removes the file.
  index_ = -1;
  if (Report(context_, new_path_, status)) return false;
  begun_ = false;
  return true;
}

bool IndexBuild::Replace() {
  if (Finish() && ReplaceFileWith(context_, new_path_, path_)) return true;
  // Finish may already have cleared begun_ when the rename fails, and the destructor would then no
  // longer remove the file.
  RemoveFile(new_path_);
  begun_ = false;
  return false;
}

// The close's status is dropped, as the file is deleted next.
void IndexBuild::Abandon() {
  if (index_ >= 0) MdxClose(index_);
  index_ = -1;
  SysStatusSet(kOk);
  RemoveFile(new_path_);
  begun_ = false;
}

}  // namespace xdb::tool
