/*
 * Answers the score service's requests, given as a method, a path and parameters already split.
 * handle() picks the route and returns the reply; handleThen() lets score posts and replay uploads
 * answer later through a callback and passes the rest to handle(). A route checks its parameters
 * first, answers 400 with the first problem it meets, and only then asks the store, the feed, the
 * pictures or the replays. What these throw becomes a 503 or 500 whose details go to the log note,
 * not the body. serveReplays() belongs before the first request, since handlers read what it sets
 * without a lock.
 */
#include "server/Api.h"

#include "server/PromoFeed.h"
#include "server/PromoPictures.h"
#include "server/ReplayService.h"
#include "server/Pseudonym.h"
#include "server/ScoreStore.h"
#include "server/Validation.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace hf::server {

namespace {

constexpr const char* kJson = "application/json";
constexpr std::string_view kPicturePrefix = "/promo/";
constexpr std::string_view kReplayPath = "/api/replay.php";

// A single empty set that lives as long as the program, so an Api built without pictures can hold
// a reference to it.
const PromoPictures& noPictures() {
    static const PromoPictures none;
    return none;
}

Reply text(std::string body) { return Reply{200, std::move(body), "text/plain; charset=utf-8", {}}; }

Reply badRequest(std::string reason) { return Reply{400, std::move(reason), "text/plain; charset=utf-8", {}}; }

// A parameter's value, or the reason it is unusable. Reasons name the parameter
// and the rule, never the value sent.
template <class T> struct Checked {
    // No value with an empty reason is the third case: an optional parameter that was not sent.
    // Callers that allow this must look at reason, not only at value.
    std::optional<T> value;
    std::string reason;
};

// The one value of a parameter: missing and repeated parameters are both refused,
// so no layer can pick a different copy than the one that was checked.
Checked<std::string_view> single(const QueryParams& params, const std::string& name, bool required) {
    // Two copies are refused even when they are equal: did=a&did=a gives "duplicate did". The view
    // returned points into params, which must outlive it.
    auto [first, last] = params.equal_range(name);
    if (first == last) {
        return {std::nullopt, required ? "missing " + name : std::string()};
    }
    if (std::next(first) != last) {
        return {std::nullopt, "duplicate " + name};
    }
    return {std::string_view(first->second), {}};
}

// The parameter is required here. Text that is no number and a number outside the limits get the
// same reason, which names the limits.
Checked<std::int64_t> wholeNumber(const QueryParams& params, const std::string& name, std::int64_t min,
                                  std::int64_t max) {
    auto raw = single(params, name, true);
    if (!raw.value) {
        return {std::nullopt, raw.reason};
    }
    if (auto value = parseWholeNumber(*raw.value, min, max)) {
        return {value, {}};
    }
    return {std::nullopt,
            "bad " + name + ": a whole number from " + std::to_string(min) + " to " + std::to_string(max)};
}

Checked<std::string_view> deviceId(const QueryParams& params) {
    auto raw = single(params, "did", true);
    if (raw.value && !isValidId(*raw.value)) {
        return {std::nullopt, "bad did: 1 to 64 characters from A-Z a-z 0-9 . _ -"};
    }
    return raw;
}

} // namespace

// Wall-clock time since the epoch, so it can step back when the system's clock is set.
std::int64_t systemClockMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Api::Api(ScoreStore& store, const Pseudonymizer& pseudonyms, const PromoFeed& promo, std::vector<std::string> appIds,
         Clock clock)
    : Api(store, pseudonyms, promo, noPictures(), std::move(appIds), std::move(clock)) {}

// The first page is what every player's ranking screen asks for, and far more
// often than anyone posts a new best: its answer (the query, 50 pseudonyms and
// the JSON) is made once per change of the data. Bounded: a client asking for
// ever other pages only empties it.
struct Api::TopAnswers {
    // When this many answers are kept, the next one to be stored clears them all first; there is
    // no order of age to maintain.
    static constexpr std::size_t kMaxKept = 256;
    struct Kept {
        // The store's change stamp as read before the query. The answer is used only while the
        // store still reports the same one.
        std::uint64_t stamp;
        std::string body;
    };
    // Guards kept. It is held for the lookup and for the insertion, but not while the store is
    // queried.
    std::mutex mutex;
    // Keyed by app id, start and len.
    std::map<std::tuple<std::string, std::int64_t, std::int64_t>, Kept> kept;
};

