/*
 * Decides uploads in two stages. uploadThen, on the caller's thread, answers what needs no play
 * and queues the rest; work, on the single worker thread, plays the jobs in order, and decide
 * stores those that verify. mutex_ guards queue_, stopping_ and played_, and is not held during a
 * play, a store call or done. A job owns copies of its strings, so the caller's views may end when
 * uploadThen returns.
 */
#include "server/ReplayService.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "server/ScoreStore.h"

namespace hf::server {

namespace {

std::string refused(std::string_view reason) {
    // ordered_json keeps "verified" first, where the plain json type would sort the keys.
    return nlohmann::ordered_json{{"verified", false}, {"reason", reason}}.dump();
}

std::string verifiedAnswer(std::int64_t score) {
    return nlohmann::ordered_json{{"verified", true}, {"score", score}}.dump();
}

// Counts the calling thread's CPU time alone, so it is meaningful only on the thread that plays;
// time spent waiting does not count.
std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

} // namespace

// "zorbity" gives "zorbity/verified". Only the scores use this id; the replays are kept under the
// plain app id.
std::string verifiedRanking(std::string_view appId) { return std::string(appId) + "/verified"; }

// worker_ is the last member declared, so the mutex and queue exist before the thread starts. The
// store and checker are held by reference and must outlive the service.
ReplayService::ReplayService(ScoreStore& store, const ReplayChecker& checker, ReplayServiceOptions options)
    : store_(store), checker_(checker), options_(options), worker_([this] { work(); }) {}

// The worker leaves only once the queue is empty, so jobs still waiting are played and answered
// before join returns.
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

void ReplayService::uploadThen(std::string_view appId, std::string_view deviceId, std::string_view bytes,
                               std::int64_t nowMicros, std::function<void(ReplayAnswer)> done) {
    const ReplayClaim claim = checker_.read(bytes);
    if (!claim.readable) {
        done({200, refused(claim.reason), true, {}, "unreadable replay"});
        return;
    }
    const auto best = store_.deviceBest(appId, deviceId);
    // The claim must equal the posted best: with 120 posted, a replay claiming 100 is refused too.
    if (!best || *best != claim.score) {
        done({200,
              refused("the score " + std::to_string(claim.score) + " is not this device's posted best"),
              true,
              {},
              "not the posted best"});
        return;
    }
    // A retried upload of the replay already checked.
    if (store_.deviceBest(verifiedRanking(appId), deviceId) == claim.score) {
        // Score and bytes both have to match; a different replay of the same score is played.
        if (auto kept = store_.replayOf(appId, deviceId); kept && kept->score == claim.score && kept->bytes == bytes) {
            done({200, verifiedAnswer(claim.score)});
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // The job being played has already left the queue, so a cap of 4 allows four more behind
        // it.
        if (queue_.size() < options_.queueCap) {
            queue_.push_back(
                Job{std::string(appId), std::string(deviceId), std::string(bytes), nowMicros, std::move(done)});
            // A moved-from std::function has no specified state; clearing it lets the test below
            // tell queued from refused.
            done = nullptr;
        }
    }
    if (done) {
        done({429, "too many replays waiting, try again later", false, "1", "replay queue full"});
        return;
    }
    wake_.notify_one();
}

// Must not be called from a done callback: the worker would wait for a job that only it can play.
ReplayAnswer ReplayService::upload(std::string_view appId, std::string_view deviceId, std::string_view bytes,
                                   std::int64_t nowMicros) {
    std::promise<ReplayAnswer> answer;
    auto decided = answer.get_future();
    uploadThen(appId, deviceId, bytes, nowMicros, [&answer](ReplayAnswer a) { answer.set_value(std::move(a)); });
    return decided.get();
}

// On the worker: a verified run joins the verified ranking with its replay.
ReplayAnswer ReplayService::decide(const Job& job, const ReplayDecision& d) {
    if (!d.verified) {
        return {200, refused(d.reason), true, {}, "replay refused"};
    }
    try {
        // If keeping the replay fails after this, a retry finds no matching replay and is played
        // again; the repeated submit does not raise the best.
        store_.submit(verifiedRanking(job.appId), job.deviceId, d.score, job.nowMicros);
        store_.keepReplay(job.appId, job.deviceId, d.score, job.bytes);
    } catch (const StoreUnavailable& error) {
        return {503, "score store unavailable, try again later", false, {}, error.what()};
    } catch (const std::exception& error) {
        return {500, "internal error", false, {}, error.what()};
    }
    return {200, verifiedAnswer(d.score)};
}

void ReplayService::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Empty here means stopping, since the wait ends only for that or for a job.
            if (queue_.empty()) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        ReplayDecision d;
        try {
            // The thread's clock runs on from job to job, so each limit starts from its present
            // reading.
            const auto until = threadCpuTime() + options_.cpuLimit;
            d = checker_.play(job.bytes, [&] { return threadCpuTime() > until; });
        } catch (const std::exception& error) {
            d = ReplayDecision{false, std::string("the replay could not be played: ") + error.what(), 0};
        }
        {
            // Plays that ended in an exception are counted as well.
            std::lock_guard lock(mutex_);
            ++played_;
        }
        job.done(decide(job, d));
    }
}

} // namespace hf::server
