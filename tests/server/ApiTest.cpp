// Requests as the HTTP layer hands them over: routing, validation, answers, on
// both stores (the Redis half skips where redis-server is missing).
#include "server/Api.h"

#include "server/PromoFeed.h"
#include "server/Pseudonym.h"
#include "server/SqliteScoreStore.h"

#include "StoreKinds.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hf::server {
namespace {

using test::TempDir;

// Runs each typed test once per store kind, calling the Api directly with parsed parameters, so no
// socket or HTTP parsing is involved. SetUp builds the chain from the bottom up: the kind opens a
// store, and the Api is made on top of that store, the pseudonyms and the feed. Members are
// destroyed in reverse order of declaration, so the Api goes first, then the store, then the kind
// that opened it; keep that order when adding fields. Tests reach members through this-> because
// the base class depends on the template parameter.
template <class Kind> class ApiTest : public ::testing::Test {
protected:
    // Optional, so that a kind is constructed only after SetUp has passed the skip check.
    std::optional<Kind> kind;
    std::unique_ptr<ScoreStore> owned;
    // Points at the store held by owned; null until SetUp has run.
    ScoreStore* store = nullptr;
    Pseudonymizer pseudonyms{"api-test-key-0123456789"};
    PromoFeed promo = PromoFeed::fromJson(R"({
        "zorbity": [{"img": "http://promo.test/a.png", "url": "http://promo.test/a", "name": "A"}],
        "second":  [{"img": "http://promo.test/b.png", "url": "http://promo.test/b"}]
    })");
    // Test clock. Each reading adds 1000 before returning, so the first is 1001000 and no two
    // readings are equal. Posts with the same score therefore never share a time.
    std::int64_t now = 1'000'000;
    std::unique_ptr<Api> api;

    void SetUp() override {
        // Must stay ahead of emplace(), so that a store that is missing on this machine skips the
        // test before its kind is constructed.
        HF_SKIP_MISSING_STORE(Kind);
        kind.emplace();
        owned = kind->open();
        store = owned.get();
        api = std::make_unique<Api>(*store, pseudonyms, promo, std::vector<std::string>{"zorbity", "second"},
                                    [this] { return now += 1000; });
    }

    Reply get(const std::string& path, QueryParams params) { return api->handle("GET", path, params); }

    // Submits a score through a GET, since a real POST to this path is answered with 405. The
    // score is a string because parameters reach the Api as raw text.
    Reply post(const std::string& app, const std::string& did, const std::string& score) {
        return get("/api/u.php", {{"app_id", app}, {"did", did}, {"score", score}});
    }
};

TYPED_TEST_SUITE(ApiTest, test::StoreKinds, test::StoreKindNames);