// Defined here because the unique_ptr to TopAnswers needs the complete type to destroy it.
Api::~Api() = default;

Api::Api(ScoreStore& store, const Pseudonymizer& pseudonyms, const PromoFeed& promo, const PromoPictures& pictures,
         std::vector<std::string> appIds, Clock clock)
    : store_(store), topAnswers_(std::make_unique<TopAnswers>()), pseudonyms_(pseudonyms), promo_(promo),
      pictures_(pictures), appIds_(std::move(appIds)), clock_(std::move(clock)) {
    // promotions() falls back on the first app id, so the list must not be empty.
    if (appIds_.empty()) {
        throw std::invalid_argument("the service needs at least one app id");
    }
}

namespace {

// The answer for a failure of the store or of the request's handling.
Reply failure(const std::exception_ptr& error) {
    // Rethrown to sort the error by type. StoreUnavailable has to be caught before the general
    // case, or a passing outage would be answered as a 500.
    try {
        std::rethrow_exception(error);
    } catch (const StoreUnavailable& unavailable) {
        // Never a guess in place of the store's answer: the client tries again later.
        return Reply{503, "score store unavailable, try again later", "text/plain; charset=utf-8", unavailable.what()};
    } catch (const std::exception& other) {
        return Reply{500, "internal error", "text/plain; charset=utf-8", other.what()};
    } catch (...) {
        return Reply{500, "internal error", "text/plain; charset=utf-8", "unknown failure"};
    }
}

// Either way the device's best is now at least this score, which the answer
// names so that the game can tell the service's answer from any other 200.
Reply postAnswer(SubmitOutcome outcome, std::int64_t score) {
    Reply reply = text(outcome == SubmitOutcome::recorded ? "ok" : "unchanged");
    reply.storedScore = std::to_string(score);
    return reply;
}

} // namespace

// A score post's checked values; the views point into the request's parameters.
struct Api::Post {
    std::string_view app;
    std::string_view did;
    std::int64_t score = 0;
};

// Refusals and the requests left to handle() call done before this returns. For a score post or an
// upload, done runs when the store or the replay service calls back, which may be after the
// return.
void Api::handleThen(std::string_view method, std::string_view path, const QueryParams& params, std::string_view body,
                     std::function<void(Reply)> done) const {
    // Without a replay service the request falls through to handle(), which knows no such path and
    // answers 404.
    if (method == "POST" && path == kReplayPath && replays_) {
        // Shared so that a store failure before the play can still answer.
        auto answer = std::make_shared<std::function<void(Reply)>>(std::move(done));
        try {
            uploadReplayThen(params, body, [answer](Reply reply) { (*answer)(std::move(reply)); });
        } catch (...) {
            (*answer)(failure(std::current_exception()));
        }
        return;
    }
    // Other methods on the score path go to handle() too, which answers them with 405.
    if (method != "GET" || path != "/api/u.php") {
        done(handle(method, path, params, body));
        return;
    }
    Post post;
    Reply refused = checkPost(params, post);
    // checkPost() signals success with an empty 200 reply; any other status is the refusal to
    // send.
    if (refused.status != 200) {
        done(std::move(refused));
        return;
    }
    // done is shared so that a submit that throws before queueing can still answer.
    auto answer = std::make_shared<std::function<void(Reply)>>(std::move(done));
    try {
        // The callback takes its own copy of the score, because post is gone once this function
        // returns.
        store_.submitThen(post.app, post.did, post.score, clock_(),
                          [answer, score = post.score](SubmitOutcome outcome, std::exception_ptr error) {
                              (*answer)(error ? failure(error) : postAnswer(outcome, score));
                          });
    } catch (...) {
        (*answer)(failure(std::current_exception()));
    }
}

