#include "server/SqliteScoreStore.h"

#include "server/PostLog.h"
#include "server/WalWriteVfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace hf::server {

namespace {

// 1: the first schema. 2: the page index also holds did, so a page is read
// from the index alone (its old form, scores_rank, is dropped on opening).
constexpr int kSchemaVersion = 2;

// scores holds one row per device and app with its best. score_tree counts those
// bests by base-16 prefix: row (app, level L, node N) is the number of the app's
// players whose best >> (4 * L) == N. Level 8 has a single node per app (every
// score is below 2^32), the number of players. Triggers keep the tree in step
// with scores, also for edits made outside this program.
//
// With it, "how many bests are above s" reads at most 8 short ranges (the
// higher siblings of s's prefix at each level) instead of counting index rows,
// and the entry at rank k is found by walking down the levels (8 short reads);
// neither grows with the number of players.
constexpr int kTreeLevels = 8; // levels 0..7 split scores; level 8 is the per-app total

constexpr const char* kTables = R"sql(
CREATE TABLE IF NOT EXISTS scores (
    id         INTEGER PRIMARY KEY,
    app_id     TEXT    NOT NULL,
    did        TEXT    NOT NULL,
    score      INTEGER NOT NULL CHECK (score >= 0 AND score < 4294967296),
    reached_at INTEGER NOT NULL,
    UNIQUE (app_id, did)
);
CREATE INDEX IF NOT EXISTS scores_page ON scores (app_id, score DESC, reached_at, id, did);
DROP INDEX IF EXISTS scores_rank;
CREATE TABLE IF NOT EXISTS score_tree (
    app_id  TEXT    NOT NULL,
    level   INTEGER NOT NULL,
    node    INTEGER NOT NULL,
    players INTEGER NOT NULL,
    PRIMARY KEY (app_id, level, node)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS score_tree_deferred (writer INTEGER PRIMARY KEY);
)sql";

// The store's writer keeps the counts of a group of submits itself, once per
// group and prefix, instead of through the triggers row by row: inside its
// transaction it puts a row into score_tree_deferred, which turns the count
// triggers off (every other trigger still runs), and takes it out again
// before the commit, so no other connection ever sees it.
constexpr const char* kCountsHere = " WHEN NOT EXISTS (SELECT 1 FROM score_tree_deferred)";

// The statements below are unrolled over the levels, one primary-key lookup or
// range each, so the query planner has no join order to get wrong.

std::string shifted(const std::string& score, int level) {
    return "(" + score + " >> " + std::to_string(4 * level) + ")";
}

// Adds the row `row` (NEW or OLD) to its prefix counts.
std::string treeAdd(const std::string& row) {
    std::string sql = "INSERT INTO score_tree (app_id, level, node, players) VALUES ";
    for (int level = 0; level <= kTreeLevels; ++level) {
        sql += (level ? ", (" : "(") + row + ".app_id, " + std::to_string(level) + ", " +
               shifted(row + ".score", level) + ", 1)";
    }
    return sql + " ON CONFLICT (app_id, level, node) DO UPDATE SET players = players + 1;\n";
}

std::string treeRemove(const std::string& row) {
    std::string sql;
    for (int level = 0; level <= kTreeLevels; ++level) {
        const std::string where = " WHERE app_id = " + row + ".app_id AND level = " + std::to_string(level) +
                                  " AND node = " + shifted(row + ".score", level);
        sql += "UPDATE score_tree SET players = players - 1" + where + ";\n";
        sql += "DELETE FROM score_tree" + where + " AND players = 0;\n";
    }
    return sql;
}

// A new best moves the row only at the levels where its prefix changed (for
// a player who improves, the high levels mostly stay): elsewhere the count
// would go down by one and up again.
std::string treeMove() {
    std::string sql;
    for (int level = 0; level <= kTreeLevels; ++level) {
        const std::string moved = " AND NOT (NEW.app_id = OLD.app_id AND " + shifted("NEW.score", level) + " = " +
                                  shifted("OLD.score", level) + ")";
        const std::string where = " WHERE app_id = OLD.app_id AND level = " + std::to_string(level) +
                                  " AND node = " + shifted("OLD.score", level) + moved;
        sql += "UPDATE score_tree SET players = players - 1" + where + ";\n";
        sql += "DELETE FROM score_tree" + where + " AND players = 0;\n";
        sql += "INSERT INTO score_tree (app_id, level, node, players) SELECT NEW.app_id, " + std::to_string(level) +
               ", " + shifted("NEW.score", level) + ", 1 WHERE 1" + moved +
               " ON CONFLICT (app_id, level, node) DO UPDATE SET players = players + 1;\n";
    }
    return sql;
}

// The count triggers are made anew at every opening, so a database keeps the
// latest form of them (they count the same in every form).
std::string schemaSql() {
    return std::string(kTables) + "DROP TRIGGER IF EXISTS scores_tree_insert;\n" +
           "CREATE TRIGGER scores_tree_insert AFTER INSERT ON scores" + kCountsHere + " BEGIN\n" + treeAdd("NEW") +
           "END;\n" + "DROP TRIGGER IF EXISTS scores_tree_delete;\n" +
           "CREATE TRIGGER scores_tree_delete AFTER DELETE ON scores" + kCountsHere + " BEGIN\n" + treeRemove("OLD") +
           "END;\n" + "DROP TRIGGER IF EXISTS scores_tree_update;\n" +
           "CREATE TRIGGER scores_tree_update AFTER UPDATE OF app_id, score ON scores" + kCountsHere + " BEGIN\n" +
           treeMove() + "END;\n";
}

// The higher siblings of the score's prefix at every level: together exactly
// the bests above the score.
std::string rankSql() {
    std::string sql = "SELECT 0";
    for (int level = 0; level < kTreeLevels; ++level) {
        const std::string prefix = shifted("?2", level);
        sql += " + (SELECT COALESCE(SUM(players), 0) FROM score_tree WHERE app_id = ?1 AND level = " +
               std::to_string(level) + " AND node > " + prefix + " AND node <= (" + prefix + " | 15))";
    }
    return sql;
}

constexpr const char* kSubmitSql = "INSERT INTO scores (app_id, did, score, reached_at) VALUES (?1, ?2, ?3, ?4) "
                                   "ON CONFLICT (app_id, did) DO UPDATE SET score = excluded.score, "
                                   "reached_at = excluded.reached_at WHERE excluded.score > scores.score";
constexpr const char* kCountSql =
    "SELECT COALESCE(MAX(players), 0) FROM score_tree WHERE app_id = ?1 AND level = 8 AND node = 0";
constexpr const char* kChildrenSql = "SELECT node, players FROM score_tree WHERE app_id = ?1 AND level = ?2 "
                                     "AND node BETWEEN ?3 AND ?4 ORDER BY node DESC";
// A page that starts inside the group of players tied at ?2: the offset only
// steps over that group.
constexpr const char* kPageSql = "SELECT did, score FROM scores WHERE app_id = ?1 AND score <= ?2 "
                                 "ORDER BY score DESC, reached_at, id LIMIT ?3 OFFSET ?4";
// The writer's own counting (see kCountsHere).
constexpr const char* kDeferCountsSql = "INSERT INTO score_tree_deferred (writer) VALUES (0)";
constexpr const char* kResumeCountsSql = "DELETE FROM score_tree_deferred";
constexpr const char* kTreeAddSql = "INSERT INTO score_tree (app_id, level, node, players) VALUES (?1, ?2, ?3, ?4) "
                                    "ON CONFLICT (app_id, level, node) DO UPDATE SET players = players + ?4";
constexpr const char* kTreeDropSql =
    "DELETE FROM score_tree WHERE app_id = ?1 AND level = ?2 AND node = ?3 AND players = ?4";
constexpr const char* kTreeTakeSql =
    "UPDATE score_tree SET players = players - ?4 WHERE app_id = ?1 AND level = ?2 AND node = ?3";
constexpr const char* kLastStampSql = "SELECT COALESCE(MAX(reached_at), 0) FROM scores";
constexpr const char* kDeviceBestSql = "SELECT score FROM scores WHERE app_id = ?1 AND did = ?2";
// Checked replays, one per device: a table of their own, which a server
// without replays leaves alone.
constexpr const char* kReplaysSql =
    "CREATE TABLE IF NOT EXISTS replays (app_id TEXT NOT NULL, did TEXT NOT NULL, score INTEGER NOT NULL, "
    "data BLOB NOT NULL, PRIMARY KEY (app_id, did))";
constexpr const char* kKeepReplaySql =
    "INSERT INTO replays (app_id, did, score, data) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (app_id, did) DO UPDATE SET score = excluded.score, data = excluded.data";
constexpr const char* kReplayOfSql = "SELECT score, data FROM replays WHERE app_id = ?1 AND did = ?2";

// WAL pages after a commit from which the checkpoint thread is woken (SQLite's
// own automatic checkpoint starts at the same size, but on the committing thread).
constexpr int kCheckpointPages = 1000;
// WAL pages from which the writer finishes a checkpoint itself, so that the
// WAL starts again from its beginning: it costs the writer two syncs, so not
// at every checkpoint; the WAL stays within about this size (32 MiB).
constexpr int kRestartPages = 8192;

// Size of the post log from which it is emptied (after a sync of the WAL).
constexpr std::uint64_t kPostLogLimit = 1 << 20;

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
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
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Run& bindBlob(int index, std::string_view bytes) {
        check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    std::string blob(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        int size = sqlite3_column_bytes(stmt_, column);
        return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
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
        return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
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

void execute(sqlite3* db, const char* sql);

// BEGIN on construction, COMMIT on destruction, with statements prepared once
// (a read-only transaction has nothing to lose, so a failed COMMIT is not
// reported).
class ReadTransaction {
public:
    ReadTransaction(sqlite3* db, const Statement& begin, const Statement& commit) : commit_(commit.get()) {
        Run(db, begin).step();
    }
    ~ReadTransaction() {
        sqlite3_step(commit_);
        sqlite3_reset(commit_);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3_stmt* commit_;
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

// One connection that only reads, with its statements. Readers run side by
// side: in WAL mode each sees the last committed state without waiting for the
// writer or for each other.
struct Reader {
    sqlite3* db = nullptr;
    Statement rank;
    Statement count;
    Statement children;
    Statement page;
    Statement begin;
    Statement commit;
    Statement dataVersion;
    Statement deviceBest;
    Statement replayOf;
    std::int64_t lastDataVersion = -1; // none seen yet

    explicit Reader(const std::filesystem::path& file) {
        const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw StoreError("cannot open database " + file.string() + " for reading: " + message);
        }
        try {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, 5000);
            rank = Statement(db, rankSql().c_str());
            count = Statement(db, kCountSql);
            children = Statement(db, kChildrenSql);
            page = Statement(db, kPageSql);
            begin = Statement(db, "BEGIN");
            commit = Statement(db, "COMMIT");
            dataVersion = Statement(db, "PRAGMA data_version");
            deviceBest = Statement(db, kDeviceBestSql);
            replayOf = Statement(db, kReplayOfSql);
        } catch (...) {
            close();
            throw;
        }
    }
    ~Reader() { close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void close() {
        rank = Statement();
        count = Statement();
        children = Statement();
        page = Statement();
        begin = Statement();
        commit = Statement();
        dataVersion = Statement();
        deviceBest = Statement();
        replayOf = Statement();
        sqlite3_close_v2(db);
        db = nullptr;
    }
};

// SQLite counts its memory under one global mutex by default, which every
// allocation of every connection takes: readers running side by side would
// queue on it. Must run before the library initialises; later it is refused
// and nothing changes.
void tuneLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// A submit waiting for the next group commit, and then its outcome.
struct PendingSubmit {
    std::string appId;
    std::string deviceId;
    std::int64_t score = 0;
    std::int64_t nowMicros = 0;
    std::int64_t stamp = 0; // once recorded
    ScoreStore::SubmitDone done;
    SubmitOutcome outcome = SubmitOutcome::unchanged;
    std::exception_ptr error{};
};

// vfs: null for the default one.
sqlite3* openWritable(const std::filesystem::path& file, const char* vfs = nullptr) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, vfs) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw StoreError("cannot open database " + file.string() + ": " + message);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

} // namespace

struct SqliteScoreStore::Impl {
    std::filesystem::path file;
    sqlite3* db = nullptr; // the one writer: the commit thread's once set up
    Statement submit;
    Statement beginWrite;
    Statement commit;
    Statement rollback;
    Statement writerBest;
    // The writer's own counting of a group (writeTogether).
    Statement deferCounts;
    Statement resumeCounts;
    Statement treeAdd;
    Statement treeDrop;
    Statement treeTake;
    struct CountMove {
        const std::string* appId; // a submit's of the group
        int level;
        std::int64_t node;
        std::int64_t players;
    };
    std::vector<CountMove> moves;
    bool countsPerRow = false; // once a trigger was seen writing beside the submits
    std::int64_t lastStamp = 0;
    // Replays are written on a connection of their own (synced at each
    // commit), so that they never touch the writer the commit thread owns.
    std::mutex replayMutex;
    sqlite3* replayDb = nullptr;
    Statement keepReplay;
    // New bests made durable here instead of by syncing each commit; absent
    // when another process holds it (then every commit syncs).
    std::unique_ptr<PostLog> postLog;
    std::vector<PostRecord> records; // of the groups being synced

    // Submits queued for the commit thread, and committed groups queued for
    // the sync thread, all under queueMutex. The two threads work side by
    // side: while one group's new bests are synced, the next group is written.
    std::mutex queueMutex;
    std::condition_variable queued;
    std::vector<PendingSubmit> queue;
    bool committing = false; // a group is being written, here or on a caller's thread
    bool closing = false;
    std::thread committer;
    std::condition_variable committed;
    std::vector<std::vector<PendingSubmit>> unsynced; // in commit order
    bool syncing = false;
    bool syncStop = false;
    std::thread syncer;

    // The checkpoint thread and its own connection: a checkpoint copies the
    // WAL into the database and syncs it, which would hold up the submits
    // of its commit if the writer ran it.
    sqlite3* checkpointDb = nullptr;
    std::mutex checkpointMutex;
    std::condition_variable checkpointWanted;
    bool checkpointDue = false;
    int walPagesAtCheckpoint = 0;        // the writer's only
    std::atomic<bool> catchUpDue{false}; // see finishCheckpoint
    bool checkpointStop = false;
    std::thread checkpointer;

    // Readers not in use; a read takes one (or opens one) and gives it back, so
    // there are as many as reads ever ran at once (the service's threads).
    std::mutex readersMutex;
    std::vector<std::unique_ptr<Reader>> idleReaders;

    // Moved on by every reader that finds the file changed since it last looked
    // (PRAGMA data_version counts the commits of other connections), and by
    // every new reader, which has not looked before.
    std::atomic<std::uint64_t> changes{1};

    explicit Impl(std::filesystem::path path) : file(std::move(path)) {
        tuneLibraryOnce();
        // The writer's WAL frames go out in one write a commit (WalWriteVfs.h).
        db = openWritable(file, walWriteVfsName());
        try {
            setUp();
            postLog = PostLog::open(file.string() + "-posts");
            if (postLog) {
                replayPostLog();
                // Commits go to the WAL unsynced; the post log makes them durable.
                execute(db, "PRAGMA synchronous = NORMAL");
            }
            checkpointDb = openWritable(file);
            execute(checkpointDb, "PRAGMA synchronous = FULL");
            replayDb = openWritable(file);
            execute(replayDb, "PRAGMA synchronous = FULL");
            keepReplay = Statement(replayDb, kKeepReplaySql);
            idleReaders.push_back(std::make_unique<Reader>(file)); // fails early, not at the first read
        } catch (...) {
            closeAll();
            throw;
        }
        sqlite3_wal_hook(db, &Impl::afterCommit, this);
        committer = std::thread([this] { commitLoop(); });
        syncer = std::thread([this] { syncLoop(); });
        checkpointer = std::thread([this] { checkpointLoop(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(queueMutex);
            closing = true; // the queued submits are still written
        }
        queued.notify_one();
        committer.join();
        {
            std::lock_guard lock(queueMutex);
            syncStop = true; // the committed groups are still synced and answered
        }
        committed.notify_one();
        syncer.join();
        if (postLog && syncWal()) {
            postLog->clear(); // everything in it is durable in the database
        }
        {
            std::lock_guard lock(checkpointMutex);
            checkpointStop = true;
        }
        checkpointWanted.notify_one();
        checkpointer.join();
        idleReaders.clear();
        closeAll();
    }

    void setUp() {
        {
            Statement mode(db, "PRAGMA journal_mode = WAL");
            Run run(db, mode);
            if (!run.step() || run.text(0) != "wal") {
                throw StoreError("database does not support WAL mode");
            }
        }
        // An answered submit survives a power cut: every commit syncs the WAL.
        execute(db, "PRAGMA synchronous = FULL");
        execute(db, "PRAGMA wal_autocheckpoint = 0");
        std::int64_t version = singleInteger(db, "PRAGMA user_version");
        if (version > kSchemaVersion) {
            throw StoreError("database was written by a newer holdfast-server (schema " + std::to_string(version) +
                             ")");
        }
        execute(db, "BEGIN IMMEDIATE");
        try {
            execute(db, schemaSql().c_str());
            execute(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
            execute(db, "COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        execute(db, kReplaysSql);
        submit = Statement(db, kSubmitSql);
        beginWrite = Statement(db, "BEGIN IMMEDIATE");
        commit = Statement(db, "COMMIT");
        rollback = Statement(db, "ROLLBACK");
        writerBest = Statement(db, kDeviceBestSql);
        deferCounts = Statement(db, kDeferCountsSql);
        resumeCounts = Statement(db, kResumeCountsSql);
        treeAdd = Statement(db, kTreeAddSql);
        treeDrop = Statement(db, kTreeDropSql);
        treeTake = Statement(db, kTreeTakeSql);
        lastStamp = singleInteger(db, kLastStampSql);
    }

    // New bests whose commit a crash lost are written again with their own
    // stamps, in one commit that syncs, and the log is emptied.
    void replayPostLog() {
        const std::vector<PostRecord> records = postLog->read();
        // A crash loses the last commits only (the WAL keeps a prefix of them),
        // and stamps grow with each: the lost ones are those above every stamp
        // in the file. Older records are left alone, so a row an operator
        // deleted meanwhile does not come back.
        const std::int64_t kept = lastStamp;
        if (std::any_of(records.begin(), records.end(), [&](const PostRecord& r) { return r.stamp > kept; })) {
            execute(db, "BEGIN IMMEDIATE");
            try {
                for (const PostRecord& record : records) {
                    if (record.stamp <= kept) {
                        continue;
                    }
                    Run run(db, submit);
                    run.bind(1, record.appId).bind(2, record.deviceId).bind(3, record.score).bind(4, record.stamp);
                    run.step();
                }
                execute(db, "COMMIT");
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
            lastStamp = singleInteger(db, kLastStampSql);
        }
        if (postLog->size() > 0 && !postLog->clear()) {
            throw StoreError("cannot empty the post log of " + file.string());
        }
    }

    // Everything committed so far durable: the WAL synced (what checkpoints
    // copied into the database file they synced themselves).
    bool syncWal() const {
        const int fd = ::open((file.string() + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        return synced;
    }

    // After the groups' commits: their new bests into the post log, in commit
    // order, with one sync. Not answered before that; without the log, each
    // commit synced itself.
    void makeDurable(std::vector<PendingSubmit>* groups, std::size_t count) {
        if (!postLog) {
            return;
        }
        records.clear();
        for (std::size_t g = 0; g < count; ++g) {
            for (const PendingSubmit& pending : groups[g]) {
                if (!pending.error && pending.outcome == SubmitOutcome::recorded) {
                    records.push_back(PostRecord{pending.appId, pending.deviceId, pending.score, pending.stamp});
                }
            }
        }
        if (records.empty()) {
            return;
        }
        if (!postLog->append(records) && !syncWal()) {
            const auto error = std::make_exception_ptr(StoreError("cannot make the new best durable"));
            for (std::size_t g = 0; g < count; ++g) {
                for (PendingSubmit& pending : groups[g]) {
                    if (!pending.error && pending.outcome == SubmitOutcome::recorded) {
                        pending.error = error;
                    }
                }
            }
            return;
        }
        if (postLog->size() >= kPostLogLimit && syncWal()) {
            postLog->clear();
        }
    }

    void closeAll() {
        submit = Statement();
        beginWrite = Statement();
        commit = Statement();
        rollback = Statement();
        writerBest = Statement();
        deferCounts = Statement();
        resumeCounts = Statement();
        treeAdd = Statement();
        treeDrop = Statement();
        treeTake = Statement();
        sqlite3_close_v2(checkpointDb);
        checkpointDb = nullptr;
        keepReplay = Statement();
        sqlite3_close_v2(replayDb);
        replayDb = nullptr;
        sqlite3_close_v2(db);
        db = nullptr;
    }

    void enqueue(std::string_view appId, std::string_view deviceId, std::int64_t score, std::int64_t nowMicros,
                 SubmitDone done) {
        std::vector<PendingSubmit> alone;
        bool wake = false;
        {
            std::lock_guard lock(queueMutex);
            if (closing) {
                throw StoreUnavailable("the store is closing");
            }
            PendingSubmit& pending = queue.emplace_back();
            pending.appId = appId;
            pending.deviceId = deviceId;
            pending.score = score;
            pending.nowMicros = nowMicros;
            pending.done = std::move(done);
            // Nothing else to write, no commit running and none waiting for
            // its sync: write it on this thread, which spares the thread
            // wake-ups (half the time of a post at one connection). Anything
            // else goes to the commit thread.
            if (!committing && queue.size() == 1 && unsynced.empty() && !syncing) {
                committing = true;
                alone.swap(queue);
            } else {
                // Else the commit thread looks at the queue by itself once
                // its commit is done.
                wake = !committing;
            }
        }
        if (alone.empty()) {
            if (wake) {
                queued.notify_one();
            }
            return;
        }
        commitGroup(alone);
        makeDurableAndAnswer(&alone, 1);
        bool more = false;
        {
            std::lock_guard lock(queueMutex);
            committing = false;
            more = !queue.empty() || closing;
        }
        if (more) {
            queued.notify_one();
        }
    }

    // Takes everything queued, writes it in one transaction, and hands it to
    // the sync thread. What arrives during a commit waits for the next one, so
    // under load a commit serves many submits. The next commit starts at once,
    // also while the sync thread is still busy with the last: the sync thread
    // takes every group committed meanwhile into its next sync, so a post
    // that arrives during a sync is in the one after it. (Waiting until the
    // sync thread had taken the last group made fewer, larger transactions,
    // but left the posts that came during a sync for the sync after next:
    // about 5 % fewer posts a second at 16 connections.)
    void commitLoop() {
        std::vector<PendingSubmit> group;
        std::unique_lock lock(queueMutex);
        for (;;) {
            queued.wait(lock, [this] { return !committing && (closing || !queue.empty()); });
            if (queue.empty()) {
                return; // closing, and nothing left
            }
            committing = true;
            group.swap(queue);
            lock.unlock();
            commitGroup(group);
            lock.lock();
            committing = false;
            unsynced.push_back(std::move(group));
            group = {};
            committed.notify_one();
        }
    }

    // Every committed group waiting, synced at once and answered in commit
    // order: an answer (also "unchanged", which rests on the bests before it)
    // never comes before what it rests on is durable.
    void syncLoop() {
        std::vector<std::vector<PendingSubmit>> groups;
        std::unique_lock lock(queueMutex);
        for (;;) {
            committed.wait(lock, [this] { return syncStop || !unsynced.empty(); });
            if (unsynced.empty()) {
                return; // stopping, and nothing left
            }
            syncing = true;
            groups.swap(unsynced);
            lock.unlock();
            makeDurableAndAnswer(groups.data(), groups.size());
            groups.clear();
            lock.lock();
            syncing = false;
        }
    }

    // Never throws: every submit of the groups is answered exactly once.
    void makeDurableAndAnswer(std::vector<PendingSubmit>* groups, std::size_t count) noexcept {
        try {
            makeDurable(groups, count);
        } catch (...) {
            const auto error = std::current_exception();
            for (std::size_t g = 0; g < count; ++g) {
                for (PendingSubmit& pending : groups[g]) {
                    if (!pending.error && pending.outcome == SubmitOutcome::recorded) {
                        pending.error = error;
                    }
                }
            }
        }
        for (std::size_t g = 0; g < count; ++g) {
            for (PendingSubmit& pending : groups[g]) {
                pending.done(pending.outcome, pending.error);
            }
        }
    }

    void commitGroup(std::vector<PendingSubmit>& group) {
        if (writeTogether(group.data(), group.size()) || group.size() == 1) {
            return;
        }
        // One of them failed: each on its own, so only the failing one is refused.
        for (PendingSubmit& pending : group) {
            pending.error = nullptr;
            writeTogether(&pending, 1);
        }
    }

    // One transaction for these submits; false after a failure, with the
    // transaction rolled back and the error on every one of them.
    bool writeTogether(PendingSubmit* first, std::size_t count) {
        if (!countsPerRow) {
            try {
                return writeTogether(first, count, true);
            } catch (const OtherWrites&) {
                // An operator's trigger writes beside the submits: whatever
                // it changes is counted by the triggers, row by row, from now on.
                countsPerRow = true;
            }
        }
        return writeTogether(first, count, false);
    }

    // Thrown where a statement of the writer's own counting changed more rows
    // than its own: some trigger wrote too, which the counts might miss.
    struct OtherWrites {};

    // Runs a statement of a counted group; its rows changed.
    int countedStep(sqlite3_stmt* statement) {
        const auto before = sqlite3_total_changes64(db);
        int rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            throw StoreError(std::string("database step failed: ") + sqlite3_errmsg(db));
        }
        const int changed = sqlite3_changes(db);
        if (sqlite3_total_changes64(db) - before != changed) {
            throw OtherWrites{};
        }
        return changed;
    }

    // With ownCounts, the count triggers are off from the group's first new
    // best to its commit, and the writer adds up the group's moves by prefix
    // and writes each changed count once (see kCountsHere); throws
    // OtherWrites, rolled back, where a trigger wrote anything beside. Else
    // the triggers count every row.
    bool writeTogether(PendingSubmit* first, std::size_t count, bool ownCounts) {
        const std::int64_t stampBefore = lastStamp;
        finishCheckpoint();
        try {
            Run(db, beginWrite).step();
            // The count triggers are turned off before the first new best
            // only: a group that changes nothing writes nothing.
            bool deferred = false;
            moves.clear();
            for (std::size_t i = 0; i < count; ++i) {
                PendingSubmit& pending = first[i];
                const std::int64_t stamp = std::max(pending.nowMicros, lastStamp + 1);
                std::optional<std::int64_t> best;
                if (ownCounts) {
                    {
                        Run read(db, writerBest);
                        read.bind(1, pending.appId).bind(2, pending.deviceId);
                        if (read.step()) {
                            best = read.integer(0);
                        }
                    }
                    if (!deferred && (!best || *best < pending.score)) {
                        Run defer(db, deferCounts);
                        countedStep(deferCounts.get());
                        deferred = true;
                    }
                }
                Run run(db, submit);
                run.bind(1, pending.appId).bind(2, pending.deviceId).bind(3, pending.score).bind(4, stamp);
                const int changed = ownCounts ? countedStep(submit.get()) : (run.step(), sqlite3_changes(db));
                if (changed == 0) {
                    pending.outcome = SubmitOutcome::unchanged;
                } else {
                    pending.outcome = SubmitOutcome::recorded;
                    pending.stamp = stamp;
                    lastStamp = stamp;
                    if (deferred) {
                        countMove(pending.appId, best, pending.score);
                    }
                }
            }
            if (deferred) {
                writeCounts();
                Run resume(db, resumeCounts);
                countedStep(resumeCounts.get());
            }
            Run(db, commit).step();
            return true;
        } catch (const OtherWrites&) {
            rollBack(stampBefore);
            throw;
        } catch (...) {
            const auto error = std::current_exception();
            rollBack(stampBefore);
            for (std::size_t i = 0; i < count; ++i) {
                first[i].error = error;
            }
            return false;
        }
    }

    void rollBack(std::int64_t stampBefore) {
        if (!sqlite3_get_autocommit(db)) {
            sqlite3_step(rollback.get());
            sqlite3_reset(rollback.get());
        }
        lastStamp = stampBefore;
    }

    // A best moved from `from` (none: a new player) to `to`: one player less
    // and one more at each level where the prefix changed.
    void countMove(const std::string& appId, std::optional<std::int64_t> from, std::int64_t to) {
        for (int level = 0; level <= kTreeLevels; ++level) {
            const std::int64_t node = to >> (4 * level);
            if (from && (*from >> (4 * level)) == node) {
                continue;
            }
            moves.push_back(CountMove{&appId, level, node, 1});
            if (from) {
                moves.push_back(CountMove{&appId, level, *from >> (4 * level), -1});
            }
        }
    }

    // Each count the group changed, written once: a node that loses all its
    // players goes, as the triggers leave it.
    void writeCounts() {
        std::sort(moves.begin(), moves.end(), [](const CountMove& a, const CountMove& b) {
            return std::tie(*a.appId, a.level, a.node) < std::tie(*b.appId, b.level, b.node);
        });
        for (std::size_t i = 0; i < moves.size();) {
            const CountMove& key = moves[i];
            std::int64_t players = 0;
            for (; i < moves.size() && *moves[i].appId == *key.appId && moves[i].level == key.level &&
                   moves[i].node == key.node;
                 ++i) {
                players += moves[i].players;
            }
            if (players > 0) {
                Run add(db, treeAdd);
                add.bind(1, *key.appId).bind(2, std::int64_t{key.level}).bind(3, key.node).bind(4, players);
                countedStep(treeAdd.get());
            } else if (players < 0) {
                Run drop(db, treeDrop);
                drop.bind(1, *key.appId).bind(2, std::int64_t{key.level}).bind(3, key.node).bind(4, -players);
                if (countedStep(treeDrop.get()) == 0) {
                    Run take(db, treeTake);
                    take.bind(1, *key.appId).bind(2, std::int64_t{key.level}).bind(3, key.node).bind(4, -players);
                    countedStep(treeTake.get());
                }
            }
        }
    }

    // On the writer, after each commit: a checkpoint each time the WAL has
    // grown by kCheckpointPages since the last one began.
    static int afterCommit(void* self, sqlite3*, const char*, int walPages) {
        auto* impl = static_cast<Impl*>(self);
        if (walPages < impl->walPagesAtCheckpoint) {
            impl->walPagesAtCheckpoint = 0; // the WAL started again from its beginning
        }
        if (walPages >= impl->walPagesAtCheckpoint + kCheckpointPages) {
            impl->walPagesAtCheckpoint = walPages;
            {
                std::lock_guard lock(impl->checkpointMutex);
                impl->checkpointDue = true;
            }
            impl->checkpointWanted.notify_one();
        }
        return SQLITE_OK;
    }

    // On the writer, before a write: the WAL starts again from its beginning
    // only when a write begins with all of it copied into the database, which
    // a checkpoint running beside the commits never leaves while posts keep
    // coming. So once the checkpoint thread has copied the bulk of a long
    // WAL, the writer copies the pages committed meanwhile, and its next
    // write starts the WAL anew (unless a read still uses it).
    void finishCheckpoint() {
        if (catchUpDue.exchange(false, std::memory_order_relaxed)) {
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
    }

    // A passive checkpoint waits for no one: readers and the writer go on, and
    // what it cannot copy yet is copied the next time.
    void checkpointLoop() {
        std::unique_lock lock(checkpointMutex);
        for (;;) {
            checkpointWanted.wait(lock, [this] { return checkpointStop || checkpointDue; });
            if (checkpointStop) {
                return;
            }
            checkpointDue = false;
            lock.unlock();
            // It copies what was committed when it began; once the WAL is
            // long, the commits made while it ran are left to the writer
            // (finishCheckpoint), whose next write then starts the WAL anew.
            int walPages = 0;
            if (sqlite3_wal_checkpoint_v2(checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, &walPages, nullptr) ==
                    SQLITE_OK &&
                walPages >= kRestartPages) {
                catchUpDue.store(true, std::memory_order_relaxed);
            }
            lock.lock();
        }
    }

    // A reader for the length of one read.
    class Lease {
    public:
        explicit Lease(Impl& impl) : impl_(impl) {
            {
                std::lock_guard lock(impl_.readersMutex);
                if (!impl_.idleReaders.empty()) {
                    reader_ = std::move(impl_.idleReaders.back());
                    impl_.idleReaders.pop_back();
                }
            }
            if (!reader_) {
                reader_ = std::make_unique<Reader>(impl_.file);
            }
        }
        ~Lease() {
            std::lock_guard lock(impl_.readersMutex);
            impl_.idleReaders.push_back(std::move(reader_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Reader* operator->() const { return reader_.get(); }

    private:
        Impl& impl_;
        std::unique_ptr<Reader> reader_;
    };
};

std::optional<std::uint64_t> SqliteScoreStore::changeStamp() const {
    Impl::Lease reader(*impl_);
    std::int64_t version = 0;
    {
        Run run(reader->db, reader->dataVersion);
        if (!run.step()) {
            throw StoreError("no data version");
        }
        version = run.integer(0);
    }
    // Whichever reader looks first after a commit sees it, so a stamp read
    // after a commit always differs from every stamp read before it.
    if (version != reader->lastDataVersion) {
        reader->lastDataVersion = version;
        return ++impl_->changes;
    }
    return impl_->changes.load();
}

SqliteScoreStore::SqliteScoreStore(const std::filesystem::path& file) : impl_(std::make_unique<Impl>(file)) {}

SqliteScoreStore::~SqliteScoreStore() = default;

SubmitOutcome SqliteScoreStore::doSubmit(std::string_view appId, std::string_view deviceId, std::int64_t score,
                                         std::int64_t nowMicros) {
    std::promise<SubmitOutcome> result;
    auto outcome = result.get_future();
    impl_->enqueue(appId, deviceId, score, nowMicros, [&result](SubmitOutcome value, std::exception_ptr error) {
        if (error) {
            result.set_exception(error);
        } else {
            result.set_value(value);
        }
    });
    return outcome.get();
}

void SqliteScoreStore::doSubmitThen(std::string_view appId, std::string_view deviceId, std::int64_t score,
                                    std::int64_t nowMicros, SubmitDone done) {
    impl_->enqueue(appId, deviceId, score, nowMicros, std::move(done));
}

std::int64_t SqliteScoreStore::doCountAbove(std::string_view appId, std::int64_t score) const {
    Impl::Lease reader(*impl_);
    Run run(reader->db, reader->rank);
    run.bind(1, appId).bind(2, score);
    run.step();
    return run.integer(0);
}

std::int64_t SqliteScoreStore::doPlayerCount(std::string_view appId) const {
    Impl::Lease reader(*impl_);
    Run run(reader->db, reader->count);
    run.bind(1, appId);
    run.step();
    return run.integer(0);
}

std::vector<RankedScore> SqliteScoreStore::doTop(std::string_view appId, std::int64_t start, std::int64_t len) const {
    std::vector<RankedScore> entries;
    Impl::Lease reader(*impl_);
    // One read transaction, so the walk and the page see the same data.
    ReadTransaction transaction(reader->db, reader->begin, reader->commit);

    // Walk down from the app's root: at each level take the highest child whose
    // players still cover the wanted rank. Level 0 nodes are scores.
    std::int64_t remaining = start;
    std::int64_t prefix = 0;
    for (int level = kTreeLevels - 1; level >= 0; --level) {
        Run run(reader->db, reader->children);
        run.bind(1, appId).bind(2, std::int64_t{level}).bind(3, prefix * 16).bind(4, prefix * 16 + 15);
        bool found = false;
        while (run.step()) {
            const std::int64_t players = run.integer(1);
            if (remaining <= players) {
                prefix = run.integer(0);
                found = true;
                break;
            }
            remaining -= players;
        }
        if (!found) {
            return entries; // fewer players than start
        }
    }

    Run run(reader->db, reader->page);
    run.bind(1, appId).bind(2, prefix).bind(3, len).bind(4, remaining - 1);
    while (run.step()) {
        entries.push_back(RankedScore{run.text(0), run.integer(1)});
    }
    return entries;
}

std::optional<std::int64_t> SqliteScoreStore::doDeviceBest(std::string_view appId, std::string_view deviceId) const {
    Impl::Lease reader(*impl_);
    Run run(reader->db, reader->deviceBest);
    run.bind(1, appId).bind(2, deviceId);
    if (!run.step()) {
        return std::nullopt;
    }
    return run.integer(0);
}

void SqliteScoreStore::doKeepReplay(std::string_view appId, std::string_view deviceId, std::int64_t score,
                                    std::string_view replay) {
    std::lock_guard lock(impl_->replayMutex);
    Run run(impl_->replayDb, impl_->keepReplay);
    run.bind(1, appId).bind(2, deviceId).bind(3, score).bindBlob(4, replay);
    run.step();
}

std::optional<ScoreStore::KeptReplay> SqliteScoreStore::doReplayOf(std::string_view appId,
                                                                   std::string_view deviceId) const {
    Impl::Lease reader(*impl_);
    Run run(reader->db, reader->replayOf);
    run.bind(1, appId).bind(2, deviceId);
    if (!run.step()) {
        return std::nullopt;
    }
    return KeptReplay{run.integer(0), run.blob(1)};
}

} // namespace hf::server