TYPED_TEST(ApiTest, RejectsBadRequestsWithAOneLineReason) {
    struct Case {
        std::string path;
        QueryParams params;
        std::string reason;
    };
    // One character over the limit of 64.
    const std::string longId(65, 'a');
    // Each request has a single fault, so the expected reason doesn't depend on the order in which
    // parameters are checked. Several values sit just outside a range: score 1000000001, start 0
    // and 1000001, len 0 and 101. An app_id that is present but empty counts as unknown, not
    // missing, and an empty did as bad. Parameters are a list of pairs rather than a map, which is
    // what lets a case repeat a key.
    const std::vector<Case> cases = {
        {"/api/u.php", {{"did", "d"}, {"score", "1"}}, "missing app_id"},
        {"/api/u.php", {{"app_id", "nope"}, {"did", "d"}, {"score", "1"}}, "unknown app_id"},
        {"/api/u.php", {{"app_id", "zorbity'--"}, {"did", "d"}, {"score", "1"}}, "unknown app_id"},
        {"/api/u.php", {{"app_id", "zorbity"}, {"app_id", "second"}, {"did", "d"}, {"score", "1"}}, "duplicate app_id"},
        {"/api/u.php", {{"app_id", "zorbity"}, {"score", "1"}}, "missing did"},
        {"/api/u.php",
         {{"app_id", "zorbity"}, {"did", ""}, {"score", "1"}},
         "bad did: 1 to 64 characters from A-Z a-z 0-9 . _ -"},
        {"/api/u.php",
         {{"app_id", "zorbity"}, {"did", longId}, {"score", "1"}},
         "bad did: 1 to 64 characters from A-Z a-z 0-9 . _ -"},
        {"/api/u.php",
         {{"app_id", "zorbity"}, {"did", "x' OR 1=1--"}, {"score", "1"}},
         "bad did: 1 to 64 characters from A-Z a-z 0-9 . _ -"},
        {"/api/u.php", {{"app_id", "zorbity"}, {"did", "a"}, {"did", "b"}, {"score", "1"}}, "duplicate did"},
        {"/api/u.php", {{"app_id", "zorbity"}, {"did", "d"}}, "missing score"},
        {"/api/u.php",
         {{"app_id", "zorbity"}, {"did", "d"}, {"score", "-5"}},
         "bad score: a whole number from 0 to 1000000000"},
        {"/api/u.php",
         {{"app_id", "zorbity"}, {"did", "d"}, {"score", "12.5"}},
         "bad score: a whole number from 0 to 1000000000"},
        {"/api/u.php",
         {{"app_id", "zorbity"}, {"did", "d"}, {"score", "1000000001"}},
         "bad score: a whole number from 0 to 1000000000"},
        {"/api/u.php",
         {{"app_id", "zorbity"}, {"did", "d"}, {"score", "1;DROP TABLE scores"}},
         "bad score: a whole number from 0 to 1000000000"},
        {"/api/pj.php", {{"app_id", "zorbity"}}, "missing score"},
        {"/api/pj.php", {{"app_id", "zorbity"}, {"score", "1e3"}}, "bad score: a whole number from 0 to 1000000000"},
        {"/api/num.php", {}, "missing app_id"},
        {"/api/num.php", {{"app_id", ""}}, "unknown app_id"},
        {"/api/top.php", {{"app_id", "zorbity"}, {"len", "10"}}, "missing start"},
        {"/api/top.php",
         {{"app_id", "zorbity"}, {"start", "0"}, {"len", "10"}},
         "bad start: a whole number from 1 to 1000000"},
        {"/api/top.php",
         {{"app_id", "zorbity"}, {"start", "1000001"}, {"len", "10"}},
         "bad start: a whole number from 1 to 1000000"},
        {"/api/top.php", {{"app_id", "zorbity"}, {"start", "1"}}, "missing len"},
        {"/api/top.php",
         {{"app_id", "zorbity"}, {"start", "1"}, {"len", "0"}},
         "bad len: a whole number from 1 to 100"},
        {"/api/top.php",
         {{"app_id", "zorbity"}, {"start", "1"}, {"len", "101"}},
         "bad len: a whole number from 1 to 100"},
        {"/api/a.php", {{"app_id", "nope"}}, "unknown app_id"},
        {"/api/a.php", {{"cid", "0030 01"}}, "bad cid: 1 to 64 characters from A-Z a-z 0-9 . _ -"},
        {"/api/a.php", {{"cid", "1"}, {"cid", "2"}}, "duplicate cid"},
    };
    for (const auto& c : cases) {
        // Rebuilt only for the failure message; the Api gets the pairs themselves.
        std::string query;
        for (const auto& [k, v] : c.params) {
            query += k + "=" + v + "&";
        }
        Reply reply = this->get(c.path, c.params);
        EXPECT_EQ(reply.status, 400) << c.path << "?" << query;
        EXPECT_EQ(reply.body, c.reason) << c.path << "?" << query;
        EXPECT_EQ(reply.body.find('\n'), std::string::npos);
    }
    // The u.php cases with a fault in did or score name a real app, so a write made before
    // validation finished would show up in this count.
    EXPECT_EQ(this->store->playerCount("zorbity"), 0) << "a rejected request stored something";
}