// Only the address is kept, so the service must outlive the Api. Until this is called the replay
// path answers 404.
void Api::serveReplays(ReplayService& replays, bool requireVerified) {
    replays_ = &replays;
    requireVerified_ = requireVerified;
}

// Chooses the ranking that rank, player count and top list read. Score posts are stored under the
// plain app id either way, so with requireVerified_ set a post alone does not change what these
// three look up.
std::string Api::ranking(std::string_view appId) const {
    return requireVerified_ ? verifiedRanking(appId) : std::string(appId);
}

Reply Api::handle(std::string_view method, std::string_view path, const QueryParams& params) const {
    return handle(method, path, params, {});
}

Reply Api::handle(std::string_view method, std::string_view path, const QueryParams& params,
                  std::string_view body) const {
    // Handled ahead of the table because the upload needs the body, which the table's routes do
    // not take, and because the method picks the handler here.
    if (path == kReplayPath && replays_) {
        if (method != "POST" && method != "GET" && method != "HEAD") {
            return Reply{405, "method not allowed", "text/plain; charset=utf-8", {}, "GET, HEAD, POST"};
        }
        try {
            return method == "POST" ? uploadReplay(params, body) : replayAtRank(params);
        } catch (const StoreUnavailable& error) {
            return Reply{503, "score store unavailable, try again later", "text/plain; charset=utf-8", error.what()};
        } catch (const std::exception& error) {
            return Reply{500, "internal error", "text/plain; charset=utf-8", error.what()};
        }
    }
    using Route = Reply (Api::*)(const QueryParams&) const;
    static constexpr std::pair<std::string_view, Route> kRoutes[] = {
        {"/api/u.php", &Api::postScore}, {"/api/pj.php", &Api::rankOfScore}, {"/api/num.php", &Api::playerCount},
        {"/api/top.php", &Api::topList}, {"/api/a.php", &Api::promotions},
    };
    auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                              [&](const auto& entry) { return entry.first == path; });
    const bool isPicture = path.starts_with(kPicturePrefix);
    // The path is judged before the method, so a POST to an unknown path gets 404, not 405.
    if (route == std::end(kRoutes) && !isPicture) {
        return Reply{404, "not found", "text/plain; charset=utf-8", {}};
    }
    // A score post is a GET that writes, so HEAD must not run it: HEAD on /api/u.php gets 405 with
    // "GET" as the allowed method, while HEAD on /api/top.php runs like a GET.
    const bool stores = route != std::end(kRoutes) && route->second == &Api::postScore;
    if (method != "GET" && (method != "HEAD" || stores)) {
        return Reply{405, "method not allowed", "text/plain; charset=utf-8", {}, stores ? "GET" : "GET, HEAD"};
    }
    try {
        // Pictures go first because route is the table's end for them and must not be
        // dereferenced.
        if (isPicture) {
            return picture(path.substr(kPicturePrefix.size()));
        }
        return (this->*(route->second))(params);
    } catch (...) {
        return failure(std::current_exception());
    }
}

namespace {

// When not required, a missing app_id comes back without value or reason; an unknown one is
// refused in either case.
Checked<std::string_view> knownApp(const QueryParams& params, const std::vector<std::string>& appIds, bool required) {
    auto raw = single(params, "app_id", required);
    if (raw.value && std::find(appIds.begin(), appIds.end(), *raw.value) == appIds.end()) {
        return {std::nullopt, "unknown app_id"};
    }
    return raw;
}

} // namespace

// post is written only after all three values have passed, so a refused request leaves it
// untouched.
Reply Api::checkPost(const QueryParams& params, Post& post) const {
    auto app = knownApp(params, appIds_, true);
    if (!app.value) {
        return badRequest(app.reason);
    }
    auto did = deviceId(params);
    if (!did.value) {
        return badRequest(did.reason);
    }
    auto score = wholeNumber(params, "score", 0, kMaxScore);
    if (!score.value) {
        return badRequest(score.reason);
    }
    post = Post{*app.value, *did.value, *score.value};
    return text({});
}

