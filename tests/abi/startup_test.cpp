// Start-up, shutdown, and opening and closing tables through the exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/abi/host_fixture.h"

namespace xdb::testing {
namespace {

const std::vector<DbfField> kFields = {{"NAME", 'C', 10}, {"NOTES", 'M', 10}};

class StartupTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteTable("people.dbf", kFields, {{"ADA", "1"}, {"BOB", ""}});
    std::vector<uint8_t> memo = HeadedFileBytes(512, 2, 1);
    PutHeadedMemo(&memo, 512, 1, "first note");
    WriteFile("people.dbt", memo);
  }

  uint32_t Count(int32_t table) {
    uint32_t count = 99;
    EXPECT_EQ(XDBNRecurringRecordsToRead(table, &count, 0), 0);
    return count;
  }
};

TEST_F(StartupTest, NestedStartsShareOneEngine) {
  ASSERT_EQ(XDBInitXbase(0), 0);
  StatusCode status;
  HostHandles handles = Open("people.dbf", "people.dbt", &status);
  ASSERT_EQ(status, 0);
  // The inner end leaves the engine and the table as they were.
  EXPECT_EQ(XDBTermXbase(0), 0);
  EXPECT_EQ(Count(handles.table), 2u);
  // The outer end closes everything still open.
  EXPECT_EQ(XDBTermXbase(0), 0);
  started_ = false;
  // Ends without a start change nothing, and a new start works afresh.
  EXPECT_EQ(XDBTermXbase(0), 0);
  EXPECT_EQ(XDBTermXbase(0), 0);
  // Stopped, the engine opens and creates nothing and handles name nothing.
  StatusCode stopped;
  uint32_t stopped_count = 99;
  Open("people.dbf", nullptr, &stopped);
  EXPECT_EQ(stopped, -208);
  XdbField name = {const_cast<char*>("NAME"), 'C', 10, 0};
  XdbField* fields[] = {&name};
  EXPECT_EQ(XDBCreateTableNIndex(Path("stopped.dbf").c_str(), 1, fields,
                                 nullptr, 0, nullptr, 0),
            -208);
  EXPECT_EQ(XDBNRecurringRecordsToRead(handles.table, &stopped_count, 0), -213);
  ASSERT_EQ(XDBInitXbase(0), 0);
  started_ = true;
  uint32_t count = 99;
  EXPECT_EQ(XDBNRecurringRecordsToRead(handles.table, &count, 0), -213);
  handles = Open("people.dbf", "people.dbt", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Count(handles.table), 2u);
  EXPECT_EQ(Close(handles), 0);
}