TYPED_TEST(ApiTest, UnknownPathsAndOtherMethods) {
    // Paths match exactly: a trailing slash, other letter case or an unresolved dot segment each
    // gives 404 instead of being normalised.
    EXPECT_EQ(this->get("/", {}).status, 404);
    EXPECT_EQ(this->get("/api/u.php/", {}).status, 404);
    EXPECT_EQ(this->get("/api/U.PHP", {}).status, 404);
    EXPECT_EQ(this->get("/api/../api/num.php", {}).status, 404);
    // The parameters would be accepted in a GET, so the method alone causes the 405, and the count
    // below shows that nothing was written.
    Reply posted = this->api->handle("POST", "/api/u.php", {{"app_id", "zorbity"}, {"did", "d"}, {"score", "1"}});
    EXPECT_EQ(posted.status, 405);
    EXPECT_EQ(this->store->playerCount("zorbity"), 0);
    EXPECT_EQ(this->api->handle("HEAD", "/api/num.php", {{"app_id", "zorbity"}}).status, 200);
}

TYPED_TEST(ApiTest, PostKeepsTheBestAndAnswersWhetherItChanged) {
    EXPECT_EQ(this->post("zorbity", "dev1", "100").body, "ok");
    EXPECT_EQ(this->post("zorbity", "dev1", "100").body, "unchanged");
    EXPECT_EQ(this->post("zorbity", "dev1", "7").body, "unchanged");
    EXPECT_EQ(this->post("zorbity", "dev1", "101").body, "ok");
    EXPECT_EQ(this->get("/api/num.php", {{"app_id", "zorbity"}}).body, "1");
    // Shows that 101 replaced 100: one best now lies above 100, so its rank is 2. Had 100 stayed
    // the best, the answer would be 1.
    EXPECT_EQ(this->get("/api/pj.php", {{"app_id", "zorbity"}, {"score", "100"}}).body, "2");
}

TYPED_TEST(ApiTest, RankAndCountWithTies) {
    this->post("zorbity", "a", "500");
    this->post("zorbity", "b", "300");
    this->post("zorbity", "c", "300");
    this->post("zorbity", "d", "100");
    this->post("second", "e", "900"); // another app does not count
    EXPECT_EQ(this->get("/api/num.php", {{"app_id", "zorbity"}}).body, "4");
    struct Case {
        std::string score;
        std::string rank;
    };
    // A rank is one more than the number of bests strictly above the score, so ties share a rank
    // and leave a gap after it. For 300 only 500 is above, giving 2; for 299 the scores 500, 300
    // and 300 are above, giving 4; for 0 all four are, giving 5.
    for (const auto& c : std::vector<Case>{{"600", "1"}, {"500", "1"}, {"300", "2"}, {"299", "4"}, {"0", "5"}}) {
        Reply reply = this->get("/api/pj.php", {{"app_id", "zorbity"}, {"score", c.score}});
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, c.rank) << "score " << c.score;
    }
}

