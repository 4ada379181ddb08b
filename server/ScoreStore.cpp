#include "server/ScoreStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace hf::server {

namespace {

constexpr int kSchemaVersion = 1;

// The rank index serves all three reads: a range count for ranks, a prefix
// count for the number of players, and an ordered walk for the top list.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS scores (
    id         INTEGER PRIMARY KEY,
    app_id     TEXT    NOT NULL,
    did        TEXT    NOT NULL,
    score      INTEGER NOT NULL,
    reached_at INTEGER NOT NULL,
    UNIQUE (app_id, did)
);
CREATE INDEX IF NOT EXISTS scores_rank ON scores (app_id, score DESC, reached_at, id);
)sql";

constexpr const char* kSubmitSql =
    "INSERT INTO scores (app_id, did, score, reached_at) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (app_id, did) DO UPDATE SET score = excluded.score, "
    "reached_at = excluded.reached_at WHERE excluded.score > scores.score";
constexpr const char* kRankSql = "SELECT COUNT(*) FROM scores WHERE app_id = ?1 AND score > ?2";
constexpr const char* kCountSql = "SELECT COUNT(*) FROM scores WHERE app_id = ?1";
constexpr const char* kTopSql =
    "SELECT did, score FROM scores WHERE app_id = ?1 "
    "ORDER BY score DESC, reached_at, id LIMIT ?2 OFFSET ?3";
constexpr const char* kLastStampSql = "SELECT COALESCE(MAX(reached_at), 0) FROM scores";

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
            SQLITE_OK) {
            throw StoreError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        std::swap(stmt_, other.stmt_);
        return *this;
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Binds, runs and always resets the statement, so a failed step cannot leave a
// read transaction open.
class Run {
public:
    Run(sqlite3* db, const Statement& statement) : db_(db), stmt_(statement.get()) {}
    ~Run() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Run& bind(int index, std::string_view text) {
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Run& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw StoreError(std::string("database step failed: ") + sqlite3_errmsg(db_));
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        const auto* data = sqlite3_column_text(stmt_, column);
        int size = sqlite3_column_bytes(stmt_, column);
        return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK) {
            throw StoreError(std::string("cannot bind parameter: ") + sqlite3_errmsg(db_));
        }
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

void execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw StoreError("database setup failed: " + text);
    }
}

std::int64_t singleInteger(sqlite3* db, const char* sql) {
    Statement statement(db, sql);
    Run run(db, statement);
    if (!run.step()) {
        throw StoreError(std::string("no result for: ") + sql);
    }
    return run.integer(0);
}

}  // namespace

struct ScoreStore::Impl {
    sqlite3* db = nullptr;
    mutable std::mutex mutex;
    Statement submit;
    Statement rank;
    Statement count;
    Statement top;
    std::int64_t lastStamp = 0;

    explicit Impl(const std::filesystem::path& file) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw StoreError("cannot open database " + file.string() + ": " + message);
        }
        try {
            setUp();
        } catch (...) {
            closeAll();
            throw;
        }
    }

    ~Impl() { closeAll(); }

    void setUp() {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 5000);
        {
            Statement mode(db, "PRAGMA journal_mode = WAL");
            Run run(db, mode);
            if (!run.step() || run.text(0) != "wal") {
                throw StoreError("database does not support WAL mode");
            }
        }
        execute(db, "PRAGMA synchronous = NORMAL");
        std::int64_t version = singleInteger(db, "PRAGMA user_version");
        if (version > kSchemaVersion) {
            throw StoreError("database was written by a newer holdfast-server (schema " +
                             std::to_string(version) + ")");
        }
        execute(db, "BEGIN IMMEDIATE");
        try {
            execute(db, kSchema);
            execute(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
            execute(db, "COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        submit = Statement(db, kSubmitSql);
        rank = Statement(db, kRankSql);
        count = Statement(db, kCountSql);
        top = Statement(db, kTopSql);
        lastStamp = singleInteger(db, kLastStampSql);
    }

    void closeAll() {
        submit = Statement();
        rank = Statement();
        count = Statement();
        top = Statement();
        sqlite3_close_v2(db);
        db = nullptr;
    }
};

ScoreStore::ScoreStore(const std::filesystem::path& file) : impl_(std::make_unique<Impl>(file)) {}

ScoreStore::~ScoreStore() = default;

SubmitOutcome ScoreStore::submit(std::string_view appId, std::string_view deviceId,
                                 std::int64_t score, std::int64_t nowMicros) {
    std::lock_guard lock(impl_->mutex);
    const std::int64_t stamp = std::max(nowMicros, impl_->lastStamp + 1);
    Run run(impl_->db, impl_->submit);
    run.bind(1, appId).bind(2, deviceId).bind(3, score).bind(4, stamp);
    run.step();
    if (sqlite3_changes(impl_->db) == 0) {
        return SubmitOutcome::unchanged;
    }
    impl_->lastStamp = stamp;
    return SubmitOutcome::recorded;
}

std::int64_t ScoreStore::rankOf(std::string_view appId, std::int64_t score) const {
    std::lock_guard lock(impl_->mutex);
    Run run(impl_->db, impl_->rank);
    run.bind(1, appId).bind(2, score);
    run.step();
    return 1 + run.integer(0);
}

std::int64_t ScoreStore::playerCount(std::string_view appId) const {
    std::lock_guard lock(impl_->mutex);
    Run run(impl_->db, impl_->count);
    run.bind(1, appId);
    run.step();
    return run.integer(0);
}

std::vector<RankedScore> ScoreStore::top(std::string_view appId, std::int64_t start,
                                         std::int64_t len) const {
    std::vector<RankedScore> entries;
    if (start < 1 || len < 1) {
        return entries;
    }
    std::lock_guard lock(impl_->mutex);
    Run run(impl_->db, impl_->top);
    run.bind(1, appId).bind(2, len).bind(3, start - 1);
    while (run.step()) {
        entries.push_back(RankedScore{run.text(0), run.integer(1)});
    }
    return entries;
}

}  // namespace hf::server
