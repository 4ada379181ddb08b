// The cross-promotion feed against a real holdfast-server on 127.0.0.1 (and a
// tiny canned server for answers the real one never gives): what lands in the
// cache, the console lines, the published records and the app-wide event.
#include "CoutCapture.h"
#include "LoopbackServer.h"
#include <gtest/gtest.h>

#include "support/FreshContext.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StartUp.h"
#include "code/RunState.h"
#include "engine/AppEvents.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Services.h"
#include "qorb/ExitQORB.h"
#include "server/ServerProcess.h"
#include "server/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace feed = qorb::ExitQORB;
using code::run;
using hf::server::test::readFile;
using hf::server::test::ServerLaunch;
using hf::server::test::ServerProcess;
using hf::server::test::TempDir;
using hftest::CannedAnswer;
using hftest::CannedServer;
using hftest::countOf;
using hftest::RefusingPort;

// The feed prints one of these two lines for each entry it looks up, depending on whether the
// picture is already in the cache. Tests compare the whole console text, so the spaces and line
// ends count.
constexpr const char* kExist = "ExitQORB:   fileExist\n";
constexpr const char* kNoExist = "ExitQORB:   fileNoExist\n";

// Has no slash at the end, so callers append a path that begins with one.
std::string base(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Sorted because a directory iterator gives names in no fixed order. A folder that does not exist
// sets ec and yields an empty list, so "no cache folder" and "empty cache folder" look the same to
// callers. Subfolders are listed too.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh context with its data in a temporary folder; useService makes it
// again, pointed at a promotion service, and counts the feed's events with the
// number of records published at each.
class PromoTest : public ::testing::Test {
protected:
    // The requests must go straight to the loopback servers even where the environment sets a
    // proxy. Both spellings are set because HTTP clients differ in which one they read, and the
    // final 1 replaces a value already there.
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        // Must exist before addPicture writes into it, since an ofstream does not create folders.
        fs::create_directories(dir_ / "pictures");
    }

    // Call this before running the feed, and again for each further run in one test. Records and
    // listeners start afresh, while the data folder on disk stays, so pictures cached earlier or
    // placed by putInCache are still found.
    void useService(const std::string& url, const std::string& androidPackage = "") {
        engine::ContextOptions options;
        options.dataDir = (dir_ / "data").string();
        options.settings.promoUrl = url;
        options.system.androidPackageName = androidPackage;
        testing_support::renewContext(std::move(options));
        events_.clear();
        // Added after the renewal so that it listens on the new context. The size is read when the
        // event arrives, so {1, 2} means a first event with one record in and a second with two.
        engine::appEvents().addListener(feed::kEventName, [this] { events_.push_back(run().fileQORB.size()); });
    }

    // The real service with a feed for its default app, pictures from the
    // test's folder.
    std::unique_ptr<ServerProcess> startServer(const std::string& feedJson) {
        // Port 0 lets the system choose a free port; callers read the real one from port() and
        // only then can build the service address.
        std::vector<std::string> args{"--bind",      "127.0.0.1",
                                      "--port",      "0",
                                      "--db",        (dir_ / "scores.sqlite").string(),
                                      "--promo-dir", (dir_ / "pictures").string()};
        // An empty string means the service runs with no promotion file at all, while "[]" gives
        // it a file whose list is empty.
        if (!feedJson.empty()) {
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before the server process starts.
            std::ofstream(dir_ / "promo.json") << R"({"zorbity": )" << feedJson << "}";
            args.insert(args.end(), {"--promo-file", (dir_ / "promo.json").string()});
        }
        return std::make_unique<ServerProcess>(ServerLaunch{args, {}, dir_ / "server.log"});
    }
    // Reads the log as it stands at the call, so ask for it after the feed has run.
    std::string serverLog() const { return readFile(dir_ / "server.log"); }

    // The file becomes available from startServer's service under /promo/ followed by the name.
    // Binary mode keeps the bytes as given, so a test can compare the downloaded copy with them.
    void addPicture(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / "pictures" / name, std::ios::binary) << bytes;
    }

    fs::path cache() const { return dir_ / "data" / "cache"; }
    // The name must come from pictureFileName, as that is where the feed looks. The content is no
    // image, because being present is enough for the feed to count a picture as found.
    void putInCache(const std::string& img) {
        fs::create_directories(cache());
        std::ofstream(cache() / feed::pictureFileName(img)) << "cached";
    }

    // Starts the feed and delivers answers until no request is left.
    static ::testing::AssertionResult runFeed() {
        // One answer can start further downloads, so the loop asks again whether the client is
        // idle instead of counting requests. The deadline covers the whole run, not each request.
        feed::start();
        const auto deadline = std::chrono::steady_clock::now() + hftest::kLoopbackPatience;
        while (!engine::http().idle()) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "requests never ended";
            // Answers are handled inside step(), on this thread, so records and events do not
            // change while a test is checking them.
            if (engine::http().readyCount() > 0) engine::runtime().step();
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One more step after the last request, so that anything still waiting for a step has run
        // before the caller checks.
        engine::runtime().step();
        return ::testing::AssertionSuccess();
    }

    // Runs the feed; only these console lines, no record and no event.
    void expectNothingPublished(const std::string& lines) {
        // The capture begins before the feed starts and the text must match exactly, so an extra
        // line fails the test as surely as a missing one.
        CoutCapture out;
        ASSERT_TRUE(runFeed());
        EXPECT_EQ(out.text(), lines);
        EXPECT_TRUE(run().fileQORB.empty());
        EXPECT_TRUE(events_.empty());
    }

    // Order matters: records are expected in the order they were published, which differs from the
    // feed's order when a cached picture overtakes a download.
    void expectRecords(const std::vector<std::pair<std::string, std::string>>& imgAndUrl) {
        const auto& files = run().fileQORB;
        // Has to be an ASSERT, since the loop below indexes both lists by the same position.
        ASSERT_EQ(files.size(), imgAndUrl.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].filename, feed::pictureFileName(imgAndUrl[i].first)) << "record " << i + 1;
            EXPECT_EQ(fs::path(files[i].filedirectory), cache()) << "record " << i + 1;
            EXPECT_EQ(files[i].appurl, imgAndUrl[i].second) << "record " << i + 1;
        }
    }

    // GoogleTest builds a new fixture for each test, so every test begins with its own folder and
    // an empty cache.
    TempDir dir_;
    // One element per event, holding the number of records at that moment.
    std::vector<std::size_t> events_;
};

