// The SQLite side of the workloads: one connection, prepared statements,
// no journal and no syncing, as an engine that writes in place.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/workloads.h"

namespace xdb::bench {
namespace {

// Runs the workloads on one SQLite database file through the C interface. Each workload opens its
// own connection, applies the settings, does its work with one prepared statement and closes
// again, so opening and closing are part of its time. The insert creates the file that the other
// workloads need. Rows read back are turned into the generator's form and added to the caller's
// checksum. Errors close the connection and leave their text in the base class.
constexpr char kSchema[] =
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
    "CREATE TABLE people(name TEXT, amount REAL, hired INTEGER,"
    " active INTEGER, notes TEXT);"
    "CREATE INDEX people_name ON people(name);";
// Repeated at each opening, because these settings belong to the connection and are not kept in
// the file.
constexpr char kSettings[] = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;";
constexpr char kColumns[] = "SELECT name, amount, hired, active, notes FROM people";

// Owns one prepared statement and finalizes it at the end of its scope; finalizing null does
// nothing. Copying is barred, as two owners would finalize twice. Prepare overwrites the pointer,
// so call it once for each object.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Prepare(sqlite3* db, const std::string& sql) {
    return sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) ==
           SQLITE_OK;
  }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteSide : public Side {
 public:
  explicit SqliteSide(const std::string& dir) : file_(dir + "/people.db") {}
  ~SqliteSide() override { Close(); }

  const char* name() const override { return "sqlite"; }
  std::string TableFile() const override { return file_; }

  bool BulkInsert(uint64_t rows) override {
    // Starts from an empty database; with the old file in place, creating the table would fail.
    std::remove(file_.c_str());
    if (!Open(kSchema)) return false;
    if (!Exec("BEGIN")) return false;
    {
      // The inner block finalizes the statement before the commit and the close, since
      // sqlite3_close refuses a connection with live statements.
      Statement insert;
      if (!insert.Prepare(db_, "INSERT INTO people VALUES(?,?,?,?,?)")) {
        return Failed("preparing the insert");
      }
      sqlite3_stmt* s = insert.get();
      Row row;
      for (uint64_t i = 0; i < rows; ++i) {
        RowAt(i, &row);
        // SQLITE_STATIC means that SQLite keeps the pointer and makes no copy, so row must stay
        // unchanged until the step is done. The next RowAt comes only after the reset.
        sqlite3_bind_text(s, 1, row.name, kNameLength, SQLITE_STATIC);
        sqlite3_bind_double(s, 2, static_cast<double>(row.cents) / 100.0);
        sqlite3_bind_int(s, 3, row.hired_day);
        sqlite3_bind_int(s, 4, row.active ? 1 : 0);
        sqlite3_bind_text(s, 5, row.notes.data(),
                          static_cast<int>(row.notes.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) return Failed("inserting");
        sqlite3_reset(s);
      }
    }
    if (!Exec("COMMIT")) return false;
    return Close();
  }

  bool FullScan(Checksum* sum) override {
    return Scan(std::string(kColumns) + " ORDER BY rowid", false, sum);
  }

  bool OrderedScan(Checksum* sum) override {
    return Scan(std::string(kColumns) + " ORDER BY name", true, sum);
  }

  bool PointSeeks(uint64_t rows, Checksum* sum) override {
    if (!Open(kSettings)) return false;
    if (!Exec("BEGIN")) return false;
    {
      Statement seek;
      if (!seek.Prepare(db_, std::string(kColumns) + " WHERE name=?")) {
        return Failed("preparing the seek");
      }
      sqlite3_stmt* s = seek.get();
      for (uint64_t k = 0; k < kSeekCount; ++k) {
        char name[kNameLength + 1];
        NameAt(SeekRow(k, rows), name);
        sqlite3_bind_text(s, 1, name, kNameLength, SQLITE_STATIC);
        int matches = 0;
        int step;
        // Names repeat in the data set, so one seek can deliver several rows, and all go into the
        // checksum.
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
          Deliver(s, sum);
          ++matches;
        }
        // Each name comes from a row of the full table, so no match at all is an error.
        if (step != SQLITE_DONE || matches == 0) return Failed("seeking");
        sqlite3_reset(s);
      }
    }
    if (!Exec("COMMIT")) return false;
    return Close();
  }

  bool DeleteTenth(uint64_t rows) override {
    if (!Open(kSettings)) return false;
    if (!Exec("BEGIN")) return false;
    {
      Statement erase;
      if (!erase.Prepare(db_, "DELETE FROM people WHERE rowid=?")) {
        return Failed("preparing the delete");
      }
      sqlite3_stmt* s = erase.get();
      // Rowids were given from 1 in insertion order, so row i has rowid i + 1. With 25 rows, i is
      // 9 and 19, which deletes rowids 10 and 20.
      for (uint64_t i = 9; i < rows; i += 10) {
        sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(i + 1));
        // A delete that finds nothing still ends with SQLITE_DONE, so the change count shows
        // whether the row was there.
        if (sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(db_) != 1) {
          return Failed("deleting");
        }
        sqlite3_reset(s);
      }
    }
    if (!Exec("COMMIT")) return false;
    return Close();
  }

 private:
  bool Open(const char* setup) {
    if (sqlite3_open(file_.c_str(), &db_) != SQLITE_OK) {
      // A failed open can still leave a handle, which holds the message and has to be closed;
      // Failed does both.
      return Failed("opening");
    }
    return Exec(setup);
  }

  bool Close() {
    if (db_ == nullptr) return true;
    int result = sqlite3_close(db_);
    // Cleared whatever the result, so that the destructor does not close the same handle again.
    db_ = nullptr;
    if (result != SQLITE_OK) return Fail("closing failed");
    return true;
  }

  bool Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string what = std::string(sql) + ": " +
                         (message != nullptr ? message : "failed");
      // The text was allocated by SQLite and is copied into what before it is freed.
      sqlite3_free(message);
      Close();
      return Fail(what);
    }
    return true;
  }

  bool Failed(const char* what) {
    // The message belongs to the connection, so it is copied before Close. Fail comes last, so
    // this text replaces one that Close may have set.
    std::string message = std::string(what) + ": " + sqlite3_errmsg(db_);
    Close();
    return Fail(message);
  }

  bool Scan(const std::string& sql, bool ordered, Checksum* sum) {
    if (!Open(kSettings)) return false;
    {
      Statement scan;
      if (!scan.Prepare(db_, sql)) return Failed("preparing the scan");
      sqlite3_stmt* s = scan.get();
      // Starts empty, so the first name passes. InOrder keeps a copy, since SQLite's own text is
      // gone after the next step.
      std::string previous;
      int step;
      while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        if (ordered &&
            !InOrder(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                     &previous)) {
          return Failed("rows out of order");
        }
        Deliver(s, sum);
      }
      if (step != SQLITE_DONE) return Failed("scanning");
    }
    return Close();
  }

  static void Deliver(sqlite3_stmt* s, Checksum* sum) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    double amount = sqlite3_column_double(s, 1);
    int32_t day = sqlite3_column_int(s, 2);
    int active = sqlite3_column_int(s, 3);
    const char* notes = reinterpret_cast<const char*>(sqlite3_column_text(s, 4));
    // Asked for after the text, so that it is the length of the UTF-8 form.
    size_t length = static_cast<size_t>(sqlite3_column_bytes(s, 4));
    // Rounding undoes the division by 100: 1999 cents are stored as 19.99, and the product may
    // land just below 1999, where cutting off would lose a cent. A null text becomes an empty one,
    // so the checksum gets a valid pointer.
    sum->Add(name, std::llround(amount * 100.0), day, active,
             notes != nullptr ? notes : "", length);
  }

  std::string file_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Side> MakeSqliteSide(const std::string& dir) {
  return std::make_unique<SqliteSide>(dir);
}

}  // namespace xdb::bench
