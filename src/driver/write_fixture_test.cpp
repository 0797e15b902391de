// The fixture of the driver's write tests.
#include "driver/write_fixture_test.h"

#include <cstdio>
#include <cstring>

#include "date/date.h"
#include "index/index.h"
#include "memo/memo.h"
#include "runtime/sys.h"
#include "table/table.h"

namespace xdb::testing {

// Makes tables through the creation export, opens and closes their files through the engine's own
// calls, and turns stored values and keys into text that a test can compare. The handles that Open
// gathers serve Value and Keys until Close gives them back. Failures while reading come back as a
// marker in the text, whereas failed opens and closes are reported to the test at once. Image
// appends one slot per call, so its calls must follow the order of the table's fields.
void WriteTest::SetUp() {
  TableTest::SetUp();
  ASSERT_EQ(DateSetFormat(kDateFormatStored), kOk);
}

StatusCode WriteTest::Create(const std::string& name,
                             const std::vector<HostField>& fields,
                             const std::vector<HostTag>& tags, bool memo,
                             const char* index_name) {
  std::vector<std::string> names;
  // Sized at once and never grown, since field_list and the key lists keep pointers to its
  // elements.
  std::vector<XdbField> entries(fields.size());
  std::vector<XdbField*> field_list;
  // Each entry points at the characters of a string in names. Growth would move the strings, and a
  // short one holds its characters within itself, so its pointer would dangle.
  names.reserve(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    names.push_back(fields[i].name);
    entries[i] = {names.back().data(), static_cast<uint32_t>(fields[i].type),
                  fields[i].width, fields[i].decimals};
    field_list.push_back(&entries[i]);
  }
  // Key fields point at the table's entries of the same name, or at an
  // entry of their own for a name the table lacks.
  std::vector<std::vector<XdbField*>> key_lists(tags.size());
  std::vector<XdbField> strangers;
  std::vector<std::string> stranger_names;
  // The key lists point into strangers, and strangers into stranger_names, so neither may outgrow
  // its 64 places.
  strangers.reserve(64);
  stranger_names.reserve(64);
  std::vector<TagDef> defs(tags.size());
  std::vector<TagDef*> def_list;
  for (size_t t = 0; t < tags.size(); ++t) {
    for (const std::string& key : tags[t].key_fields) {
      XdbField* found = nullptr;
      for (size_t i = 0; i < fields.size(); ++i) {
        // The search runs on after a match, so of two fields with the same name the later one is
        // taken.
        if (fields[i].name == key) found = &entries[i];
      }
      if (found == nullptr) {
        stranger_names.push_back(key);
        strangers.push_back({stranger_names.back().data(), 'C', 10, 0});
        found = &strangers.back();
      }
      key_lists[t].push_back(found);
    }
    defs[t] = {tags[t].name.c_str(), tags[t].key_length,
               static_cast<int32_t>(tags[t].key_fields.size()),
               key_lists[t].data()};
    def_list.push_back(&defs[t]);
  }
  std::string table = Path(name);
  return XDBCreateTableNIndex(
      table.c_str(), static_cast<int32_t>(field_list.size()), field_list.data(),
      index_name, static_cast<int32_t>(def_list.size()), def_list.data(),
      memo ? 1 : 0);
}

OpenFiles WriteTest::Open(const std::string& name,
                          const std::vector<std::string>& tags) {
  OpenFiles files;
  EXPECT_GE(DbfOpen(&files.table, dir_.Name(name + ".dbf").c_str(), 2, nullptr),
            0);
  if (FileExists(Path(name + ".dbt"))) {
    EXPECT_GE(DbtOpen(&files.memo, dir_.Name(name + ".dbt").c_str(), 2), 0);
  }
  EXPECT_GE(MdxOpen(&files.index, dir_.Name(name + ".mdx").c_str(), 0), 0);
  for (const std::string& tag : tags) {
    int32_t handle = -1;
    EXPECT_EQ(MdxTagOpenByName(&handle, files.index, tag.c_str()), kOk) << tag;
    // Pushed even after a failed open, so that tags[i] still belongs to the i-th name asked for.
    files.tags.push_back(handle);
  }
  return files;
}

// Tags are closed before the index they were opened from. The handles end at -1, so a second call
// closes nothing.
void WriteTest::Close(OpenFiles* files) {
  if (files->table >= 0) {
    EXPECT_EQ(DbfClose(files->table), kOk);
  }
  for (int32_t tag : files->tags) {
    if (tag >= 0) {
      EXPECT_EQ(MdxTagClose(tag), kOk);
    }
  }
  if (files->index >= 0) {
    EXPECT_EQ(MdxClose(files->index), kOk);
  }
  if (files->memo >= 0) {
    EXPECT_EQ(DbtClose(files->memo), kOk);
  }
  *files = OpenFiles();
}

std::string WriteTest::Value(const OpenFiles& files, uint32_t record,
                             const std::string& field) {
  // Makes this the table's current record: the field calls below name only the table.
  if (DbfRecordRead(files.table, static_cast<int32_t>(record)) < 0) {
    return "<status>";
  }
  RecordInfo info;
  if (DbfRecordInfo(files.table, &info) < 0) return "<status>";
  std::vector<FieldInfo> fields(static_cast<size_t>(info.field_count));
  uint32_t widest = 0;
  if (DbfFieldInfoAll(files.table, &widest, fields.data()) < 0) {
    return "<status>";
  }
  uint32_t number = 0;
  if (DbfFieldNumber(files.table, &number, field.c_str()) < 0) {
    return "<status>";
  }
  // The spare 16 bytes leave room for a number's 8 bytes in a table of narrow fields: a widest of
  // 1 gives 17.
  std::vector<uint8_t> out(widest + 16);
  StatusCode status =
      DbfFieldGet(files.table, static_cast<uint16_t>(number), out.data());
  if (status == kFieldEmpty) return "<empty>";
  if (status < 0) return "<status>";
  switch (fields[number].type) {
    case 'N':
    case 'F': {
      double value;
      std::memcpy(&value, out.data(), sizeof value);
      char text[64];
      std::snprintf(text, sizeof text, "%g", value);
      return text;
    }
    case 'L':
      return std::string(1, static_cast<char>(out[0]));
    case 'M':
    case 'B': {
      uint32_t block;
      std::memcpy(&block, out.data(), sizeof block);
      char* text = nullptr;
      uint32_t length = 0;
      if (DbtReadWithLength(files.memo, static_cast<int32_t>(block), &text,
                            &length, 0) < 0) {
        return "<status>";
      }
      // Built from the length, so a zero byte within the memo does not end the text.
      std::string memo(text, length);
      SysFree(text);
      return memo;
    }
    default: {
      // Dates come here too; the text ends at the first zero byte.
      std::string text(reinterpret_cast<const char*>(out.data()));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    }
  }
}

std::vector<std::string> WriteTest::Keys(int32_t tag) {
  std::vector<std::string> keys;
  TagInfo info;
  if (MdxTagInfo(tag, &info) < 0) return {"<status>"};
  uint8_t key[kMdxKeyBufferSize];
  uint32_t record = 0;
  StatusCode status = MdxKeyFirst(tag, key, &record);
  while (status == kOk) {
    std::string text;
    if (info.key_type == kKeyCharacter) {
      text.assign(reinterpret_cast<const char*>(key),
                  static_cast<size_t>(info.key_length));
      while (!text.empty() && text.back() == ' ') text.pop_back();
    } else {
      char hex[4];
      // Keys that are not text may hold any byte, so each becomes two hex digits: an 8-byte key
      // gives 16.
      for (int32_t i = 0; i < info.key_length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", key[i]);
        text += hex;
      }
    }
    keys.push_back(text + "=" + std::to_string(record));
    status = MdxKeyNext(tag, key, &record);
  }
  // An empty tag and the end of the keys are the normal ways out. After any other status the
  // marker follows the keys read so far, so that a broken walk cannot pass for a complete list.
  if (status != kFileEmpty && status != kNoMoreKeys) keys.push_back("<status>");
  return keys;
}

Image& Image::Text(const std::string& text, uint32_t width) {
  std::string slot = text;
  // "N37" with width 10 becomes 11 bytes, the last eight zero. Text longer than the width would
  // lose its terminator.
  slot.resize(width + 1, '\0');
  bytes_.insert(bytes_.end(), slot.begin(), slot.end());
  return *this;
}

Image& Image::Date(const std::string& text) {
  std::string slot = text;
  slot.resize(11, '\0');
  bytes_.insert(bytes_.end(), slot.begin(), slot.end());
  return *this;
}

Image& Image::Number(double value) {
  uint8_t slot[sizeof value];
  // The double goes in as its bytes in memory, the form that Value copies back out.
  std::memcpy(slot, &value, sizeof value);
  bytes_.insert(bytes_.end(), slot, slot + sizeof slot);
  return *this;
}

Image& Image::Logical(char value) {
  bytes_.push_back(static_cast<uint8_t>(value));
  return *this;
}

Image& Image::Memo(uint32_t block) {
  uint8_t slot[sizeof block];
  std::memcpy(slot, &block, sizeof block);
  bytes_.insert(bytes_.end(), slot, slot + sizeof slot);
  return *this;
}

}  // namespace xdb::testing