// ---- picture file names ------------------------------------------------------

TEST(PromoFileNames, OrdinaryAddressesKeepTheSeparatorRule) {
    // A run of separators becomes a single '+', and a '+' in the address counts as a separator
    // too: "://" gives one '+', and "a++b+.c" gives "a+b+c". Letters, digits, '-' and '_' stay,
    // with their case.
    struct Case {
        const char* img;
        const char* expected;
    } cases[] = {
        {"http://127.0.0.1:8787/promo/app1.png", "http+127+0+0+1+8787+promo+app1+png"},
        {"http://h/img/a.png?v=2", "http+h+img+a+png+v+2"},
        {"https://a//b..c", "https+a+b+c"},
        {"http://h/a,b&c=d", "http+h+a+b+c+d"},
        {"http://h/a++b+.c", "http+h+a+b+c"},
        {"http://h/Keep_This-One", "http+h+Keep_This-One"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(feed::pictureFileName(c.img), c.expected) << "img " << c.img;
    }
}

// The limit of 137 is 120 bytes of cleaned address, a '-' and 16 hash digits. With no dot or slash
// allowed, a name can be neither ".." nor a path. The unsigned char matters because isalnum is
// undefined for negative values.
bool isPlainSafeName(const std::string& name) {
    if (name.empty() || name.size() > 137) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '_') return false;
    return true;
}

