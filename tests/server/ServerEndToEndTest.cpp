// The real holdfast-server binary over loopback HTTP, started and stopped here.
#include "server/Pseudonym.h"
#include "server/SqliteScoreStore.h"

#include "ServerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hf::server {
namespace {

using test::readFile;
using test::ServerLaunch;
using test::ServerProcess;
using test::TempDir;

// What a test sees of a response. When the connection fails, both fields keep their defaults, so a
// status check fails plainly instead of reading a missing result.
struct Answer {
    int status = 0; // 0: no answer at all
    std::string body;
};

// Starts the service on a database in a temporary folder and talks to it over HTTP. start() may be
// called again after stop(): the paths stay the same, so the second run finds the data of the
// first.
class ServerEndToEnd : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after dir, so it is destroyed first and the folder outlives the server object that
    // works in it.
    std::unique_ptr<ServerProcess> server;

    std::filesystem::path db() const { return dir / "scores.db"; }
    std::filesystem::path log() const { return dir / "server.log"; }

    void start(std::vector<std::string> extraArgs = {}, std::map<std::string, std::string> env = {}) {
        // Port 0 lets the system choose a free port, which the tests then read from
        // server->port(). Extra arguments follow these fixed ones.
        std::vector<std::string> args = {"--bind", "127.0.0.1", "--port", "0", "--db", db().string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        server = std::make_unique<ServerProcess>(
            ServerLaunch{.args = args, .env = std::move(env), .stderrFile = log()});
    }

    int stop(int signal = SIGTERM) {
        const int status = server->stop(signal);
        // Nothing may be sent after this until start() is called again, as the pointer is now
        // empty.
        server.reset();
        // A non-zero status is a failure here, even in a test that ignores the returned value.
        // SIGKILL is the exception, since it cannot end in a clean exit.
        if (status != 0 && signal != SIGKILL) {
            // What the service said before an unclean end (an abort prints its reason there).
            ADD_FAILURE() << "the service ended with " << status << "; its log:\n" << readFile(log());
        }
        return status;
    }

    // target is sent exactly as written: path and already-encoded query.
    Answer send(const std::string& method, const std::string& target) {
        httplib::Client client("127.0.0.1", server->port());
        // The targets are encoded already. Encoding them again would turn %00 into %2500, and the
        // service would see other text than the test means.
        client.set_url_encode(false);
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        // Anything but "POST" is sent as GET.
        httplib::Result result = method == "POST" ? client.Post(target.c_str()) : client.Get(target.c_str());
        if (!result) {
            return {};
        }
        return {result->status, result->body};
    }
    Answer get(const std::string& target) { return send("GET", target); }

    std::string post(const std::string& did, int score) {
        return get("/api/u.php?app_id=zorbity&did=" + did + "&score=" + std::to_string(score)).body;
    }

    nlohmann::json top(const std::string& app = "zorbity", int start = 1, int len = 50) {
        Answer answer = get("/api/top.php?app_id=" + app + "&start=" + std::to_string(start) +
                            "&len=" + std::to_string(len));
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_EQ(answer.status, 200) << answer.body;
        // With exceptions turned off, a body that is not JSON gives a discarded value instead of a
        // throw, and the caller's own checks then fail.
        return nlohmann::json::parse(answer.body, nullptr, false);
    }
};

TEST_F(ServerEndToEnd, AnswersTheGameClientAndStopsCleanlyOnSigterm) {
    start();
    EXPECT_EQ(post("dev-a", 120), "ok");
    EXPECT_EQ(post("dev-b", 300), "ok");
    EXPECT_EQ(post("dev-c", 120), "ok");
    EXPECT_EQ(post("dev-a", 90), "unchanged");
    EXPECT_EQ(post("dev-a", 120), "unchanged");

    // The exact requests the game sends.
    EXPECT_EQ(get("/api/pj.php?app_id=zorbity&score=120").body, "2");
    // Only bests strictly above count. 120 has 300 above it and so ranks second, though two
    // devices share it; 301 has none above.
    EXPECT_EQ(get("/api/pj.php?app_id=zorbity&score=301").body, "1");
    EXPECT_EQ(get("/api/num.php?app_id=zorbity").body, "3");
    nlohmann::json list = top();
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["score"], 300);
    EXPECT_EQ(list[1]["score"], 120);
    EXPECT_EQ(list[2]["score"], 120);
    for (const auto& entry : list) {
        const std::string did = entry["did"];
        // The list shows a 16-character pseudonym in place of the device id, and no piece of the
        // id may show through.
        EXPECT_EQ(did.size(), 16u);
        EXPECT_EQ(did.find("dev"), std::string::npos) << did;
    }
    // A page from place 2 must hold the same entry as the full list, tie and pseudonym included.
    EXPECT_EQ(top("zorbity", 2, 1)[0], list[1]);