TYPED_TEST(ApiTest, TopListCarriesPseudonymsInRankOrder) {
    // Posted before dev-fast with the same score, so it must be listed ahead of it: among equals,
    // the earlier one ranks higher.
    this->post("zorbity", "dev-slow", "300");
    this->post("zorbity", "dev-best", "900");
    this->post("zorbity", "dev-fast", "300");
    Reply reply = this->get("/api/top.php", {{"app_id", "zorbity"}, {"start", "1"}, {"len", "50"}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json");
    // All three device ids start with "dev-", so one search shows that none of them leaks into the
    // answer.
    EXPECT_EQ(reply.body.find("dev-"), std::string::npos) << reply.body;
    auto list = nlohmann::json::parse(reply.body);
    ASSERT_EQ(list.size(), 3u);
    // dump() without arguments writes no whitespace and sorts object keys, so this comparison pins
    // the exact bytes, key order included.
    EXPECT_EQ(reply.body, list.dump()) << "the compact form the game has always read";
    EXPECT_EQ(list[0]["did"], this->pseudonyms.pseudonym("zorbity", "dev-best"));
    EXPECT_EQ(list[0]["score"], 900);
    EXPECT_EQ(list[1]["did"], this->pseudonyms.pseudonym("zorbity", "dev-slow"));
    EXPECT_EQ(list[2]["did"], this->pseudonyms.pseudonym("zorbity", "dev-fast"));
    EXPECT_EQ(list[2]["score"], 300);

    // start counts from 1, so start 2 with len 1 is the second entry, list[1].
    Reply page = this->get("/api/top.php", {{"app_id", "zorbity"}, {"start", "2"}, {"len", "1"}});
    EXPECT_EQ(nlohmann::json::parse(page.body), nlohmann::json::array({list[1]}));
    // With three entries, start 4 is one past the end. That is a valid request with an empty list,
    // not an error.
    Reply past = this->get("/api/top.php", {{"app_id", "zorbity"}, {"start", "4"}, {"len", "100"}});
    EXPECT_EQ(past.status, 200);
    EXPECT_EQ(past.body, "[]");
}

// Pages may be kept between requests, never past a change: each new best, on
// either store, is in the very next page.
TYPED_TEST(ApiTest, TopListFollowsEveryNewBest) {
    // Sends a new request on every call, so each check below sees what the Api answers at that
    // moment.
    auto firstPage = [&] {
        return nlohmann::json::parse(
            this->get("/api/top.php", {{"app_id", "zorbity"}, {"start", "1"}, {"len", "3"}}).body);
    };
    this->post("zorbity", "dev-a", "100");
    EXPECT_EQ(firstPage().size(), 1u);
    EXPECT_EQ(firstPage()[0]["score"], 100);
    this->post("zorbity", "dev-b", "200");
    EXPECT_EQ(firstPage()[0]["score"], 200);
    // Lifts dev-a from 100 past dev-b's 200. The page must be reordered and still hold two
    // entries, as a player's new best replaces the old one.
    this->post("zorbity", "dev-a", "300");
    const auto page = firstPage();
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0]["did"], this->pseudonyms.pseudonym("zorbity", "dev-a"));
    EXPECT_EQ(page[0]["score"], 300);
    this->post("zorbity", "dev-a", "50"); // unchanged
    EXPECT_EQ(firstPage(), page);
}

TYPED_TEST(ApiTest, IgnoresParametersItDoesNotKnow) {
    EXPECT_EQ(this->get("/api/num.php", {{"app_id", "zorbity"}, {"_", "12345"}}).status, 200);
}

TYPED_TEST(ApiTest, PromotionFeedIsScopedByAppAndDefaultsToTheFirstApp) {
    // Without an app_id the answer falls back to the first app given to the Api, here zorbity; the
    // cid is only checked for its form.
    auto forGame = nlohmann::json::parse(this->get("/api/a.php", {{"cid", "003001"}}).body);
    ASSERT_EQ(forGame.size(), 1u);
    EXPECT_EQ(forGame[0]["img"], "http://promo.test/a.png");
    EXPECT_EQ(forGame[0]["url"], "http://promo.test/a");
    EXPECT_EQ(forGame[0]["name"], "A");
    auto second = nlohmann::json::parse(this->get("/api/a.php", {{"app_id", "second"}}).body);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["url"], "http://promo.test/b");
    // The feed entry for this app has no name, and the answer carries an empty one rather than
    // leaving the key out.
    EXPECT_EQ(second[0]["name"], "");
}

