#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "seed_files.h"

namespace standin::archive {
namespace {

// How long a call waits for another process's write to finish before it answers 3008.
constexpr int kBusyTimeoutMs = 5000;

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) throw SqlError{db ? sqlite3_extended_errcode(db) : rc};
}

const SeedFile* seedFile(const char* name) {
    for (std::size_t i = 0; i < kSeedFileCount; ++i)
        if (std::strcmp(kSeedFiles[i].name, name) == 0) return &kSeedFiles[i];
    return nullptr;
}

std::string seedText(const char* name) {
    const SeedFile* file = seedFile(name);
    if (file == nullptr) throw SqlError{SQLITE_INTERNAL};
    return std::string(reinterpret_cast<const char*>(file->bytes), file->size);
}

// The schema and the data are our own SQL; the content files are bound, each to the parts
// that name it. A part left without bytes means the seed is broken: nothing is kept then.
void seed(sqlite3* db) {
    check(db, sqlite3_exec(db, seedText("schema.sql").c_str(), nullptr, nullptr, nullptr));
    check(db, sqlite3_exec(db, seedText("data.sql").c_str(), nullptr, nullptr, nullptr));
    const std::string prefix = "files/";
    for (std::size_t i = 0; i < kSeedFileCount; ++i) {
        const std::string name = kSeedFiles[i].name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        Statement fill(db, "UPDATE part SET bytes = ?1, seed = NULL WHERE seed = ?2");
        fill.bind(1, Blob(kSeedFiles[i].bytes, kSeedFiles[i].bytes + kSeedFiles[i].size))
            .bind(2, name.substr(prefix.size()))
            .run();
    }
    Statement missing(db, "SELECT count(*) FROM part WHERE bytes IS NULL");
    missing.step();
    if (missing.integer(0) != 0) throw SqlError{SQLITE_CONSTRAINT};
}

int64_t tableCount(sqlite3* db) {
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    tables.step();
    return tables.integer(0);
}

bool isArchive(sqlite3* db) {
    Statement format(db,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'archive_info'");
    format.step();
    if (format.integer(0) == 0) return false;
    Statement row(db, "SELECT value FROM archive_info WHERE key = 'format'");
    return row.step() && row.text(0) == "quvwapi stand-in archive";
}

bool passesQuickCheck(sqlite3* db) {
    Statement quick(db, "PRAGMA quick_check(1)");
    return quick.step() && quick.text(0) == "ok";
}

Opened unusable(sqlite3* db, int code, std::string why) {
    closeStore(db);
    Opened opened;
    opened.code = code;
    opened.why = std::move(why);
    return opened;
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int at, const std::string& text) {
    check(db_, sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int at, const char* text) {
    if (text == nullptr) {
        check(db_, sqlite3_bind_null(stmt_, at));
        return *this;
    }
    return bind(at, std::string(text));
}

Statement& Statement::bind(int at, int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, at, value));
    return *this;
}

Statement& Statement::bind(int at, const Blob& bytes) {
    // A blob of no bytes is still a blob, not NULL.
    static const uint8_t none = 0;
    check(db_, sqlite3_bind_blob(stmt_, at, bytes.empty() ? &none : bytes.data(),
                                 static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SqlError{sqlite3_extended_errcode(db_)};
}

void Statement::run() {
    while (step()) {
    }
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return "";
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Blob Statement::blob(int column) const {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (bytes == nullptr || size <= 0) return {};
    return Blob(bytes, bytes + size);
}

Transaction::Transaction(sqlite3* db, bool writes) : db_(db) {
    check(db, sqlite3_exec(db, writes ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr));
    open_ = true;
}

Transaction::~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    check(db_, sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr));
    open_ = false;
}

namespace {

struct NotCreated {
    int code;
    std::string why;
};

// Fills a new file with the sample archive, away from `path`, and links it there only when it is
// whole: a path is either free or holds a whole archive, never one half made, whatever process
// looks at it meanwhile. Returns false when another process linked its own first.
bool createAt(const std::string& path) {
    // Named by this process, so no living process makes one of the same name; one left by a
    // process killed while making it is overwritten.
    const std::string made = path + ".new-" + std::to_string(static_cast<long>(getpid()));
    const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw NotCreated{SQLITE_CANTOPEN, std::string("cannot be created: ") + std::strerror(errno)};
    ::close(fd);
    struct Unlink {
        const std::string& path;
        ~Unlink() { ::unlink(path.c_str()); }
    } unlinkMade{made};
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(made.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        try {
            // Seeded under a rollback journal, so that all of it is in the file itself; WAL is
            // recorded in the file's header for whoever opens it next.
            check(db, sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr));
            Transaction fill(db, true);
            seed(db);
            fill.commit();
            check(db, sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr));
        } catch (const SqlError& e) {
            rc = e.code;
        }
    } else if (db != nullptr) {
        rc = sqlite3_extended_errcode(db);
    }
    sqlite3_close_v2(db);  // the last connection: the file alone holds it all now
    if (rc != SQLITE_OK)
        throw NotCreated{rc, std::string("cannot be created: ") + sqlite3_errstr(rc)};
    if (::link(made.c_str(), path.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    throw NotCreated{SQLITE_CANTOPEN, std::string("cannot be created: ") + std::strerror(errno)};
}

}  // namespace

Opened openStore(const std::string& path) {
    struct stat info {};
    bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT)
        return unusable(nullptr, SQLITE_CANTOPEN, std::string("cannot be reached: ") + std::strerror(errno));
    Opened opened;
    if (!exists) {
        try {
            opened.created = createAt(path);
        } catch (const NotCreated& e) {
            return unusable(nullptr, e.code, e.why);
        }
        exists = ::stat(path.c_str(), &info) == 0;
        if (!exists)
            return unusable(nullptr, SQLITE_CANTOPEN, std::string("cannot be reached: ") + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) return unusable(nullptr, SQLITE_CANTOPEN, "is not a file");
    // An empty file is someone's all the same: most likely a path mistyped or made by mktemp,
    // where a new archive would go unseen.
    if (info.st_size == 0) return unusable(nullptr, SQLITE_NOTADB, "is empty: holds no archive");

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        return unusable(db, code, std::string("cannot be opened: ") + sqlite3_errstr(code));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    try {
        // Everything up to the first write only reads: a file that fails here stays as it was.
        if (sqlite3_db_readonly(db, "main") == 1)
            return unusable(db, SQLITE_READONLY, "is read-only");
        if (tableCount(db) == 0) return unusable(db, SQLITE_NOTADB, "holds no archive");
        if (!passesQuickCheck(db)) return unusable(db, SQLITE_CORRUPT, "fails its quick check");
        if (!isArchive(db)) return unusable(db, SQLITE_NOTADB, "holds no archive");

        // WAL lets readers in other processes go on while one writes; FULL makes every commit
        // reach the disk before the call that made it returns.
        check(db, sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr));
        check(db, sqlite3_exec(db, "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON",
                               nullptr, nullptr, nullptr));
        opened.db = db;
        return opened;
    } catch (const SqlError& e) {
        return unusable(db, e.code, std::string("cannot be used: ") + sqlite3_errstr(e.code));
    }
}

int checkpointStore(sqlite3* db) noexcept {
    if (db == nullptr) return SQLITE_OK;
    if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK)
        return SQLITE_OK;
    return sqlite3_extended_errcode(db);
}

void closeStore(sqlite3* db) {
    if (db != nullptr) sqlite3_close_v2(db);
}

}  // namespace standin::archive
