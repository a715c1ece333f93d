// The archive file: SQLite, one connection per process, used under the stand-in's lock.
//
// Every statement is prepared with placeholders, and everything that comes from a caller is
// bound to them: nothing from outside ever becomes part of the SQL.
#ifndef STANDIN_ARCHIVE_STORE_H
#define STANDIN_ARCHIVE_STORE_H

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin::archive {

using Blob = std::vector<uint8_t>;

// A failed SQLite call: its extended result code.
struct SqlError {
    int code;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Placeholders count from 1. A null text binds NULL.
    Statement& bind(int at, const std::string& text);
    Statement& bind(int at, const char* text);
    Statement& bind(int at, int64_t value);
    Statement& bind(int at, const Blob& bytes);

    // True with a row to read, false when done; throws SqlError on failure.
    bool step();
    // Runs a statement that returns no row.
    void run();

    int64_t integer(int column) const;
    std::string text(int column) const;  // "" for NULL
    bool isNull(int column) const;
    Blob blob(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A transaction that rolls back unless committed. Writers take the write lock at the start
// (IMMEDIATE), so that two processes never fail to upgrade a read into a write halfway.
class Transaction {
public:
    Transaction(sqlite3* db, bool writes);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    sqlite3* db_;
    bool open_ = false;
};

// What opening the file came to.
struct Opened {
    sqlite3* db = nullptr;  // null when the file cannot be used
    bool created = false;   // filled with the sample archive just now
    int code = SQLITE_OK;   // why not, when it cannot be used
    std::string why;
};

// Opens the archive at `path`. Where no file is, one is made that holds the sample archive. A
// file that is there and is not an archive (empty, not an SQLite database, failing its quick
// check, read-only, another program's database) is left exactly as it is.
Opened openStore(const std::string& path);

void closeStore(sqlite3* db);

// Moves what the write-ahead log (the -wal file) holds into the main file and empties the log,
// so that the main file alone holds every commit. SQLITE_OK when done, else SQLite's code: another
// process reading or writing for longer than the busy timeout, say.
int checkpointStore(sqlite3* db) noexcept;

}  // namespace standin::archive

#endif  // STANDIN_ARCHIVE_STORE_H