    // The service has to be gone before the file check below, since SQLite removes the -wal file
    // when the last connection closes.
    EXPECT_EQ(stop(SIGTERM), 0);
    // A closed SQLite database in WAL mode leaves no -wal file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "scores.db-wal"));
}

// A best the service has answered "ok" for is on disk: killed with SIGKILL
// while clients post side by side (so posts are committed together), the
// database holds at least every acknowledged best.
TEST_F(ServerEndToEnd, EveryAcknowledgedPostSurvivesAKill) {
    start({"--threads", "4"});
    constexpr int kClients = 8;
    constexpr int kAcksBeforeTheKill = 400;
    std::mutex mutex;
    std::condition_variable acked;
    // Shared by the client threads together with acks, and guarded by mutex until they are joined.
    std::map<std::string, int> bestAcked; // device -> highest score answered ok
    int acks = 0;
    std::atomic<bool> killed{false};
    // Copied before the threads start, because stop() resets server while they are still running.
    const int port = server->port();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_connection_timeout(10);
            client.set_read_timeout(10);
            for (int score = 1; !killed; ++score) {
                // Each client has three devices of its own: client 2 posts score 7 for dev-2-1. No
                // other client touches them and the scores rise, so every post is a new best and
                // "ok" is the one right answer.
                const std::string did = "dev-" + std::to_string(c) + "-" + std::to_string(score % 3);
                auto result = client.Get(
                    ("/api/u.php?app_id=zorbity&did=" + did + "&score=" + std::to_string(score)).c_str());
                if (!result || result->status != 200) {
                    return; // the server is gone
                }
                ASSERT_EQ(result->body, "ok");
                // The lock is taken after the answer has arrived, so the map never runs ahead of
                // an acknowledgement and the requests themselves can overlap.
                std::lock_guard lock(mutex);
                bestAcked[did] = score;
                ++acks;
                acked.notify_all();
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        acked.wait(lock, [&] { return acks >= kAcksBeforeTheKill; });
    }
    // A process ended by a signal is reported the way shells do it: 128 + 9 = 137.
    EXPECT_EQ(stop(SIGKILL), 128 + SIGKILL);
    // Set after the kill, so that the clients are still posting when it strikes. Setting it
    // earlier would let them finish in peace and prove nothing.
    killed = true;
    for (auto& client : clients) {
        // From here on the threads are gone, so bestAcked can be read without the lock.
        client.join();
    }
    // Opened directly once the process is gone: the store gives the raw device ids, whereas the
    // service would answer with pseudonyms.
    SqliteScoreStore store(db());
    std::map<std::string, int> stored;
    // There are at most 8 * 3 = 24 devices, so one page of 100 holds them all.
    for (const auto& entry : store.top("zorbity", 1, 100)) {
        stored[entry.deviceId] = static_cast<int>(entry.score);
    }
    for (const auto& [did, score] : bestAcked) {
        // At least, not equal: a post may have reached the disk without its answer reaching the
        // client. A missing device reads as 0 and fails, as acknowledged scores start at 1.
        EXPECT_GE(stored[did], score) << did;
    }
}

TEST_F(ServerEndToEnd, AnswersUncompressedWhateverTheClientAccepts) {
    start();
    post("dev-a", 5);
    httplib::Client client("127.0.0.1", server->port());
    // Keeps the client from unpacking anything, so the checks see the response as it was sent.
    client.set_decompress(false);
    for (const char* target : {"/api/top.php?app_id=zorbity&start=1&len=50", "/api/num.php?app_id=zorbity"}) {
        auto result = client.Get(target, {{"Accept-Encoding", "br, gzip, deflate"}});
        ASSERT_TRUE(result) << target;
        EXPECT_FALSE(result->has_header("Content-Encoding")) << target;
    }
    EXPECT_EQ(client.Get("/api/num.php?app_id=zorbity", {{"Accept-Encoding", "gzip"}})->body, "1");
    EXPECT_EQ(stop(), 0);
}