Reply Api::postScore(const QueryParams& params) const {
    Post post;
    Reply refused = checkPost(params, post);
    if (refused.status != 200) {
        return refused;
    }
    // Waits for the store's outcome, unlike handleThen(). What the store throws is turned into a
    // reply by handle().
    return postAnswer(store_.submit(post.app, post.did, post.score, clock_()), post.score);
}

Reply Api::rankOfScore(const QueryParams& params) const {
    auto app = knownApp(params, appIds_, true);
    if (!app.value) {
        return badRequest(app.reason);
    }
    auto score = wholeNumber(params, "score", 0, kMaxScore);
    if (!score.value) {
        return badRequest(score.reason);
    }
    // The score comes from the request and need not have been posted by anyone.
    return text(std::to_string(store_.rankOf(ranking(*app.value), *score.value)));
}

Reply Api::playerCount(const QueryParams& params) const {
    auto app = knownApp(params, appIds_, true);
    if (!app.value) {
        return badRequest(app.reason);
    }
    return text(std::to_string(store_.playerCount(ranking(*app.value))));
}

Reply Api::topList(const QueryParams& params) const {
    auto app = knownApp(params, appIds_, true);
    if (!app.value) {
        return badRequest(app.reason);
    }
    // Ranks count from 1, so start=1 and len=50 ask for the first fifty.
    auto start = wholeNumber(params, "start", 1, kMaxTopStart);
    if (!start.value) {
        return badRequest(start.reason);
    }
    auto len = wholeNumber(params, "len", 1, kMaxTopLen);
    if (!len.value) {
        return badRequest(len.reason);
    }
    // Read before the data, so an answer is never kept under a newer stamp.
    const auto stamp = store_.changeStamp();
    // Holds the app id, not the ranking read. If serveReplays() changed the ranking after answers
    // were kept, the old ones would still be given out until the stamp moved on.
    auto key = std::make_tuple(std::string(*app.value), *start.value, *len.value);
    // A store that gives no stamp is queried each time, and nothing is kept.
    if (stamp) {
        std::lock_guard lock(topAnswers_->mutex);
        const auto found = topAnswers_->kept.find(key);
        if (found != topAnswers_->kept.end() && found->second.stamp == *stamp) {
            return Reply{200, found->second.body, kJson, {}};
        }
    }
    // Written directly, the busiest answer of the service: pseudonyms are hex
    // and scores whole numbers, so nothing needs escaping. The bytes are those a
    // JSON library writes compactly: [{"did":"…","score":N},…].
    const auto entries = store_.top(ranking(*app.value), *start.value, *len.value);
    std::string body;
    // Room for the whole text in one allocation: 2 for the brackets and, per entry, 24 for the
    // fixed text (20 bytes with the comma), the pseudonym, and 20 for the longest signed 64-bit
    // number.
    body.reserve(2 + entries.size() * (24 + Pseudonymizer::kPseudonymLength + 20));
    body += '[';
    for (const auto& entry : entries) {
        // A size of 1 means that only the bracket is there, so the first entry goes without a
        // comma. With no entries the answer is [].
        body += body.size() == 1 ? "{\"did\":\"" : ",{\"did\":\"";
        // Made with the plain app id even when the entries come from the verified ranking, so a
        // device's pseudonym does not depend on which ranking is shown.
        body += pseudonyms_.pseudonym(*app.value, entry.deviceId);
        body += "\",\"score\":";
        body += std::to_string(entry.score);
        body += '}';
    }
    body += ']';
    if (stamp) {
        std::lock_guard lock(topAnswers_->mutex);
        if (topAnswers_->kept.size() >= TopAnswers::kMaxKept) {
            topAnswers_->kept.clear();
        }
        // Replaces an answer kept under an older stamp. Two requests may have built the same page
        // at once; the later one wins, and a stale stamp only means that the next lookup misses.
        topAnswers_->kept.insert_or_assign(std::move(key), TopAnswers::Kept{*stamp, body});
    }
    return Reply{200, std::move(body), kJson, {}};
}

