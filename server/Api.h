#pragma once
// The service's requests, independent of the HTTP library: a method, a path and
// the decoded query parameters in, a status and a body out.
//
//   GET /api/u.php?app_id=&did=&score=    keep the device's best    "ok" | "unchanged",
//                                                                     X-Holdfast-Stored: score
//   GET /api/pj.php?app_id=&score=        rank of a score           "17"
//   GET /api/num.php?app_id=              number of players         "250"
//   GET /api/top.php?app_id=&start=&len=  a page of the ranking     [{"did":..,"score":..}]
//   GET /api/a.php[?app_id=][&cid=]       promotion entries         [{"img","url","name"}]
//   GET /promo/NAME                       a picture of the entries  the file's bytes
//   POST /api/replay.php?app_id=&did=     check the replay (body)   {"verified":true,"score":N}
//                                                                   | {"verified":false,"reason":".."}
//   GET /api/replay.php?app_id=&rank=N    the verified replay at N  the replay's bytes
//
// The replay requests are there once serveReplays() is called; with
// requireVerified, the rank, count and top-list requests rank the verified
// bests only (server/ReplayService.h).
//
// A bad parameter gives 400 and a one-line reason that never repeats the input;
// an unknown path 404; another method than GET or HEAD 405, and HEAD too on
// the path that stores (a HEAD must change nothing). A picture name that
// is not one plain file name is 400, a picture that is not served 404. A store
// that cannot be reached gives 503 with a one-line reason, any other failure 500.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hf::server {

class ScoreStore;
class Pseudonymizer;
class PromoFeed;
class PromoPictures;
class ReplayService;

using QueryParams = std::multimap<std::string, std::string>;

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    std::string logNote;           // for the request log only (e.g. what failed inside); never sent
    std::string allow{};           // the methods of the path, with a 405
    std::string contentEncoding{}; // "gzip" for a web file's gzip twin
    std::string cacheControl = "no-store";
    std::string vary{};
    // A score post taken: the posted score, sent back as X-Holdfast-Stored. The
    // game confirms a best only with it, so no other answer (a captive portal's
    // page, a proxy's) counts as the service's.
    std::string storedScore{};
    std::string retryAfter{}; // seconds, with a 429
};

// Microseconds since the Unix epoch.
std::int64_t systemClockMicros();

class Api {
public:
    using Clock = std::function<std::int64_t()>;

    // appIds: the apps the service answers for (non-empty); the first one is the
    // default of the promotion feed, whose game client sends no app id.
    Api(ScoreStore& store, const Pseudonymizer& pseudonyms, const PromoFeed& promo, std::vector<std::string> appIds,
        Clock clock = systemClockMicros);
    // The same, serving the entries' pictures from a folder under /promo/.
    Api(ScoreStore& store, const Pseudonymizer& pseudonyms, const PromoFeed& promo, const PromoPictures& pictures,
        std::vector<std::string> appIds, Clock clock = systemClockMicros);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Thread-safe.
    Reply handle(std::string_view method, std::string_view path, const QueryParams& params) const;
    // The same with the request's body (read by the replay upload only).
    Reply handle(std::string_view method, std::string_view path, const QueryParams& params,
                 std::string_view body) const;

    // Serves the replay requests; before any request is handled.
    void serveReplays(ReplayService& replays, bool requireVerified);

    // The same answer, given to done instead of returned: a score post is
    // answered once the store has made it durable, and a replay upload once it
    // is played, without holding this thread meanwhile (done may run on a
    // thread of the store or of the replay checks). Anything else is answered
    // at once, on this thread. done must not throw.
    void handleThen(std::string_view method, std::string_view path, const QueryParams& params, std::string_view body,
                    std::function<void(Reply)> done) const;

private:
    struct Post;
    Reply checkPost(const QueryParams& params, Post& post) const;
    Reply postScore(const QueryParams& params) const;
    Reply rankOfScore(const QueryParams& params) const;
    Reply playerCount(const QueryParams& params) const;
    Reply topList(const QueryParams& params) const;
    Reply promotions(const QueryParams& params) const;
    Reply picture(std::string_view name) const;
    Reply uploadReplay(const QueryParams& params, std::string_view body) const;
    void uploadReplayThen(const QueryParams& params, std::string_view body, std::function<void(Reply)> done) const;
    Reply replayAtRank(const QueryParams& params) const;
    // The ranking the rank, count and top-list requests read.
    std::string ranking(std::string_view appId) const;

    // Top-list answers kept while the store's change stamp stays the same.
    struct TopAnswers;

    ScoreStore& store_;
    std::unique_ptr<TopAnswers> topAnswers_;
    const Pseudonymizer& pseudonyms_;
    const PromoFeed& promo_;
    const PromoPictures& pictures_;
    std::vector<std::string> appIds_;
    Clock clock_;
    ReplayService* replays_ = nullptr;
    bool requireVerified_ = false;
};

} // namespace hf::server
