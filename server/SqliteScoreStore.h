#pragma once
// The embedded store: best scores in one SQLite file (WAL). Every value reaches
// SQL through bound parameters only; statements are prepared once. One
// connection writes, one group at a time; reads run side by side on read-only
// connections of their own (one for each read running at once), so a rank or a
// page never waits for another request.
//
// Writes are durable before they are answered, and grouped: the commit thread
// writes, in one transaction, every submit that arrived while the last commit
// ran, and hands the group to the sync thread, which makes every group handed
// to it durable with one sync and only then reports their outcomes, in commit
// order; meanwhile the next groups are written. (A submit that finds nothing
// queued, and no commit or sync running, is written and synced on its
// caller's thread.) The sync is that of a small post log beside the database
// (PostLog.h); without one, of the WAL at every commit. Checkpoints run on a
// thread of their own; the writer only copies what was committed while one
// ran, so that the WAL can start again from its beginning.
//
// Tie order: reached_at, a microsecond stamp that the store makes strictly
// increasing across updates (and across restarts, from the largest stored one),
// then the row id. So two devices reaching the same score in one clock tick are
// told apart in the order they arrived.
//
// Ranks, player counts and pages are read from a table of counts by score
// prefix that triggers keep in step, so they do not slow down with the number
// of players (see SqliteScoreStore.cpp).
#include "server/ScoreStore.h"

#include <filesystem>
#include <memory>

namespace hf::server {

class SqliteScoreStore final : public ScoreStore {
public:
    // Opens or creates the database file. Throws StoreError.
    explicit SqliteScoreStore(const std::filesystem::path& file);
    ~SqliteScoreStore() override;

    // Moves on whenever any connection (this store's writer, or a tool editing
    // the file) has committed since a read connection last looked.
    std::optional<std::uint64_t> changeStamp() const override;

private:
    SubmitOutcome doSubmit(std::string_view appId, std::string_view deviceId, std::int64_t score,
                           std::int64_t nowMicros) override;
    void doSubmitThen(std::string_view appId, std::string_view deviceId, std::int64_t score, std::int64_t nowMicros,
                      SubmitDone done) override;
    std::int64_t doCountAbove(std::string_view appId, std::int64_t score) const override;
    std::int64_t doPlayerCount(std::string_view appId) const override;
    std::vector<RankedScore> doTop(std::string_view appId, std::int64_t start, std::int64_t len) const override;
    std::optional<std::int64_t> doDeviceBest(std::string_view appId, std::string_view deviceId) const override;
    void doKeepReplay(std::string_view appId, std::string_view deviceId, std::int64_t score,
                      std::string_view replay) override;
    std::optional<KeptReplay> doReplayOf(std::string_view appId, std::string_view deviceId) const override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hf::server