TEST_F(ServerEndToEnd, SigintStopsCleanlyToo) {
    start();
    EXPECT_EQ(post("dev-a", 1), "ok");
    EXPECT_EQ(stop(SIGINT), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "scores.db-wal"));
    // Read after the stop, when the service has written its last line.
    EXPECT_NE(readFile(log()).find("stopping on SIGINT"), std::string::npos);
}

TEST_F(ServerEndToEnd, RejectsBadRequestsOverHttp) {
    start();
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    const std::string badDid = "bad did: 1 to 64 characters from A-Z a-z 0-9 . _ -";
    const std::string badScore = "bad score: a whole number from 0 to 1000000000";
    // In these targets %2B is a plus sign, %00 a zero byte, %0A a line feed and %C3%A9 a letter
    // outside ASCII. Each must be refused after decoding, with the exact message for the parameter
    // at fault.
    const std::vector<Case> cases = {
        {"/api/u.php?app_id=zorbity&did=dev&score=", 400, badScore},
        {"/api/u.php?app_id=zorbity&did=dev&score=%2B5", 400, badScore},
        {"/api/u.php?app_id=zorbity&did=dev&score=5%00", 400, badScore},
        {"/api/u.php?app_id=zorbity&did=dev&score=1%3BDROP%20TABLE%20scores", 400, badScore},
        {"/api/u.php?app_id=zorbity&did=x%27%29%3B%20DROP%20TABLE%20scores%3B--&score=5", 400, badDid},
        {"/api/u.php?app_id=zorbity&did=a%0Ab&score=5", 400, badDid},
        {"/api/u.php?app_id=zorbity&did=%C3%A9&score=5", 400, badDid},
        {"/api/u.php?app_id=zorbity&did=a&did=b&score=5", 400, "duplicate did"},
        {"/api/u.php?app_id=zorbity%27%20OR%20%271%27%3D%271&did=dev&score=5", 400, "unknown app_id"},
        {"/api/pj.php?app_id=zorbity&score=-1", 400, badScore},
        {"/api/num.php", 400, "missing app_id"},
        {"/api/top.php?app_id=zorbity&start=1&len=1000", 400, "bad len: a whole number from 1 to 100"},
        {"/api/top.php?app_id=zorbity&start=0&len=10", 400, "bad start: a whole number from 1 to 1000000"},
        {"/api/top.php?app_id=zorbity&start=1%20OR%201&len=10", 400, "bad start: a whole number from 1 to 1000000"},
        {"/api/nothing.php", 404, "not found"},
        {"/", 404, "not found"},
        {"/api/u.php/../../etc/passwd", 404, "not found"},
    };
    for (const auto& c : cases) {
        Answer answer = get(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
    }
    // The parameters are valid this time, so the method alone is the reason for the refusal. The
    // count of 0 below shows that it stored nothing either.
    EXPECT_EQ(send("POST", "/api/u.php?app_id=zorbity&did=dev&score=5").status, 405);

    // Nothing of that was stored, and the table is still there.
    EXPECT_EQ(get("/api/num.php?app_id=zorbity").body, "0");
    EXPECT_EQ(post("after-attack", 5), "ok");
    EXPECT_EQ(get("/api/num.php?app_id=zorbity").body, "1");
    EXPECT_EQ(stop(), 0);
}

TEST_F(ServerEndToEnd, PseudonymsAreStableAcrossRestartsWithTheGeneratedKey) {
    start();
    post("dev-a", 500);
    post("dev-b", 400);
    nlohmann::json before = top();
    EXPECT_EQ(stop(), 0);

    // With no key configured the service makes one and keeps it beside the database, under the
    // database's own name with a suffix.
    const auto keyFile = dir / "scores.db-pseudonym.key";
    ASSERT_TRUE(std::filesystem::exists(keyFile));
    struct stat info {};
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    // The mask leaves the permission bits: read and write for the owner, nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    start();
    nlohmann::json after = top();
    // Equal lists across two processes mean that the second run read the key back instead of
    // making a new one.
    EXPECT_EQ(after, before);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0]["did"], after[1]["did"]);
    EXPECT_EQ(stop(), 0);

    // The key never reaches the log.
    const std::string key = readFile(keyFile).substr(0, 64);
    // Just the first 64 characters are searched for, so whatever follows them in the file, such as
    // a line end, cannot hide a match.
    EXPECT_EQ(readFile(log()).find(key), std::string::npos);
}