Reply Api::promotions(const QueryParams& params) const {
    auto app = knownApp(params, appIds_, false);
    // Only a repeated or unknown app_id is an error here; a missing one selects the first app id
    // below.
    if (!app.value && !app.reason.empty()) {
        return badRequest(app.reason);
    }
    // The game's feed request names a campaign, not an app; it is checked like
    // any other input but does not select entries.
    auto cid = single(params, "cid", false);
    // cid is optional, so a reason can only mean that it was sent twice.
    if (!cid.reason.empty()) {
        return badRequest(cid.reason);
    }
    if (cid.value && !isValidId(*cid.value)) {
        return badRequest("bad cid: 1 to 64 characters from A-Z a-z 0-9 . _ -");
    }
    const std::string_view appId = app.value ? *app.value : std::string_view(appIds_.front());
    return Reply{200, promo_.jsonFor(appId), kJson, {}};
}

Reply Api::picture(std::string_view name) const {
    Picture found = pictures_.find(name);
    // missing and notServed look the same to the client; only the log note tells them apart.
    switch (found.result) {
    case PictureLookup::found: return Reply{200, std::move(found.bytes), std::move(found.contentType), {}};
    case PictureLookup::badName: return badRequest("bad picture name");
    case PictureLookup::missing: return Reply{404, "not found", "text/plain; charset=utf-8", {}};
    case PictureLookup::notServed: return Reply{404, "not found", "text/plain; charset=utf-8", "not a regular file"};
    }
    // Reached only if find() returns a result that no case above names.
    return Reply{500, "internal error", "text/plain; charset=utf-8", "unknown picture lookup"};
}

namespace {
Reply replyOf(ReplayAnswer a) {
    Reply reply{a.status, std::move(a.body), a.json ? kJson : "text/plain; charset=utf-8", std::move(a.logNote)};
    reply.retryAfter = std::move(a.retryAfter);
    return reply;
}
} // namespace

Reply Api::uploadReplay(const QueryParams& params, std::string_view body) const {
    auto app = knownApp(params, appIds_, true);
    if (!app.value) {
        return badRequest(app.reason);
    }
    auto did = deviceId(params);
    if (!did.value) {
        return badRequest(did.reason);
    }
    return replyOf(replays_->upload(*app.value, *did.value, body, clock_()));
}

void Api::uploadReplayThen(const QueryParams& params, std::string_view body, std::function<void(Reply)> done) const {
    auto app = knownApp(params, appIds_, true);
    if (!app.value) {
        done(badRequest(app.reason));
        return;
    }
    auto did = deviceId(params);
    if (!did.value) {
        done(badRequest(did.reason));
        return;
    }
    // If this throws before it takes the upload on, handleThen() still answers, because the
    // function moved in here is only a wrapper around the one it shares.
    replays_->uploadThen(*app.value, *did.value, body, clock_(),
                         [done = std::move(done)](ReplayAnswer a) { done(replyOf(std::move(a))); });
}

Reply Api::replayAtRank(const QueryParams& params) const {
    auto app = knownApp(params, appIds_, true);
    if (!app.value) {
        return badRequest(app.reason);
    }
    auto rank = wholeNumber(params, "rank", 1, kMaxTopStart);
    if (!rank.value) {
        return badRequest(rank.reason);
    }
    // Reads the verified ranking whatever requireVerified_ says, and just the one entry at that
    // rank.
    const auto entries = store_.top(verifiedRanking(*app.value), *rank.value, 1);
    if (!entries.empty()) {
        // The replay is kept under the plain app id and fetched in a second call, so the device's
        // best may have changed in between. If the rank shows 900 and the replay is for 950, the
        // answer is 404, not a replay that does not match the rank.
        if (auto kept = store_.replayOf(*app.value, entries.front().deviceId);
            kept && kept->score == entries.front().score) {
            return Reply{200, std::move(kept->bytes), "application/octet-stream", {}};
        }
    }
    return Reply{404, "no verified replay at that rank", "text/plain; charset=utf-8", {}};
}

} // namespace hf::server
