// A new SQLite database written by the export: one table filled through one
// prepared insert inside one transaction. Built only where the tool links
// SQLite; elsewhere Available() is false and nothing else may be called.
#ifndef XDB_TOOLS_XDB_SQLITE_WRITER_H_
#define XDB_TOOLS_XDB_SQLITE_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

// SQLite's own handles, declared as its header declares them.
struct sqlite3;
struct sqlite3_stmt;

namespace xdb::tool {

class SqliteWriter {
 public:
  // True when this build of the tool has SQLite.
  static bool Available();

  SqliteWriter() = default;
  ~SqliteWriter();
  SqliteWriter(const SqliteWriter&) = delete;
  SqliteWriter& operator=(const SqliteWriter&) = delete;

  // Creates the database file at path (which must not exist) and begins the
  // transaction. Every call returns false on failure; error() tells why.
  bool Create(const std::string& path);
  // Runs one statement that returns no rows.
  bool Execute(const std::string& sql);
  // Prepares the insert of the rows that the Bind calls and Insert make.
  bool Prepare(const std::string& sql);
  // Binds the value of parameter column (from 0) of the next row.
  bool BindNull(int column);
  bool BindInteger(int column, int64_t value);
  bool BindReal(int column, double value);
  bool BindText(int column, std::string_view text);
  bool BindBlob(int column, std::string_view bytes);
  // Inserts the bound row and clears the bindings.
  bool Insert();
  // Commits and closes the database.
  bool Finish();
  const std::string& error() const { return error_; }

  // A name as an SQL identifier: in double quotes, inner quotes doubled.
  static std::string Quote(std::string_view name);

 private:
  bool Check(int code, const char* what);
  void Close();

  ::sqlite3* db_ = nullptr;
  ::sqlite3_stmt* insert_ = nullptr;
  std::string error_;
};

}  // namespace xdb::tool

#endif  // XDB_TOOLS_XDB_SQLITE_WRITER_H_