TEST_F(ServerEndToEnd, PseudonymsFollowTheConfiguredKey) {
    const std::string fileKey = "end-to-end-file-key-0001";
    {
        // A line end follows the key in the file, but the expected pseudonym below is computed
        // without it, so the service must drop it. The temporary stream is closed at the end of
        // the statement, before the service starts.
        std::ofstream(dir / "given.key") << fileKey << "\n";
        ::chmod((dir / "given.key").c_str(), 0600);
    }
    const std::string envKey = "end-to-end-env-key-0002";

    // Both sources are given at once. The check on the pseudonym shows that the key file wins over
    // the environment.
    start({"--pseudonym-key-file", (dir / "given.key").string()}, {{"HOLDFAST_PSEUDONYM_KEY", envKey}});
    post("dev-a", 10);
    EXPECT_EQ(top()[0]["did"], Pseudonymizer(fileKey).pseudonym("zorbity", "dev-a"));
    EXPECT_EQ(stop(), 0);

    start({}, {{"HOLDFAST_PSEUDONYM_KEY", envKey}});
    // The score was posted in the first run, under the other key, and now shows the pseudonym of
    // this one. Pseudonyms are thus made when the list is read, not stored with the score.
    EXPECT_EQ(top()[0]["did"], Pseudonymizer(envKey).pseudonym("zorbity", "dev-a"));
    EXPECT_EQ(stop(), 0);
    // Neither run was without a key, so none may have been generated.
    EXPECT_FALSE(std::filesystem::exists(dir / "scores.db-pseudonym.key"));

    const std::string text = readFile(log());
    EXPECT_EQ(text.find(fileKey), std::string::npos);
    EXPECT_EQ(text.find(envKey), std::string::npos);
}

TEST_F(ServerEndToEnd, AnswersOnlyForTheConfiguredApps) {
    // Naming apps replaces the default: zorbity, accepted in the other tests, is unknown here.
    start({"--app-id", "alpha", "--app-id", "beta"});
    EXPECT_EQ(get("/api/u.php?app_id=alpha&did=dev&score=70").body, "ok");
    EXPECT_EQ(get("/api/u.php?app_id=beta&did=dev&score=20").body, "ok");
    // dev2 outranks dev in beta, which puts dev at index 1 of that list. The comparison of
    // pseudonyms at the end relies on it.
    EXPECT_EQ(get("/api/u.php?app_id=beta&did=dev2&score=30").body, "ok");
    Answer unknown = get("/api/u.php?app_id=zorbity&did=dev&score=5");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.body, "unknown app_id");
    EXPECT_EQ(get("/api/num.php?app_id=alpha").body, "1");
    EXPECT_EQ(get("/api/num.php?app_id=beta").body, "2");
    // beta holds 20 and 30. One of them is above 25, so the rank is 2; alpha's 70 must not count.
    EXPECT_EQ(get("/api/pj.php?app_id=beta&score=25").body, "2");
    // The same device has a different pseudonym in each app.
    EXPECT_NE(top("alpha")[0]["did"], top("beta")[1]["did"]);
    EXPECT_EQ(stop(), 0);
}

