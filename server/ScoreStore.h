#pragma once
// Best scores per device and app, behind one interface with two stores: SQLite
// (one process, the embedded default) and Redis (several instances sharing it).
// Both give the same answers for the same requests:
//
// - a device keeps its best only: a lower or equal score changes nothing;
// - the rank of a score is 1 + the number of the app's players whose best is
//   strictly higher;
// - the ranking order is score descending, then the order in which the devices
//   reached their best (arrival order at the store, which every store keeps
//   strictly increasing, also within one clock tick).
//
// Every method is thread-safe. The public methods check their arguments here,
// once for every store, and call the store's own operation.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hf::server {

// The store failed in a way a retry will not mend (a damaged database, an
// unexpected answer).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store cannot be reached just now (no connection, a time-out, a server that
// is loading or read-only); the caller may answer "try later". The message names
// the cause for the log and never holds a secret.
class StoreUnavailable : public StoreError {
public:
    using StoreError::StoreError;
};

struct RankedScore {
    std::string deviceId;
    std::int64_t score = 0;
};

enum class SubmitOutcome {
    recorded,  // a first score for the device, or a higher one than its best
    unchanged, // not higher than the stored best
};

// Scores the stores hold: [0, 2^32). The service accepts far fewer (kMaxScore).
inline constexpr std::int64_t kStoreScoreLimit = std::int64_t{1} << 32;

class ScoreStore {
public:
    virtual ~ScoreStore() = default;
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Keeps the device's best; nowMicros is the time of the request. Scores
    // outside [0, 2^32) throw std::invalid_argument.
    SubmitOutcome submit(std::string_view appId, std::string_view deviceId, std::int64_t score, std::int64_t nowMicros);

    // The outcome of a submit, or its failure (error set, outcome meaningless).
    using SubmitDone = std::function<void(SubmitOutcome outcome, std::exception_ptr error)>;

    // The same as submit, without waiting: done runs exactly once, when the
    // outcome is durable or has failed, on this thread or on one of the
    // store's. A store may write the submits that arrive meanwhile together.
    // done must not throw. Scores out of range throw std::invalid_argument
    // here, before anything is queued.
    void submitThen(std::string_view appId, std::string_view deviceId, std::int64_t score, std::int64_t nowMicros,
                    SubmitDone done);

    // 1 + the number of players of the app whose best is higher than score.
    std::int64_t rankOf(std::string_view appId, std::int64_t score) const;

    std::int64_t playerCount(std::string_view appId) const;

    // Up to len entries in ranking order, the first being rank `start` (from 1);
    // empty past the end.
    std::vector<RankedScore> top(std::string_view appId, std::int64_t start, std::int64_t len) const;

    // The device's best in the app, or nothing when it has posted none.
    std::optional<std::int64_t> deviceBest(std::string_view appId, std::string_view deviceId) const {
        return doDeviceBest(appId, deviceId);
    }

    // A checked replay of the device's run that reached score, kept for
    // watching in place of the one kept before; and the kept one with its score.
    void keepReplay(std::string_view appId, std::string_view deviceId, std::int64_t score, std::string_view replay) {
        doKeepReplay(appId, deviceId, score, replay);
    }
    struct KeptReplay {
        std::int64_t score = 0;
        std::string bytes;
    };
    std::optional<KeptReplay> replayOf(std::string_view appId, std::string_view deviceId) const {
        return doReplayOf(appId, deviceId);
    }

    // Equal on two calls only if nothing stored changed in between (a new
    // best, or an edit made outside the service); absent where the store cannot
    // tell, as when other instances share it. Lets a caller keep an answer
    // until the data changes.
    virtual std::optional<std::uint64_t> changeStamp() const { return std::nullopt; }

protected:
    ScoreStore() = default;

    // Arguments are already checked: 0 <= score < 2^32, start >= 1, len >= 1.
    virtual SubmitOutcome doSubmit(std::string_view appId, std::string_view deviceId, std::int64_t score,
                                   std::int64_t nowMicros) = 0;
    // By default doSubmit, then done on the caller's thread.
    virtual void doSubmitThen(std::string_view appId, std::string_view deviceId, std::int64_t score,
                              std::int64_t nowMicros, SubmitDone done);
    // Number of the app's players whose best is higher than score.
    virtual std::int64_t doCountAbove(std::string_view appId, std::int64_t score) const = 0;
    virtual std::int64_t doPlayerCount(std::string_view appId) const = 0;
    virtual std::vector<RankedScore> doTop(std::string_view appId, std::int64_t start, std::int64_t len) const = 0;
    virtual std::optional<std::int64_t> doDeviceBest(std::string_view appId, std::string_view deviceId) const = 0;
    virtual void doKeepReplay(std::string_view appId, std::string_view deviceId, std::int64_t score,
                              std::string_view replay) = 0;
    virtual std::optional<KeptReplay> doReplayOf(std::string_view appId, std::string_view deviceId) const = 0;
};

} // namespace hf::server
