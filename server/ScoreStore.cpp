/*
 * Lets only arguments in range through to a store's virtual operations. A score out of range is an
 * error when submitted but still gets a rank when asked about, and an impossible page is empty. A
 * store with only a blocking submit still serves callbacks, before submitThen returns.
 */
#include "server/ScoreStore.h"

#include <utility>

namespace hf::server {

SubmitOutcome ScoreStore::submit(std::string_view appId, std::string_view deviceId, std::int64_t score,
                                 std::int64_t nowMicros) {
    if (score < 0 || score >= kStoreScoreLimit) {
        throw std::invalid_argument("score out of range");
    }
    return doSubmit(appId, deviceId, score, nowMicros);
}

void ScoreStore::submitThen(std::string_view appId, std::string_view deviceId, std::int64_t score,
                            std::int64_t nowMicros, SubmitDone done) {
    if (score < 0 || score >= kStoreScoreLimit) {
        throw std::invalid_argument("score out of range");
    }
    doSubmitThen(appId, deviceId, score, nowMicros, std::move(done));
}

void ScoreStore::doSubmitThen(std::string_view appId, std::string_view deviceId, std::int64_t score,
                              std::int64_t nowMicros, SubmitDone done) {
    SubmitOutcome outcome = SubmitOutcome::unchanged;
    std::exception_ptr error;
    try {
        outcome = doSubmit(appId, deviceId, score, nowMicros);
    } catch (...) {
        error = std::current_exception();
    }
    // Outside the try, so an exception from done itself cannot lead to a second call.
    done(outcome, error);
}

std::int64_t ScoreStore::rankOf(std::string_view appId, std::int64_t score) const {
    if (score >= kStoreScoreLimit) {
        return 1;
    }
    // Stored bests are never negative, so all players rank above: with 3 players the answer is 4.
    if (score < 0) {
        return 1 + doPlayerCount(appId);
    }
    // Ties share a rank: with bests 50, 40 and 40, a score of 40 gets 1 + 1 = 2.
    return 1 + doCountAbove(appId, score);
}

std::int64_t ScoreStore::playerCount(std::string_view appId) const { return doPlayerCount(appId); }

std::vector<RankedScore> ScoreStore::top(std::string_view appId, std::int64_t start, std::int64_t len) const {
    if (start < 1 || len < 1) {
        return {};
    }
    return doTop(appId, start, len);
}

} // namespace hf::server