TEST_F(ServerEndToEnd, LogsOneLinePerRequestWithoutDeviceIds) {
    start();
    post("very-private-device-7", 42);
    get("/api/top.php?app_id=zorbity&start=1&len=5");
    get("/api/u.php?app_id=zorbity&did=very-private-device-7%0Afake&score=1");
    EXPECT_EQ(stop(), 0);
    const std::string text = readFile(log());
    EXPECT_EQ(text.find("very-private-device"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /api/u.php?app_id=zorbity&did=*&score=42 200 "), std::string::npos) << text;
    // The request had start before len, but the log orders parameters by name.
    EXPECT_NE(text.find("GET /api/top.php?app_id=zorbity&len=5&start=1 200 "), std::string::npos) << text;
    // A refused request gets its line too, with the id masked in the same way. Its id held an
    // encoded line feed, and the check below makes sure that the part after it did not slip
    // through.
    EXPECT_NE(text.find("GET /api/u.php?app_id=zorbity&did=*&score=1 400 "), std::string::npos) << text;
    EXPECT_EQ(text.find("fake"), std::string::npos) << text;
}

TEST_F(ServerEndToEnd, ServesThePromotionFeedFromTheConfiguredFile) {
    {
        std::ofstream(dir / "promo.json")
            << R"({"zorbity": [{"img": "http://127.0.0.1/p/1.png", "url": "http://127.0.0.1/app/1", "name": "One"}]})";
    }
    start({"--promo-file", (dir / "promo.json").string()});
    // This request carries no app_id, only cid. The file groups entries by app, while the answer
    // is a bare list.
    Answer answer = get("/api/a.php?cid=003001");
    ASSERT_EQ(answer.status, 200);
    auto feed = nlohmann::json::parse(answer.body);
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0]["img"], "http://127.0.0.1/p/1.png");
    EXPECT_EQ(feed[0]["url"], "http://127.0.0.1/app/1");
    EXPECT_EQ(stop(), 0);
}

TEST_F(ServerEndToEnd, ServesPicturesFromTheFolderAndNothingOutsideIt) {
    const auto pictures = dir / "pictures";
    std::filesystem::create_directory(pictures);
    std::ofstream(pictures / "app1.png", std::ios::binary) << "PICTURE";
    // Lies next to the pictures folder, so a single step up from there would reach it.
    std::ofstream(dir / "secret.png", std::ios::binary) << "SECRET";
    // The link's own name is inside the folder but its target is not, and the service must answer
    // as if it were absent.
    std::filesystem::create_symlink(dir / "secret.png", pictures / "link.png");
    start({"--promo-dir", pictures.string()});
    // Names holding a separator, a step upwards or a zero byte, plain or encoded (%5C is a
    // backslash), get 400. A well-formed name with nothing to serve gets 404.
    struct Case {
        std::string target;
        int status;
    } cases[] = {
        {"/promo/app1.png", 200},        {"/promo/absent.png", 404},      {"/promo/link.png", 404},
        {"/promo/../secret.png", 400},   {"/promo/..%2Fsecret.png", 400}, {"/promo/%2e%2e%2fsecret.png", 400},
        {"/promo/%2Fetc%2Fpasswd", 400}, {"/promo/..%5Csecret.png", 400}, {"/promo/app1.png%00.png", 400},
    };
    for (const auto& c : cases) {
        const Answer a = get(c.target);
        EXPECT_EQ(a.status, c.status) << c.target << ": " << a.body;
        // Checked whatever the status, so the content cannot leak inside an error body either.
        EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << c.target;
    }
    EXPECT_EQ(get("/promo/app1.png").body, "PICTURE");
    EXPECT_EQ(stop(), 0);
}