TEST(ApiFailure, StoreErrorsBecome500WithTheCauseOnlyInTheLog) {
    TempDir dir;
    SqliteScoreStore store(dir / "scores.db");
    Pseudonymizer pseudonyms("api-test-key-0123456789");
    PromoFeed promo;
    Api api(store, pseudonyms, promo, {"zorbity"}, [] { return 0; });
    // Another connection drops the table behind the store's back.
    sqlite3* other = nullptr;
    // Opened after the store has set up its table, so the store meets the loss only at its next
    // statement.
    ASSERT_EQ(sqlite3_open((dir / "scores.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE scores", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // A valid request, so it passes validation and the failure comes from the store.
    Reply reply = api.handle("GET", "/api/u.php", {{"app_id", "zorbity"}, {"did", "d"}, {"score", "1"}});
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "internal error");
    // SQLite's own message goes to logNote, while the client sees only the fixed text checked
    // above.
    EXPECT_NE(reply.logNote.find("no such table"), std::string::npos) << reply.logNote;
}

// Counts the pages the Api reads from a real store.
class CountingStore final : public ScoreStore {
public:
    // Keeps a reference, so the inner store must outlive this one.
    explicit CountingStore(ScoreStore& inner) : inner_(inner) {}
    // Passed through unchanged, because this is how the Api can learn that the file has changed
    // and a kept page is out of date.
    std::optional<std::uint64_t> changeStamp() const override { return inner_.changeStamp(); }
    // Mutable because doTop, which counts, is const.
    mutable int pagesRead = 0;

private:
    SubmitOutcome doSubmit(std::string_view app, std::string_view did, std::int64_t score, std::int64_t now) override {
        return inner_.submit(app, did, score, now);
    }
    std::int64_t doCountAbove(std::string_view app, std::int64_t score) const override {
        // Turns a rank back into a count: rank is one more than the number of scores above, so
        // rank 4 means 3 above.
        return inner_.rankOf(app, score) - 1;
    }
    std::int64_t doPlayerCount(std::string_view app) const override { return inner_.playerCount(app); }
    std::vector<RankedScore> doTop(std::string_view app, std::int64_t start, std::int64_t len) const override {
        ++pagesRead;
        return inner_.top(app, start, len);
    }
    std::optional<std::int64_t> doDeviceBest(std::string_view app, std::string_view did) const override {
        return inner_.deviceBest(app, did);
    }
    void doKeepReplay(std::string_view app, std::string_view did, std::int64_t score, std::string_view r) override {
        inner_.keepReplay(app, did, score, r);
    }
    std::optional<KeptReplay> doReplayOf(std::string_view app, std::string_view did) const override {
        return inner_.replayOf(app, did);
    }
    ScoreStore& inner_;
};

// The SQLite store tells when its file changed, also by another program (an
// operator removing a cheater with the sqlite3 tool while the service runs):
// a page is read once per change, and the edit shows at the next request.
TEST(ApiTopAnswers, AreReadOncePerChangeOfTheFileWhoeverMadeIt) {
    TempDir dir;
    SqliteScoreStore sqlite(dir / "scores.db");
    CountingStore store(sqlite);
    Pseudonymizer pseudonyms("api-test-key-0123456789");
    PromoFeed promo;
    std::int64_t now = 0;
    Api api(store, pseudonyms, promo, {"zorbity"}, [&] { return ++now; });
    auto post = [&](const char* did, const char* score) {
        return api.handle("GET", "/api/u.php", {{"app_id", "zorbity"}, {"did", did}, {"score", score}}).body;
    };
    // Makes a full request each time. Whether the store is read for it is up to the Api, and
    // pagesRead shows which happened.
    auto page = [&](const char* start = "1") {
        return nlohmann::json::parse(
            api.handle("GET", "/api/top.php", {{"app_id", "zorbity"}, {"start", start}, {"len", "50"}}).body);
    };
    post("honest", "100");
    post("cheater", "999999");
    // Three requests for the same page in a row; only the first may reach the store.
    ASSERT_EQ(page().size(), 2u);
    EXPECT_EQ(page().size(), 2u);
    EXPECT_EQ(page().size(), 2u);
    EXPECT_EQ(store.pagesRead, 1) << "the same page, nothing changed: read once";
    page("2");
    EXPECT_EQ(store.pagesRead, 2) << "another page is another answer";
    // A score below the best leaves the table as it was, so the page asked for next must come from
    // what the Api kept, and the count stays at 2.
    EXPECT_EQ(post("honest", "50"), "unchanged");
    page();
    EXPECT_EQ(store.pagesRead, 2) << "a post that changes nothing keeps the page";

    sqlite3* other = nullptr;
    // A second connection to the same file stands in for the outside program; the Api takes no
    // part in this change.
    ASSERT_EQ(sqlite3_open((dir / "scores.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "DELETE FROM scores WHERE did = 'cheater'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The first request after the edit already lacks the deleted row, at the cost of exactly one
    // more read, from 2 to 3. The remaining 100 also confirms that the post of 50 did not lower
    // the best.
    const auto edited = page();
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0]["score"], 100);
    EXPECT_EQ(store.pagesRead, 3);
}

} // namespace
} // namespace hf::server
