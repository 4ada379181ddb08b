#pragma once
// The store for several service instances: best scores in one Redis server
// (or a primary with replicas), reached through a small connection pool.
//
// Per app, three keys share the hash tag {APP}, so they stay together on one
// node of a cluster too:
//
//   holdfast:{APP}:ranking   sorted set; member "ARRIVAL:DID", score -best
//   holdfast:{APP}:entries   hash DID -> its member in the ranking
//   holdfast:{APP}:arrivals  counter, the last ARRIVAL handed out
//
// ARRIVAL is a 19-digit, zero-padded number from INCR, taken each time a
// device sets a new best. The ranking's order is therefore exact for every
// score the store holds: the score is an integer below 2^32, which a double
// holds exactly, and members of equal score sort by their bytes, which for
// fixed-width decimal numbers is their numeric order, that is arrival order.
// Ascending order of -best is descending order of best.
//
// A submit is one Lua script (compare, draw an arrival, swap the member), so it
// is atomic: concurrent instances never lose a higher score nor split one device
// over two members. Reads are single commands: ZCOUNT, ZCARD and ZRANGE, each
// O(log N) (+ the page length).
#include "server/RedisPool.h"
#include "server/ScoreStore.h"

namespace hf::server {

class RedisScoreStore final : public ScoreStore {
public:
    // Connects lazily; see RedisPool.
    explicit RedisScoreStore(RedisSettings settings);
    ~RedisScoreStore() override;

    // Answers when Redis is reachable and accepts the connection's set-up;
    // throws StoreUnavailable or StoreError otherwise.
    void ping() const;

    std::string describe() const { return pool_.describe(); }

private:
    SubmitOutcome doSubmit(std::string_view appId, std::string_view deviceId, std::int64_t score,
                           std::int64_t nowMicros) override;
    std::int64_t doCountAbove(std::string_view appId, std::int64_t score) const override;
    std::int64_t doPlayerCount(std::string_view appId) const override;
    std::vector<RankedScore> doTop(std::string_view appId, std::int64_t start, std::int64_t len) const override;
    std::optional<std::int64_t> doDeviceBest(std::string_view appId, std::string_view deviceId) const override;
    void doKeepReplay(std::string_view appId, std::string_view deviceId, std::int64_t score,
                      std::string_view replay) override;
    std::optional<KeptReplay> doReplayOf(std::string_view appId, std::string_view deviceId) const override;

    RedisPool pool_;
    std::string submitSha_;
};

} // namespace hf::server