TEST_F(ServerEndToEnd, ServesTheBrowserGameBesideTheApi) {
    const auto game = dir / "game";
    std::filesystem::create_directory(game);
    std::ofstream(game / "index.html", std::ios::binary) << "<!doctype html>PAGE";
    std::ofstream(game / "holdfast.wasm", std::ios::binary) << "WASM";
    // Not real gzip data, just a different text, so the body tells which of the two files was
    // sent.
    std::ofstream(game / "holdfast.wasm.gz", std::ios::binary) << "GZ";
    std::ofstream(dir / "secret.txt", std::ios::binary) << "SECRET";
    start({"--web", game.string()});
    httplib::Client client("127.0.0.1", server->port());
    // Needed because the "gzip" file below is no valid gzip: the client has to hand over the body
    // untouched.
    client.set_decompress(false);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html>PAGE");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // Cross-origin isolated (the game's worker shares its memory); the API is not a page.
    EXPECT_EQ(page->get_header_value("Cross-Origin-Opener-Policy"), "same-origin");
    EXPECT_EQ(page->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
    // Says outright that no compression is wanted, so the plain file must come without a
    // Content-Encoding.
    auto plain = client.Get("/holdfast.wasm", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "WASM");
    EXPECT_EQ(plain->get_header_value("Content-Type"), "application/wasm");
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    auto zipped = client.Get("/holdfast.wasm", {{"Accept-Encoding", "gzip, deflate"}});
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->body, "GZ");
    EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
    // Tells caches that the answer depends on Accept-Encoding. Without it a cache could hand the
    // compressed file to a client that did not ask for it.
    EXPECT_EQ(zipped->get_header_value("Vary"), "Accept-Encoding");
    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/absent.js"}) {
        const Answer a = get(target);
        // Any refusal will do here; which status it is does not matter as long as the file is not
        // served.
        EXPECT_NE(a.status, 200) << target;
        EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << target;
    }
    // The API answers as before.
    EXPECT_EQ(get("/api/num.php?app_id=zorbity").body, "0");
    auto api = client.Get("/api/num.php?app_id=zorbity");
    ASSERT_TRUE(api);
    EXPECT_FALSE(api->has_header("Cross-Origin-Embedder-Policy"));
    EXPECT_EQ(stop(), 0);
}

TEST(ServerStartup, RefusesUnusableSettings) {
    TempDir dir;
    const std::string db = (dir / "scores.db").string();
    { std::ofstream(dir / "broken.json") << "{not json"; }
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
    };
    // Exit status 2 stands for a command line that is wrong in itself: a missing --db, a port out
    // of range, a bad app id, an empty folder name. Status 1 stands for settings that read well
    // but cannot be used, such as an absent file or a key that is too short.
    const std::vector<Case> cases = {
        {{"--port", "0"}, {}, 2},
        {{"--db", db, "--port", "99999"}, {}, 2},
        {{"--db", db, "--port", "0", "--app-id", "no spaces"}, {}, 2},
        {{"--db", db, "--port", "0"}, {{"HOLDFAST_PSEUDONYM_KEY", "sh0rt-k3y"}}, 1},
        {{"--db", db, "--port", "0", "--pseudonym-key-file", (dir / "absent.key").string()}, {}, 1},
        {{"--db", db, "--port", "0", "--promo-file", (dir / "broken.json").string()}, {}, 1},
        {{"--db", db, "--port", "0", "--promo-dir", (dir / "no-such-dir").string()}, {}, 1},
        {{"--db", db, "--port", "0", "--promo-dir", ""}, {}, 2},
        {{"--db", (dir / "no-such-dir" / "x.db").string(), "--port", "0"}, {}, 1},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) {
            joined += a + " ";
        }
        // Waits for the service to end by itself. Every case therefore has to be one that it
        // refuses.
        EXPECT_EQ(ServerProcess::runToExit({.args = c.args, .env = c.env, .stderrFile = dir / "err.log"}), c.status)
            << joined;
    }
    // The short key is the fourth of nine cases, so finding its message here relies on later runs
    // adding to err.log instead of replacing it.
    const std::string errors = readFile(dir / "err.log");
    EXPECT_NE(errors.find("shorter than 16 bytes"), std::string::npos) << errors;
    // The message has to give the reason without repeating the key.
    EXPECT_EQ(errors.find("sh0rt-k3y"), std::string::npos) << errors;
}

TEST(ServerStartup, ExitsWithAnErrorWhenThePortIsTaken) {
    TempDir dir;
    // Holds the port for the whole test. The second service gets a database of its own, so the
    // port is the one thing they compete for.
    ServerProcess first({.args = {"--port", "0", "--db", (dir / "a.db").string()}, .stderrFile = dir / "a.log"});
    const int status = ServerProcess::runToExit(
        {.args = {"--port", std::to_string(first.port()), "--db", (dir / "b.db").string()},
         .stderrFile = dir / "b.log"});
    EXPECT_EQ(status, 1);
    EXPECT_NE(readFile(dir / "b.log").find("cannot listen"), std::string::npos);
    // The failed start must not have disturbed the running service, which still stops cleanly.
    EXPECT_EQ(first.stop(), 0);
}

} // namespace
} // namespace hf::server