// Looks for a '-' followed by 16 lowercase hex digits, 17 characters in all. isxdigit also accepts
// A to F, hence the extra isupper test. Only the shape is checked, not whether the digits belong
// to the address.
bool endsWithHash(const std::string& name) {
    if (name.size() < 17 || name[name.size() - 17] != '-') return false;
    for (char c : name.substr(name.size() - 16))
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

TEST(PromoFileNames, HostileAddressesGiveDistinctPlainNamesInsideTheCache) {
    // Far beyond the 120 bytes kept; the two addresses built from it differ only in their last
    // byte, so only the hash can tell them apart.
    const std::string longTail(5000, 'a');
    // Their names agree in the first 120 bytes and differ after them.
    const std::string at120 = "http://h/" + std::string(113, 'p');
    struct Case {
        std::string img;
        bool hashed; // cut, changed beyond the separator rule, or not an http(s) address
    } cases[] = {
        {"../", true},
        {"../../etc/passwd", true},
        {"/etc/passwd", true},
        {"http://h/../../x.png", false},
        {"http://h/a\\..\\..\\b.png", true},
        {"C:\\Windows\\win.ini", true},
        {"http://h/a\nb.png", true},
        {std::string("http://h/a\0b.png", 16), true},
        {"http://h/\x01\x7f.png", true},
        {"http://h/" + longTail, true},
        {"http://h/" + longTail + "b", true},
        {".", true},
        {"..", true},
        {at120 + "x", true},
        {at120 + "y", true},
        {"http://h/caf\xC3\xA9.png", true},
        {"http://h/a%2e%2e.png", true},
        {"http://h/a-0123456789abcdef", true},
        {"-", true},
    };
    // Collects the names of all cases, so two addresses that share a file fail the test even if
    // each name is well formed.
    std::set<std::string> seen;
    // Need not exist, as only path arithmetic is done with it.
    const fs::path cacheDir = "/data/cache";
    for (const auto& c : cases) {
        const std::string name = feed::pictureFileName(c.img);
        // Shortened so that a failure message does not carry thousands of letters.
        const std::string shown = c.img.size() > 40 ? c.img.substr(0, 40) + "..." : c.img;
        SCOPED_TRACE("img \"" + shown + "\" gave \"" + name + "\"");
        EXPECT_TRUE(isPlainSafeName(name));
        EXPECT_EQ(endsWithHash(name), c.hashed);
        // A name with a slash would add a level, and an absolute one would replace the cache
        // folder entirely; either changes the parent path.
        EXPECT_EQ((cacheDir / name).parent_path(), cacheDir);
        EXPECT_TRUE(seen.insert(name).second) << "shared with an earlier img";
    }
    EXPECT_EQ(feed::pictureFileName(at120 + "x").substr(0, 120), "http+h+" + std::string(113, 'p'));
    EXPECT_EQ(feed::pictureFileName(at120 + "x").size(), 120u + 17u);
}

// An address whose cleaned name spells out another address's hashed name must
// not take that address's file: each would find the other's picture cached.
TEST(PromoFileNames, AnAddressSpellingAnotherOnesHashedNameGetsAFileOfItsOwn) {
    const std::string hashedAddress = "http://h/a\x01";
    const std::string hashedName = feed::pictureFileName(hashedAddress);
    ASSERT_TRUE(endsWithHash(hashedName)) << hashedName;
    // The control byte must turn into '+' before the tag. Otherwise the address built below would
    // not spell this name, and the test would pass without proving anything.
    ASSERT_TRUE(hashedName.starts_with("http+h+a+-")) << hashedName;
    // "http://h/a/-<tag>" cleans to exactly that name by the separator rule.
    const std::string spelling = "http://h/a/-" + hashedName.substr(hashedName.size() - 16);
    const std::string spellingName = feed::pictureFileName(spelling);
    EXPECT_NE(spellingName, hashedName);
    EXPECT_TRUE(isPlainSafeName(spellingName)) << spellingName;
}

// ---- against the real service ---------------------------------------------

TEST_F(PromoTest, ThreeCachedEntriesGiveThreeRecordsAndOneEventAfterTheThird) {
    // Every picture is placed in the cache, so these addresses are never contacted.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"http://127.0.0.1:9/promo/a.png", "http://apps.test/a"},
        {"http://127.0.0.1:9/promo/b.png", "http://apps.test/b"},
        {"http://127.0.0.1:9/promo/c.png", "http://apps.test/c"},
    };
    std::string json = "[";
    for (const auto& [img, url] : entries) {
        // The text is longer than one character once an entry follows the "[", so only the first
        // entry goes without a comma.
        json += (json.size() > 1 ? "," : "") + std::string(R"({"img":")") + img + R"(","url":")" + url + R"("})";
        putInCache(img);
    }
    auto server = startServer(json + "]");
    useService(base(server->port()));
    CoutCapture out;
    ASSERT_TRUE(runFeed());

    EXPECT_EQ(out.text(), std::string(kExist) + kExist + kExist);
    expectRecords(entries);
    // The braces make a list with the single element 3, not three zeros.
    EXPECT_EQ(events_, std::vector<std::size_t>{3}) << "one event, once the third record is in";
    // Each found picture overwrites this field, so the last entry's name remains.
    EXPECT_EQ(run().filename, feed::pictureFileName(entries[2].first));
    EXPECT_EQ(fs::path(run().filedirectory.value_or("")), cache());
    EXPECT_NE(serverLog().find("GET /api/a.php?cid=003001 200"), std::string::npos) << serverLog();
    EXPECT_EQ(serverLog().find("/promo/"), std::string::npos) << "nothing downloaded";
}

TEST_F(PromoTest, CachedAndDownloadedPicturesThenASecondStartFindsBothCached) {
    addPicture("two.png", "PICTURE-TWO");
    // The feed's img addresses name the server, whose port is known only once
    // it runs; a canned feed names them instead and the real server serves
    // the picture.
    auto pictures = startServer("");
    const std::string one = base(pictures->port()) + "/promo/one.png";
    const std::string two = base(pictures->port()) + "/promo/two.png";
    // Queried by the game under exactly this path and query, which is why the canned answer is
    // keyed by both.
    CannedServer feedServer({{"/api/a.php?cid=003001",
                              {200, R"([{"img":")" + one + R"(","url":"http://apps.test/one"},)" + R"({"img":")" + two +
                                        R"(","url":"http://apps.test/two"}])"}}});
    putInCache(one);
    useService(feedServer.base());
    {
        CoutCapture out;
        ASSERT_TRUE(runFeed());
        const std::string name = feed::pictureFileName(two);
        // Both entries are looked up first; the "Network" line follows only when the download has
        // arrived.
        EXPECT_EQ(out.text(), std::string(kExist) + kNoExist + "Network" + name + "\n");
        expectRecords({{one, "http://apps.test/one"}, {two, "http://apps.test/two"}});
        EXPECT_EQ(events_, std::vector<std::size_t>{2}) << "the download brought the count to the entries'";
        EXPECT_EQ(readFile(cache() / name), "PICTURE-TWO");
        EXPECT_EQ(run().filename, feed::pictureFileName(one)) << "only found pictures set filename";
        EXPECT_EQ(filesIn(cache()), (std::vector<std::string>{feed::pictureFileName(one), name}))
            << "no temporary file left";
    }
    // The renewed context has no records, but both files are still on disk, so this run finds them
    // without downloading.
    useService(feedServer.base());
    CoutCapture out;
    ASSERT_TRUE(runFeed());
    EXPECT_EQ(out.text(), std::string(kExist) + kExist);
    // The log spans both runs, so a count of one shows that the second run fetched nothing.
    EXPECT_EQ(countOf(serverLog(), "GET /promo/two.png 200"), 1u) << serverLog();
    EXPECT_EQ(events_, std::vector<std::size_t>{2});
}

TEST_F(PromoTest, EmptyListLogsNodataAndPublishesNothing) {
    // Both ways of having no promotions must end alike: a service without a promotion file, and
    // one whose file holds an empty list.
    for (const std::string json : {"", "[]"}) {
        SCOPED_TRACE(json.empty() ? "no promotion file" : "an empty list");
        auto server = startServer(json);
        useService(base(server->port()));
        expectNothingPublished("nodata\n");
    }
}

TEST_F(PromoTest, FailedDownloadLeavesNoFileAndNoRecord) {
    auto server = startServer("");
    // The picture address points at the service itself, which has no such file.
    const std::string img = base(server->port()) + "/promo/absent.png";
    CannedServer feedServer(
        {{"/api/a.php?cid=003001", {200, R"([{"img":")" + img + R"(","url":"http://apps.test/x"}])"}}});
    useService(feedServer.base());
    expectNothingPublished(std::string(kNoExist) + "Network error - download failed\n");
    EXPECT_TRUE(filesIn(cache()).empty()) << "found " << filesIn(cache()).size() << " files";
    // Shows that the download really reached the service and was refused there, so the empty cache
    // is not due to a request that was never sent.
    EXPECT_NE(serverLog().find("GET /promo/absent.png 404"), std::string::npos) << serverLog();
}

// ---- own entry and package names ---------------------------------------------

TEST_F(PromoTest, TheGameItselfIsSkippedByItsPackageName) {
    // The own entry is recognised by the package name in its url. Without a package name, ABC
    // stands in for it. The two cases also cover a web address and a market address.
    struct Case {
        const char* what;
        std::string package;
        std::string ownUrl;
    } cases[] = {
        {"no package name: ABC", "", "https://store.test/details?id=ABC"},
        {"Android package", "org.holdfast.game", "market://details?id=org.holdfast.game"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        const std::vector<std::pair<std::string, std::string>> foreign = {
            {"http://127.0.0.1:9/p/1.png", "http://apps.test/one"},
            {"http://127.0.0.1:9/p/2.png", "http://apps.test/two"}};
        CannedServer server(
            {{"/api/a.php?cid=003001",
              {200, R"([{"img":")" + foreign[0].first + R"(","url":")" + foreign[0].second + R"("},)" + R"({"img":")" +
                        foreign[1].first + R"(","url":")" + foreign[1].second + R"("},)" +
                        R"({"img":"http://127.0.0.1:9/p/me.png","url":")" + c.ownUrl + R"("}])"}}});
        // Both cases share the fixture's folder, so each begins by clearing the cache and placing
        // only the two foreign pictures.
        fs::remove_all(cache());
        for (const auto& [img, url] : foreign) putInCache(img);
        useService(server.base(), c.package);
        CoutCapture out;
        ASSERT_TRUE(runFeed());
        EXPECT_EQ(out.text(), std::string(kExist) + kExist) << "the own entry is neither looked up nor fetched";
        expectRecords(foreign);
        // The own entry still counts towards the total, so two records never reach three. It is
        // also last, so no cached last entry posts the event at the loop.
        EXPECT_TRUE(events_.empty()) << "three entries, two records: no event";
        EXPECT_EQ(server.requestLines().size(), 1u);
    }
}

TEST_F(PromoTest, CachedLastEntryPostsAtTheLoopAndTheDownloadPostsAgain) {
    addPicture("first.png", "FIRST");
    auto pictures = startServer("");
    const std::string first = base(pictures->port()) + "/promo/first.png";
    const std::string last = "http://127.0.0.1:9/p/last.png";
    CannedServer feedServer({{"/api/a.php?cid=003001",
                              {200, R"([{"img":")" + first + R"(","url":"http://apps.test/1"},)" + R"({"img":")" +
                                        last + R"(","url":"http://apps.test/2"}])"}}});
    putInCache(last);
    useService(feedServer.base());
    CoutCapture out;
    ASSERT_TRUE(runFeed());
    EXPECT_EQ(out.text(), std::string(kNoExist) + kExist + "Network" + feed::pictureFileName(first) + "\n");
    // The first event comes when the loop ends on a cached last entry, with one record in. The
    // second comes when the download makes two records for two entries.
    EXPECT_EQ(events_, (std::vector<std::size_t>{1, 2}));
    // The cached picture is published during the loop and the downloaded one afterwards, so the
    // feed's order is reversed.
    expectRecords({{last, "http://apps.test/2"}, {first, "http://apps.test/1"}});
}

// ---- failures and answers the service never gives -----------------------------

TEST_F(PromoTest, FailedRequestLogsOnceAndStartsNothing) {
    RefusingPort closed;
    // The body is a well-formed feed, so the test fails if the status 500 is ignored and the entry
    // is used.
    CannedServer broken(500, R"([{"img":"http://127.0.0.1:9/a.png","url":"u"}])");
    for (const std::string& url : {base(closed.port()), broken.base()}) {
        SCOPED_TRACE(url);
        useService(url);
        expectNothingPublished("NetWork error\n");
    }
}

TEST_F(PromoTest, AnswersThatAreNotAListOfEntriesAreSkippedWithALine) {
    // A valid JSON list, 200 levels deep, so only its depth can be the reason for refusing it.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // 2u << 20 is 2,097,152 spaces inside an otherwise empty list. Without the size bound this
    // would log "nodata" instead.
    const std::string huge = "[" + std::string(2u << 20, ' ') + "]";
    // Entries are numbered from 1 in the console lines, and a bad one does not stop the loop: all
    // five in the last case get their own line. An img that is a number or an empty string counts
    // as missing.
    struct Case {
        const char* what;
        std::string body;
        std::string lines;
    } cases[] = {
        {"an object", R"({"img":"http://h/a.png","url":"u"})", "ExitQORB:   feed is not a list\n"},
        {"not JSON", "<html>", "ExitQORB:   feed is not a list\n"},
        {"nested too deeply", deep, "ExitQORB:   feed is not a list\n"},
        {"larger than the bound", huge, "ExitQORB:   feed is not a list\n"},
        {"entries without url or img",
         R"([{"url":"http://apps.test/1"},{"img":"http://h/b.png"},{"img":5,"url":"u"},{"img":"","url":"u"},"text"])",
         "ExitQORB:   entry 1 has no url or img\nExitQORB:   entry 2 has no url or img\n"
         "ExitQORB:   entry 3 has no url or img\nExitQORB:   entry 4 has no url or img\n"
         "ExitQORB:   entry 5 has no url or img\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server({{"/api/a.php?cid=003001", {200, c.body}}});
        useService(server.base());
        expectNothingPublished(c.lines);
        EXPECT_EQ(server.requestLines().size(), 1u) << "nothing downloaded";
    }
}

TEST_F(PromoTest, HostilePictureAddressesLandAsPlainFilesInTheCache) {
    // No path is listed, so every request gets this answer, however the client rewrites the dots
    // in the address.
    CannedServer server({}, CannedAnswer{200, "PIC"});
    const std::string b = server.base();
    const std::vector<std::string> imgs = {b + "/a/../../../escape.png", b + "/%2e%2e/%2e%2e/up.png",
                                           b + "/" + std::string(3000, 'z'), b + "/q?x=../../y"};
    std::string json = "[";
    for (const auto& img : imgs)
        json += (json.size() > 1 ? "," : "") + std::string(R"({"img":")") + img + R"(","url":"u"})";
    CannedServer feedServer({{"/api/a.php?cid=003001", {200, json + "]"}}});
    useService(feedServer.base());
    CoutCapture out;
    ASSERT_TRUE(runFeed());
    std::vector<std::string> expected;
    for (const auto& img : imgs) expected.push_back(feed::pictureFileName(img));
    // filesIn returns sorted names, so the expected ones are sorted too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(cache()), expected) << out.text();
    // A picture that climbed one level out of the cache would show up here.
    EXPECT_EQ(filesIn(dir_ / "data"), std::vector<std::string>{"cache"}) << "nothing beside the cache";
    EXPECT_EQ(run().fileQORB.size(), imgs.size());
    // None of the pictures is cached, so the loop posts nothing and the single event comes with
    // the last download.
    EXPECT_EQ(events_, std::vector<std::size_t>{imgs.size()});
}

// ---- start-up -----------------------------------------------------------------

TEST_F(PromoTest, StartUpAsksForTheFeedOnceOnThePromotionAddress) {
    CannedServer server(200, "[]");
    engine::setResourceRoot(HF_TEST_RES_DIR);
    useService(server.base());
    CoutCapture out;
    // The feed is started by startUp itself. runFeed would call start() as well and send a second
    // request, so the waiting is done by hand below.
    startUp({});
    const auto deadline = std::chrono::steady_clock::now() + hftest::kLoopbackPatience;
    // Waits for one answer to be ready. If the time runs out the loop just ends, and the missing
    // "nodata" line fails the test.
    while (engine::http().readyCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    engine::runtime().step();
    EXPECT_EQ(server.requestLines(), std::vector<std::string>{"GET /api/a.php?cid=003001 HTTP/1.1"});
    // Counted rather than compared whole, so other lines printed during start-up do not matter.
    EXPECT_EQ(countOf(out.text(), "nodata\n"), 1u) << out.text();
}

} // namespace