// While the engine is stopped every export fails before it touches a file,
// with the handles it gave out before as with none: a table of the name
// being created keeps its records, memos and index file as they were.
TEST_F(StartupTest, WhileStoppedNoExportTouchesAFile) {
  const char* files[] = {"people.dbf", "people.dbt", "people.mdx"};
  std::vector<std::vector<uint8_t>> before;
  for (const char* file : files) before.push_back(ReadFileBytes(Path(file)));
  StatusCode status;
  HostHandles old = Open("people.dbf", "people.dbt", &status);
  ASSERT_EQ(status, 0);
  old.tag = old.index | (1 << 16);
  EXPECT_EQ(XDBTermXbase(0), 0);
  started_ = false;

  XdbField name = {const_cast<char*>("NAME"), 'C', 10, 0};
  XdbField* fields[] = {&name};
  XdbField* key_fields[] = {&name};
  TagDef by_name = {"BYNAME", 10, 1, key_fields};
  TagDef* tags[] = {&by_name};
  for (const char* table : {"people.dbf", "fresh.dbf"}) {
    EXPECT_EQ(XDBCreateTableNIndex(Path(table).c_str(), 1, fields, nullptr, 1,
                                   tags, XDB_MEMO),
              -208)
        << table;
  }
  Open("people.dbf", "people.dbt", &status);
  EXPECT_EQ(status, -208);
  HostArea area(2);
  uint8_t image[32];
  std::memset(image, ' ', sizeof image);
  char key[] = "ADA";
  KeyPart part = {0, XDB_HOST_TEXT, 10, 0};
  KeyPart* parts[] = {&part};
  KeyDescription description = {1, parts};
  uint32_t number = 1, count = 0, size = 0;
  uint16_t found = 0, key_found = 0;
  XdbField** info = nullptr;
  char* memo = nullptr;
  char length[XDB_LENGTH_TEXT_SIZE];
  int32_t tag = -1;
  // Each status is that of its first handle, which names nothing now.
  struct Call {
    const char* what;
    StatusCode status;
    StatusCode expected;
  };
  const Call calls[] = {
      {"XDBUnlockFile", XDBUnlockFile(&old.table, 0), -213},
      {"XDBFetchDataFileInfo",
       XDBFetchDataFileInfo(&old.table, &count, &size, &info, 0), -213},
      {"XDBNRecurringRecordsToRead",
       XDBNRecurringRecordsToRead(old.table, &count, 0), -213},
      {"XDBReadRecordByRecnoOrKey",
       XDBReadRecordByRecnoOrKey(&old.table, 0, 0, 0, 0, 0, area.area(),
                                 area.bindings(), area.empty(), &number,
                                 &found),
       -213},
      {"XDBFetchPersistentMemoField",
       XDBFetchPersistentMemoField(old.memo, 1, &memo, length), -213},
      {"XDBOpenTag", XDBOpenTag("BYNAME", old.index, &tag, -1), -213},
      {"XDBCloseTag", XDBCloseTag(old.tag), -213},
      {"XDBReadOrSearchRecordByKey",
       XDBReadOrSearchRecordByKey(&old.table, &old.tag, key, 0, XDB_SEEK_EXACT,
                                  &description, &key_found, area.area(),
                                  area.bindings(), area.empty(), &number,
                                  &found, 0),
       -213},
      {"XDBPutFieldData",
       XDBPutFieldData(old.table, old.memo, "EVE", XDB_FIELD_CHARACTER, 0,
                       nullptr, nullptr),
       -213},
      {"XDBPutFieldData",
       XDBPutFieldData(old.table, old.memo, "a note", XDB_FIELD_MEMO, 1,
                       nullptr, nullptr),
       -213},
      {"XDBInsertRecordAndTag",
       XDBInsertRecordAndTag(old.table, image, &number, XDB_NO_MEMO, old.tag,
                             0),
       -213},
      {"XDBInsertRecordAndTag",
       XDBInsertRecordAndTag(old.memo, "a note", &number, XDB_MEMO, -1, 0),
       -213},
      {"XDBInsertRecordAndTagsForZPH",
       XDBInsertRecordAndTagsForZPH(old.table, image, &number, XDB_NO_MEMO,
                                    &old.tag, 1),
       -213},
      {"XDBUpdateRecord",
       XDBUpdateRecord(old.table, old.tag, image, &number, 0), -213},
      {"XDBDeleteRecord",
       XDBDeleteRecord(&old.table, &old.tag, key, &number, 0), -248},
      {"XDBDropTable", XDBDropTable(&old.table, 0), -213},
      {"Close", Close(old), -213},
  };
  for (const Call& call : calls) {
    EXPECT_EQ(call.status, call.expected) << call.what;
  }
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(ReadFileBytes(Path(files[i])), before[i]) << files[i];
  }
  for (const char* file : {"fresh.dbf", "fresh.dbt", "fresh.mdx"}) {
    EXPECT_FALSE(FileExists(Path(file))) << file;
  }
  ASSERT_EQ(XDBInitXbase(0), 0);
  started_ = true;
  HostHandles handles = Open("people.dbf", "people.dbt", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Count(handles.table), 2u);
  EXPECT_EQ(Close(handles), 0);
}

TEST_F(StartupTest, OpensTablesWithAndWithoutMemoFile) {
  StatusCode status;
  HostHandles with = Open("people.dbf", "people.dbt", &status);
  ASSERT_EQ(status, 0);
  EXPECT_GE(with.table, 0);
  EXPECT_GE(with.memo, 0);
  EXPECT_EQ(with.tag, -1);
  // The driver opens files exclusively.
  HostHandles again = Open("people.dbf", nullptr, &status);
  EXPECT_EQ(status, -246);
  EXPECT_EQ(again.table, -1);
  EXPECT_EQ(Close(with), 0);

  HostHandles without = Open("people.dbf", nullptr, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(without.memo, -1);
  EXPECT_EQ(Close(without), 0);
}

TEST_F(StartupTest, FailedOpensLeaveOnlyWhatTheyOpened) {
  StatusCode status;
  HostHandles missing = Open("nobody.dbf", "people.dbt", &status);
  EXPECT_EQ(status, -246);
  EXPECT_EQ(missing.table, -1);
  EXPECT_EQ(missing.memo, -1);
  EXPECT_EQ(missing.tag, -1);

  // A missing memo file: the table stays open for the host to close.
  HostHandles no_memo = Open("people.dbf", "nobody.dbt", &status);
  EXPECT_EQ(status, -246);
  EXPECT_GE(no_memo.table, 0);
  EXPECT_EQ(no_memo.memo, -1);
  EXPECT_EQ(Close(no_memo), 0);
  HostHandles reopened = Open("people.dbf", nullptr, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Close(reopened), 0);

  // A name that the code page does not convert (not UTF-8 on POSIX) or an
  // empty one is no file name; a very long one is simply not found.
  const std::string long_name = Path(std::string(5000, 'x') + ".dbf");
  const char* names[] = {"", "\xff\xfe.dbf", long_name.c_str()};
  for (const char* name : names) {
    HostHandles h;
    EXPECT_LT(XDBOpenForWriteAndRead(name, nullptr, nullptr, nullptr, &h.table,
                                     &h.memo, &h.index, &h.tag, -1, 0),
              0);
    EXPECT_EQ(h.table, -1);
  }
}

TEST_F(StartupTest, NullArgumentsAreRefused) {
  const std::string table = Path("people.dbf");
  int32_t t = 5, m = 5, i = 5, g = 5;
  EXPECT_EQ(XDBOpenForWriteAndRead(nullptr, nullptr, nullptr, nullptr, &t, &m,
                                   &i, &g, -1, 0),
            -221);
  EXPECT_EQ(XDBOpenForWriteAndRead(table.c_str(), nullptr, nullptr, nullptr,
                                   nullptr, &m, &i, &g, -1, 0),
            -221);
  EXPECT_EQ(XDBOpenForWriteAndRead(table.c_str(), nullptr, nullptr, nullptr,
                                   &t, &m, nullptr, &g, -1, 0),
            -221);
  EXPECT_EQ(XDBCloseDataFile(nullptr, &i, &m, &g, 0), -221);
  EXPECT_EQ(XDBUnlockFile(nullptr, 0), -221);
  EXPECT_EQ(XDBNRecurringRecordsToRead(0, nullptr, 0), -221);
}

TEST_F(StartupTest, CloseSkipsHandlesThatNameNoFile) {
  HostHandles none;
  none.tag = 0;
  EXPECT_EQ(Close(none), 0);
  HostHandles out_of_range{2001, -7, 99999, -1};
  EXPECT_EQ(Close(out_of_range), 0);

  StatusCode status;
  HostHandles handles = Open("people.dbf", nullptr, &status);
  ASSERT_EQ(status, 0);
  int32_t table = handles.table;
  EXPECT_EQ(XDBUnlockFile(&table, 0), 0);
  EXPECT_EQ(Close(handles), 0);
  EXPECT_EQ(XDBUnlockFile(&table, 0), -213);
  // A second close of the same handles finds no table there.
  EXPECT_EQ(Close(handles), -213);
}

}  // namespace
}  // namespace xdb::testing

