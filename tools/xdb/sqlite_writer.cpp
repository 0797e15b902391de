// The export's SQLite database, over the SQLite library where the tool
// links it.
#include "tools/xdb/sqlite_writer.h"

#if XDB_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace xdb::tool {

// Fills one table of a new database through SQLite's C interface; a build without the library gets
// bodies that do nothing. The calls need this order: Create opens the file and begins the
// transaction, Execute makes the table, Prepare sets the statement that the Bind calls fill,
// Insert runs it once per row, and Finish commits. A step that SQLite refuses returns false and
// leaves the reason in error_. Quote needs no connection: a"b becomes "a""b".
std::string SqliteWriter::Quote(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

#if XDB_HAVE_SQLITE

bool SqliteWriter::Available() { return true; }

SqliteWriter::~SqliteWriter() { Close(); }

// The statement goes first, because sqlite3_close refuses a connection that still has one. Both
// calls take null, so this also works after Finish or without Create.
void SqliteWriter::Close() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

bool SqliteWriter::Check(int code, const char* what) {
  if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) {
    return true;
  }
  error_ = std::string(what) + ": ";
  error_ += db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return false;
}

bool SqliteWriter::Create(const std::string& path) {
  // sqlite3_open_v2 usually hands out a connection even when it fails, so db_ can give the message
  // and the destructor must still close it.
  int code = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (!Check(code, "cannot create the database")) return false;
  // The file is new and is only kept when it is whole: no journal needed.
  return Execute("PRAGMA journal_mode = OFF") &&
         Execute("PRAGMA synchronous = OFF") && Execute("BEGIN");
}

bool SqliteWriter::Execute(const std::string& sql) {
  char* message = nullptr;
  int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    error_ = message != nullptr ? message : sqlite3_errstr(code);
    // The message is SQLite's allocation and is copied into error_ first; sqlite3_free takes null.
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool SqliteWriter::Prepare(const std::string& sql) {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  return Check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr),
               "cannot prepare the insert");
}

bool SqliteWriter::BindNull(int column) {
  // SQLite numbers parameters from 1, the callers from 0: column 0 is parameter 1.
  return Check(sqlite3_bind_null(insert_, column + 1), "cannot bind a value");
}

bool SqliteWriter::BindInteger(int column, int64_t value) {
  return Check(sqlite3_bind_int64(insert_, column + 1, value),
               "cannot bind a value");
}

bool SqliteWriter::BindReal(int column, double value) {
  return Check(sqlite3_bind_double(insert_, column + 1, value),
               "cannot bind a value");
}

bool SqliteWriter::BindText(int column, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes now, so the view need not outlive the call.
  return Check(sqlite3_bind_text64(insert_, column + 1, text.data(),
                                   text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
               "cannot bind a value");
}

bool SqliteWriter::BindBlob(int column, std::string_view bytes) {
  // A zero-length blob is still a blob, not NULL.
  return Check(sqlite3_bind_blob64(insert_, column + 1,
                                   bytes.empty() ? "" : bytes.data(),
                                   bytes.size(), SQLITE_TRANSIENT),
               "cannot bind a value");
}

bool SqliteWriter::Insert() {
  int code = sqlite3_step(insert_);
  // A statement must be reset before it can be bound again, after a failed step too; code keeps
  // the step's own result for Check.
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  return Check(code, "cannot insert a row");
}

bool SqliteWriter::Finish() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (!Execute("COMMIT")) return false;
  // db_ is cleared only after a successful close: on failure Check still reads its message and the
  // destructor closes it.
  int code = sqlite3_close(db_);
  if (!Check(code, "cannot close the database")) return false;
  db_ = nullptr;
  return true;
}

#else  // no SQLite in this build

bool SqliteWriter::Available() { return false; }
SqliteWriter::~SqliteWriter() = default;
void SqliteWriter::Close() {}
bool SqliteWriter::Check(int, const char*) { return false; }
bool SqliteWriter::Create(const std::string&) { return false; }
bool SqliteWriter::Execute(const std::string&) { return false; }
bool SqliteWriter::Prepare(const std::string&) { return false; }
bool SqliteWriter::BindNull(int) { return false; }
bool SqliteWriter::BindInteger(int, int64_t) { return false; }
bool SqliteWriter::BindReal(int, double) { return false; }
bool SqliteWriter::BindText(int, std::string_view) { return false; }
bool SqliteWriter::BindBlob(int, std::string_view) { return false; }
bool SqliteWriter::Insert() { return false; }
bool SqliteWriter::Finish() { return false; }

#endif

}  // namespace xdb::tool
