#pragma once
// Checked replays: a device uploads the replay of its best run, the service
// plays it again with the game's own run and keeps it when the run reaches the
// score it claims and that score is the device's posted best.
//
// Plays run on a worker thread of their own, one at a time, never on a request
// thread: an upload is answered from the worker when it is decided, and no
// listener thread waits for it. At most queueCap replays wait at once; one more
// is refused (429, try again in a second), so a flood of uploads leaves the
// listener to the rank and top-list requests. A play that uses more CPU time
// than cpuLimit is stopped and the replay refused.
//
// A verified best is kept in the store under the app's verified ranking
// (verifiedRanking(app)), beside the posted bests, with the replay itself for
// watching. Decisions are JSON: {"verified":true,"score":N} or
// {"verified":false,"reason":"..."}.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace hf::server {

class ScoreStore;

// What a replay file claims (read without playing it).
struct ReplayClaim {
    bool readable = false;
    std::string reason; // why not, when not
    std::int64_t score = 0;
};

struct ReplayDecision {
    bool verified = false;
    std::string reason;
    std::int64_t score = 0; // what the played run reached
};

// The game's side: reads and plays replays.
class ReplayChecker {
public:
    virtual ~ReplayChecker() = default;
    // Any thread, any time.
    virtual ReplayClaim read(std::string_view bytes) const = 0;
    // One call at a time. outOfTime is asked now and then; true stops the play.
    virtual ReplayDecision play(std::string_view bytes, const std::function<bool()>& outOfTime) const = 0;
};

// The store's app id of the verified bests of app.
std::string verifiedRanking(std::string_view appId);

struct ReplayServiceOptions {
    std::size_t queueCap = 4;
    std::chrono::milliseconds cpuLimit{5000};
};

struct ReplayAnswer {
    int status = 200;
    std::string body;
    bool json = true;
    std::string retryAfter{}; // seconds, with a 429
    std::string logNote{};
};

class ReplayService {
public:
    ReplayService(ScoreStore& store, const ReplayChecker& checker, ReplayServiceOptions options = {});
    ~ReplayService();
    ReplayService(const ReplayService&) = delete;
    ReplayService& operator=(const ReplayService&) = delete;

    // Decides on an upload of the device's replay (appId and deviceId already
    // checked): done is called once with the answer, at once when the upload is
    // refused before a play, else from the worker thread. Thread-safe.
    void uploadThen(std::string_view appId, std::string_view deviceId, std::string_view bytes, std::int64_t nowMicros,
                    std::function<void(ReplayAnswer)> done);

    // The same, waiting for the answer.
    ReplayAnswer upload(std::string_view appId, std::string_view deviceId, std::string_view bytes,
                        std::int64_t nowMicros);

    // Replays played so far, and waiting now (tests, figures).
    std::uint64_t played() const;
    std::size_t waiting() const;

private:
    struct Job {
        std::string appId;
        std::string deviceId;
        std::string bytes;
        std::int64_t nowMicros = 0;
        std::function<void(ReplayAnswer)> done;
    };
    ReplayAnswer decide(const Job& job, const ReplayDecision& decision);
    void work();

    ScoreStore& store_;
    const ReplayChecker& checker_;
    ReplayServiceOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::uint64_t played_ = 0;
    std::thread worker_;
};

} // namespace hf::server
