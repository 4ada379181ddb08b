// The post log: records read back as written, a torn tail ignored, one holder
// at a time; and the SQLite store applying on opening what a crash lost.
#include "server/PostLog.h"
#include "server/SqliteScoreStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

namespace hf::server {
namespace {

using test::TempDir;

// Both ways records reach the disk, whichever this machine's file system takes.
constexpr PostLog::Writes kBothWays[] = {PostLog::Writes::directWhereAllowed, PostLog::Writes::throughPageCache};

std::vector<std::string> described(const std::vector<PostRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) {
        out.push_back(r.appId + "/" + r.deviceId + "=" + std::to_string(r.score) + "@" + std::to_string(r.stamp));
    }
    return out;
}

TEST(PostLog, ReadsBackWholeRecordsOnlyAndHasOneHolder) {
    for (const PostLog::Writes writes : kBothWays) {
        SCOPED_TRACE(writes == PostLog::Writes::throughPageCache ? "through the page cache" : "direct where allowed");
        TempDir dir;
        const auto file = dir / "scores.db-posts";
        std::uint64_t whole = 0;
        {
            auto log = PostLog::open(file, writes);
            ASSERT_TRUE(log);
            if (writes == PostLog::Writes::throughPageCache) {
                EXPECT_FALSE(log->writesDirectly());
            }
            EXPECT_EQ(PostLog::open(file, writes), nullptr) << "a second holder";
            ASSERT_TRUE(log->append({{"zorbity", "d1", 10, 100}, {"zorbity", "d-2", 4294967295, 101}}));
            ASSERT_TRUE(log->append({{"other", "d1", 0, 102}}));
            whole = log->size();
        }
        auto overwrite = [&](std::uint64_t at, const std::string& bytes) {
            std::fstream file(dir / "scores.db-posts", std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(at));
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        };
        // A crash in the middle of the next write: part of a record after the last.
        overwrite(whole, std::string("\x19\x00\x00\x00\x01\x02", 6));
        const std::vector<std::string> expected = {"zorbity/d1=10@100", "zorbity/d-2=4294967295@101", "other/d1=0@102"};
        {
            auto log = PostLog::open(file, writes);
            ASSERT_TRUE(log);
            EXPECT_EQ(described(log->read()), expected);
        }
        // A damaged byte inside the last record ends the list before it.
        overwrite(whole - 3, "\x7f");
        auto log = PostLog::open(file, writes);
        EXPECT_EQ(described(log->read()), std::vector<std::string>(expected.begin(), expected.begin() + 2));
        ASSERT_TRUE(log->clear());
        EXPECT_TRUE(log->read().empty());
        // After a clear, new records are read back without the older ones beyond them.
        ASSERT_TRUE(log->append({{"zorbity", "new", 1, 200}}));
        EXPECT_EQ(described(log->read()), (std::vector<std::string>{"zorbity/new=1@200"}));
    }
}

// The file as a build that wrote its records through the page cache left it:
// records (u32 length, u64 FNV-1a of the payload, payload), a zero header,
// zeros. They are read, and new records, written in whole blocks, go after
// them without touching them, also across blocks and reopenings.
std::string encoded(const PostRecord& r) {
    std::string payload;
    auto put = [&payload](auto value) { payload.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(static_cast<std::uint16_t>(r.appId.size()));
    payload += r.appId;
    put(static_cast<std::uint16_t>(r.deviceId.size()));
    payload += r.deviceId;
    put(r.score);
    put(r.stamp);
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : payload) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    std::string record;
    const auto length = static_cast<std::uint32_t>(payload.size());
    record.append(reinterpret_cast<const char*>(&length), sizeof length);
    record.append(reinterpret_cast<const char*>(&hash), sizeof hash);
    return record + payload;
}

TEST(PostLog, AppendsAfterTheRecordsOfAnEarlierWriterAcrossBlocks) {
    for (const PostLog::Writes writes : kBothWays) {
        SCOPED_TRACE(writes == PostLog::Writes::throughPageCache ? "through the page cache" : "direct where allowed");
        TempDir dir;
        const auto file = dir / "scores.db-posts";
        std::vector<PostRecord> expected = {{"zorbity", "old-1", 7, 1}, {"zorbity", "old-2", 9, 2}};
        {
            std::string bytes = encoded(expected[0]) + encoded(expected[1]);
            bytes.resize(2 << 20, '\0');
            std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        std::int64_t stamp = 3;
        // Groups of 1 to 150 records (about 35 bytes each): some end inside a
        // block, some cross one or several.
        for (int round : {1, 150, 3, 117, 64}) {
            auto log = PostLog::open(file, writes);
            ASSERT_TRUE(log);
            EXPECT_EQ(described(log->read()), described(expected)) << "before round " << round;
            for (int part = 0; part < 2; ++part) {
                std::vector<PostRecord> group;
                for (int i = 0; i < round; ++i, ++stamp) {
                    group.push_back({"zorbity", "device-" + std::to_string(stamp), stamp * 3, stamp});
                }
                ASSERT_TRUE(log->append(group));
                expected.insert(expected.end(), group.begin(), group.end());
            }
            EXPECT_EQ(described(log->read()), described(expected)) << "after round " << round;
        }
    }
}

// What a power cut can leave: the log holds new bests whose commits the
// database lost. Opening applies those (stamps above every stamp stored) and
// nothing older, so a row deleted by an operator does not come back.
TEST(PostLog, TheStoreAppliesWhatTheDatabaseLostOnOpening) {
    TempDir dir;
    const auto db = dir / "scores.db";
    {
        SqliteScoreStore store(db);
        store.submit("zorbity", "cheater", 50, 1000);
        store.submit("zorbity", "improved", 70, 1001); // the largest stamp stored
    }
    {
        sqlite3* raw = nullptr; // the operator removes a row with the sqlite3 tool
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "DELETE FROM scores WHERE did = 'cheater'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    {
        auto log = PostLog::open(dir / "scores.db-posts");
        ASSERT_TRUE(log);
        ASSERT_TRUE(log->append({{"zorbity", "cheater", 50, 1000}, // durable already: left alone
                                 {"zorbity", "lost", 60, 1002},
                                 {"zorbity", "improved", 90, 1003},
                                 {"zorbity", "tie", 60, 1004}}));
    }
    {
        SqliteScoreStore store(db);
        std::vector<std::string> top;
        for (const auto& entry : store.top("zorbity", 1, 10)) {
            top.push_back(entry.deviceId + "=" + std::to_string(entry.score));
        }
        EXPECT_EQ(top, (std::vector<std::string>{"improved=90", "lost=60", "tie=60"}));
        // Stamps go on from the largest applied: a new tie at 60 comes after "tie".
        store.submit("zorbity", "later", 60, 1);
        EXPECT_EQ(store.top("zorbity", 4, 1).at(0).deviceId, "later");
    }
    EXPECT_TRUE(PostLog::open(dir / "scores.db-posts")->read().empty()) << "emptied once durable";
}

// A second store on the same file has no post log and syncs each commit.
TEST(PostLog, ASecondStoreOnTheFileStillKeepsItsPosts) {
    TempDir dir;
    SqliteScoreStore first(dir / "scores.db");
    {
        SqliteScoreStore second(dir / "scores.db");
        EXPECT_EQ(second.submit("zorbity", "d", 5, 1), SubmitOutcome::recorded);
    }
    EXPECT_EQ(first.playerCount("zorbity"), 1);
    EXPECT_EQ(first.submit("zorbity", "d", 5, 2), SubmitOutcome::unchanged);
}

} // namespace
} // namespace hf::server
