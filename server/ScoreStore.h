#pragma once
// Best scores per device and app, kept in SQLite (WAL). Every value reaches SQL
// through bound parameters only. All methods are thread-safe: one connection,
// one mutex, statements prepared once.
//
// Ranking order: score descending, then reached_at ascending (who got there
// first), then the row id. reached_at is a microsecond stamp that the store makes
// strictly increasing across updates, so two devices reaching the same score in
// one clock tick are still told apart in the order they arrived.
//
// Ranks, player counts and pages are read from a table of counts by score
// prefix that triggers keep in step, so they do not slow down with the number
// of players (see ScoreStore.cpp).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hf::server {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RankedScore {
    std::string deviceId;
    std::int64_t score = 0;
};

enum class SubmitOutcome {
    recorded,   // a first score for the device, or a higher one than its best
    unchanged,  // not higher than the stored best
};

class ScoreStore {
public:
    // Opens or creates the database file. Throws StoreError.
    explicit ScoreStore(const std::filesystem::path& file);
    ~ScoreStore();
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Keeps the device's best; nowMicros is the time of the request. Scores
    // outside [0, 2^32) throw std::invalid_argument.
    SubmitOutcome submit(std::string_view appId, std::string_view deviceId, std::int64_t score,
                         std::int64_t nowMicros);

    // 1 + the number of players of the app whose best is higher than score.
    std::int64_t rankOf(std::string_view appId, std::int64_t score) const;

    std::int64_t playerCount(std::string_view appId) const;

    // Up to len entries in ranking order, the first being rank `start` (from 1).
    std::vector<RankedScore> top(std::string_view appId, std::int64_t start,
                                 std::int64_t len) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hf::server