namespace xdb::testing {
namespace {

// A host's whole run, from start to end, twice: the end leaves no file open
// (each opens again exclusively) and everything handed out goes back.
TEST_F(StartupTest, AWholeRunLeavesNothingBehind) {
  for (int run = 0; run < 2; ++run) {
    if (run > 0) {
      ASSERT_EQ(XDBInitXbase(0), 0);
      started_ = true;
    }
    StatusCode status;
    HostHandles handles = Open("people.dbf", "people.dbt", &status);
    ASSERT_EQ(status, 0);
    uint32_t count = 0, size = 0;
    XdbField** info = nullptr;
    ASSERT_EQ(XDBFetchDataFileInfo(&handles.table, &count, &size, &info, 0), 0);
    HostArea area(count);
    uint16_t found = 1;
    for (uint32_t n = 1; found == 1; ++n) {
      ASSERT_EQ(Read(handles, n, area, &found), 0);
      if (found == 1 && area.Value<int32_t>(1) > 0) {
        char* text = nullptr;
        char length[12];
        ASSERT_EQ(XDBFetchPersistentMemoField(handles.memo,
                                              area.Value<int32_t>(1), &text,
                                              length),
                  0);
        EXPECT_STREQ(text, "first note");
        XDBFreePersistentMemoField(&text, 0, 0);
      }
    }
    XDBFreeSavedDataInfo(static_cast<int32_t>(count), info, 0);
    // The end closes the table that the host left open.
    EXPECT_EQ(XDBTermXbase(0), 0);
    started_ = false;
  }
  ASSERT_EQ(XDBInitXbase(0), 0);
  started_ = true;
  StatusCode status;
  HostHandles handles = Open("people.dbf", "people.dbt", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Close(handles), 0);
}

void SetTraceVariable(const char* value) {
#ifdef _WIN32
  // The library reads the environment of the C runtime that it shares with
  // the program.
  _putenv_s("XDB_TRACE", value);
#else
  if (*value == '\0') {
    ::unsetenv("XDB_TRACE");
  } else {
    ::setenv("XDB_TRACE", value, 1);
  }
#endif
}

// A host started with XDB_TRACE set gets the engine's error trace in that
// file (named relative to the working directory); without it, none.
TEST_F(StartupTest, TheTraceFileFromTheEnvironment) {
  const std::string trace = "xdb-abi-trace.log";
  std::remove(trace.c_str());
  struct Case {
    const char* variable;
    bool traced;
  } cases[] = {{"xdb-abi-trace.log", true},
               {"", false},
               {"a-trace-file-name-of-thirty-bytes", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(XDBTermXbase(0), 0);
    started_ = false;
    SetTraceVariable(c.variable);
    ASSERT_EQ(XDBInitXbase(0), 0);
    started_ = true;
    SetTraceVariable("");
    StatusCode status;
    HostHandles handles = Open("missing.dbf", nullptr, &status);
    EXPECT_EQ(status, -246);
    EXPECT_EQ(FileExists(trace), c.traced) << c.variable;
    if (c.traced) {
      const std::vector<uint8_t> bytes = ReadFileBytes(trace);
      const std::string lines(bytes.begin(), bytes.end());
      EXPECT_NE(lines.find("\t-246\n"), std::string::npos) << lines;
    }
    std::remove(trace.c_str());
    EXPECT_EQ(Close(handles), 0);
  }
  EXPECT_FALSE(FileExists("a-trace-file-name-of-thirty-b"));
}

}  // namespace
}  // namespace xdb::testing
