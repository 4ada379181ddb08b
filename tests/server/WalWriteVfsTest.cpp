// The writer's VFS that writes a transaction's WAL frames at once: another
// connection (on the default VFS, as the store's readers and its checkpoint
// are) sees each commit whole as soon as it is made, also commits larger than
// the writer's page cache, whose pages reach the WAL before the commit; a
// rolled-back transaction leaves nothing; the file reopens with everything.
#include "server/WalWriteVfs.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace hf::server {
namespace {

using test::TempDir;

sqlite3* openDb(const std::filesystem::path& file, const char* vfs) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
    return db;
}

void run(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}

// Rows and the sum of their lengths, as the connection sees them.
std::string seen(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*), COALESCE(SUM(LENGTH(data)), 0) FROM t", -1, &statement, nullptr),
              SQLITE_OK);
    std::string out = "?";
    if (sqlite3_step(statement) == SQLITE_ROW) {
        out = std::to_string(sqlite3_column_int64(statement, 0)) + " rows, " +
              std::to_string(sqlite3_column_int64(statement, 1)) + " bytes";
    } else {
        out = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    return out;
}

TEST(WalWriteVfs, EachCommitIsSeenWholeByOtherConnectionsAtOnce) {
    TempDir dir;
    const auto file = dir / "t.db";
    sqlite3* writer = openDb(file, walWriteVfsName());
    run(writer, "PRAGMA journal_mode = WAL");
    run(writer, "PRAGMA synchronous = NORMAL");
    run(writer, "PRAGMA wal_autocheckpoint = 0");
    run(writer, "PRAGMA cache_size = 8"); // pages spill into the WAL before a large commit
    run(writer, "CREATE TABLE t (id INTEGER PRIMARY KEY, data BLOB)");
    sqlite3* reader = openDb(file, nullptr);
    sqlite3* checkpointer = openDb(file, nullptr);

    struct Case {
        const char* what;
        int rows;
        int bytes;
        bool commit;
    };
    const Case cases[] = {
        {"one small row", 1, 10, true},
        {"a few pages", 20, 600, true},
        {"more pages than the writer's cache", 300, 3000, true},
        {"rolled back after spilling", 300, 3000, false},
        {"one small row after the rollback", 1, 10, true},
        {"more than the 64 KiB held at most, in one commit", 400, 4000, true},
    };
    long long rows = 0;
    long long bytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(writer, "BEGIN IMMEDIATE");
        run(writer, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(c.rows) + ") INSERT INTO t (data) SELECT randomblob(" + std::to_string(c.bytes) +
                        ") FROM n");
        run(writer, c.commit ? "COMMIT" : "ROLLBACK");
        if (c.commit) {
            rows += c.rows;
            bytes += static_cast<long long>(c.rows) * c.bytes;
        }
        const std::string expected = std::to_string(rows) + " rows, " + std::to_string(bytes) + " bytes";
        EXPECT_EQ(seen(reader), expected);
        EXPECT_EQ(seen(writer), expected);
        // A checkpoint on another connection copies what the writer committed.
        EXPECT_EQ(sqlite3_wal_checkpoint_v2(checkpointer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(seen(reader), expected);
    }
    sqlite3_close(checkpointer);
    sqlite3_close(reader);
    sqlite3_close(writer);

    sqlite3* reopened = openDb(file, nullptr);
    EXPECT_EQ(seen(reopened), std::to_string(rows) + " rows, " + std::to_string(bytes) + " bytes");
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reopened, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(reopened);
}

} // namespace
} // namespace hf::server
