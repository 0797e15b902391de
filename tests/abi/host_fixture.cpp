// The host around the export tests.
#include "tests/abi/host_fixture.h"

#include "tests/support/index_bytes.h"

namespace xdb::testing {

// Plays the host for the export tests: it starts and ends the library around a test, writes tables
// with an index file beside them, and opens, reads and closes them through the exports. HostArea
// supplies the memory for a read, one slot of kSlotSize bytes per field, described by bindings.
// Those bindings are reached through pointers into the object's own members, so it must outlive
// the call that uses them. HostHandles carries the handles from an open to Read and Close.
HostArea::HostArea(size_t fields, const std::vector<uint16_t>& host_types,
                   const char* first_name)
    : bindings_(fields),
      pointers_(fields),
      area_(fields * kSlotSize + 8, 0),
      empty_(fields, 7),
      first_name_(first_name) {
  for (size_t i = 0; i < fields; ++i) {
    bindings_[i].name = i == 0 ? first_name_.c_str() : "FIELD";
    // A host_types list shorter than the field count is allowed; the remaining fields get type 0.
    bindings_[i].hostType = i < host_types.size() ? host_types[i] : 0;
    // Offsets are 16-bit, so the last slot must begin below 65536.
    bindings_[i].offset = static_cast<uint16_t>(i * kSlotSize);
    pointers_[i] = &bindings_[i];
  }
}

void HostTest::SetUp() {
  ASSERT_EQ(XDBInitXbase(0), 0);
  started_ = true;
}

void HostTest::TearDown() {
  // If the start failed, SetUp stopped before setting started_, and there is nothing to end.
  if (started_) XDBTermXbase(0);
}

void HostTest::WriteTable(const std::string& file,
                          const std::vector<DbfField>& fields,
                          const std::vector<std::vector<std::string>>& records,
                          const std::vector<bool>& deleted) {
  std::vector<std::string> stored;
  for (size_t r = 0; r < records.size(); ++r) {
    // The deleted list may be shorter than the records; those past its end are written as live.
    stored.push_back(
        DbfRecord(fields, records[r], r < deleted.size() && deleted[r]));
  }
  WriteDbf(Path(file), fields, stored);
  // The table's index file, without tags.
  const std::string base = file.substr(0, file.rfind('.'));
  // For shape.dbf this writes shape.mdx; a name without a dot is kept whole before the extension
  // is added.
  WriteFile(base + ".mdx", MdxBuilder().Bytes());
}

HostHandles HostTest::Open(const std::string& table, const char* memo,
                           StatusCode* status) {
  HostHandles handles;
  const std::string table_path = Path(table);
  // Kept in a local string because the pointer from c_str must stay valid through the open;
  // without a memo the export gets null, not this empty text.
  const std::string memo_path = memo != nullptr ? Path(memo) : "";
  StatusCode result = XDBOpenForWriteAndRead(
      table_path.c_str(), memo != nullptr ? memo_path.c_str() : nullptr,
      nullptr, nullptr, &handles.table, &handles.memo, &handles.index,
      &handles.tag, -1, 0);
  if (status != nullptr) *status = result;
  return handles;
}

HostHandles HostTest::OpenIndexed(const std::string& table, const char* index,
                                  const char* tag, int32_t number,
                                  StatusCode* status) {
  HostHandles handles;
  const std::string table_path = Path(table);
  const std::string index_path = index != nullptr ? Path(index) : "";
  StatusCode result = XDBOpenForWriteAndRead(
      table_path.c_str(), nullptr,
      index != nullptr ? index_path.c_str() : nullptr, tag, &handles.table,
      &handles.memo, &handles.index, &handles.tag, number, 0);
  if (status != nullptr) *status = result;
  return handles;
}

StatusCode HostTest::Close(HostHandles& handles) {
  // The export takes the index handle before the memo handle, the reverse of the order in the open
  // call.
  return XDBCloseDataFile(&handles.table, &handles.index, &handles.memo,
                          &handles.tag, 0);
}

StatusCode HostTest::Read(const HostHandles& handles, uint32_t n,
                          HostArea& area, uint16_t* found) {
  // The export wants a pointer to the handle, and handles is const here, so it gets a copy.
  int32_t table = handles.table;
  return XDBReadRecordByRecnoOrKey(&table, 0, 0, 0, 0, 0, area.area(),
                                   area.bindings(), area.empty(), &n, found);
}

}  // namespace xdb::testing
