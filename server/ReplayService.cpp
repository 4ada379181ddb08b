#include "server/ReplayService.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "server/ScoreStore.h"

namespace hf::server {

namespace {

std::string refused(std::string_view reason) {
    return nlohmann::ordered_json{{"verified", false}, {"reason", reason}}.dump();
}

std::string verifiedAnswer(std::int64_t score) { return nlohmann::ordered_json{{"verified", true}, {"score", score}}.dump();
}

std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

std::string verifiedRanking(std::string_view appId) { return std::string(appId) + "/verified"; }

ReplayService::ReplayService(ScoreStore& store, const ReplayChecker& checker, ReplayServiceOptions options)
    : store_(store), checker_(checker), options_(options), worker_([this] { work(); }) {}

ReplayService::~ReplayService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::uint64_t ReplayService::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

std::size_t ReplayService::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

ReplayAnswer ReplayService::upload(std::string_view appId, std::string_view deviceId, std::string_view bytes,
                                   std::int64_t nowMicros) {
    const ReplayClaim claim = checker_.read(bytes);
    if (!claim.readable) {
        return {200, refused(claim.reason), true, {}, "unreadable replay"};
    }
    const auto best = store_.deviceBest(appId, deviceId);
    if (!best || *best != claim.score) {
        return {200, refused("the score " + std::to_string(claim.score) + " is not this device's posted best"), true,
                {}, "not the posted best"};
    }
    // A retried upload of the replay already checked.
    if (store_.deviceBest(verifiedRanking(appId), deviceId) == claim.score) {
        if (auto kept = store_.replayOf(appId, deviceId); kept && kept->score == claim.score && kept->bytes == bytes) {
            return {200, verifiedAnswer(claim.score)};
        }
    }
    std::future<ReplayDecision> decided;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= options_.queueCap) {
            return {429, "too many replays waiting, try again later", false, "1", "replay queue full"};
        }
        queue_.push_back(Job{std::string(bytes), {}});
        decided = queue_.back().decision.get_future();
    }
    wake_.notify_one();
    const ReplayDecision d = decided.get();
    if (!d.verified) {
        return {200, refused(d.reason), true, {}, "replay refused"};
    }
    store_.submit(verifiedRanking(appId), deviceId, d.score, nowMicros);
    store_.keepReplay(appId, deviceId, d.score, bytes);
    return {200, verifiedAnswer(d.score)};
}

void ReplayService::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        ReplayDecision d;
        try {
            const auto until = threadCpuTime() + options_.cpuLimit;
            d = checker_.play(job.bytes, [&] { return threadCpuTime() > until; });
        } catch (const std::exception& error) {
            d = ReplayDecision{false, std::string("the replay could not be played: ") + error.what(), 0};
        }
        {
            std::lock_guard lock(mutex_);
            ++played_;
        }
        job.decision.set_value(std::move(d));
    }
}

}  // namespace hf::server
