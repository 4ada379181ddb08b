// Runtime contexts: a fresh context is a fresh world, contexts do not see each
// other, and the state a layer keeps in one goes with it, newest first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Context.h"
#include "engine/Display.h"
#include "engine/Http.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Storage.h"
#include "engine/Timer.h"
#include "engine/backends/Backends.h"
#include "support/FreshContext.h"

namespace {

using testing_support::FreshContext;

// Checks that engine state belongs to the current context. The tests put timers, groups, scenes
// and locals into one context, make another current for a block, and look at both sides of the
// change. FreshContext and ContextScope are tied to a block, so leaving it brings the earlier
// context back. The later tests swap hooks of the headless backend for recorders, which write to
// globals that each test clears before it reads them.
TEST(Context, AFreshContextIsAFreshWorldAndTheOldOneResumesUntouched) {
    int outerFired = 0;
    // The count of 0 keeps the timer repeating, so it still has a firing due when the outer
    // context resumes at the end.
    engine::timers().performWithDelay(
        10, [&](const engine::TimerEvent&) { ++outerFired; }, 0);
    engine::newGroup();
    engine::composer().registerScene("A", [] { return nullptr; });
    for (int i = 0; i < 3; ++i) engine::runtime().step();
    const int firedBefore = outerFired;
    engine::Context& outer = engine::context();
    {
        // Current until the end of this block. The five steps taken inside must advance this
        // context's clock and not the outer one's.
        FreshContext inner;
        EXPECT_NE(&engine::context(), &outer);
        EXPECT_EQ(engine::runtime().now(), 0.0);
        EXPECT_EQ(engine::runtime().frame(), 0);
        EXPECT_EQ(engine::timers().activeCount(), 0u);
        EXPECT_EQ(engine::stage().numChildren(), 0);
        EXPECT_FALSE(engine::composer().hasScene("A"));
        for (int i = 0; i < 5; ++i) engine::runtime().step();
        EXPECT_EQ(outerFired, firedBefore) << "the outer context's timer fired in the inner one";
    }
    EXPECT_EQ(&engine::context(), &outer);
    // Still 3, from the steps before the block; the five inner ones do not count here.
    EXPECT_EQ(engine::runtime().frame(), 3);
    // The one child is the group made before the block.
    EXPECT_EQ(engine::stage().numChildren(), 1);
    EXPECT_TRUE(engine::composer().hasScene("A"));
    engine::runtime().step();
    EXPECT_EQ(outerFired, firedBefore + 1);
}

// Records its teardown: its name, and whether a context was current then.
std::vector<std::string>* g_log = nullptr;
// Each N makes a distinct type, and so a separate local in a context. The number in the log line
// tells which one was destroyed.
template <int N> struct Kept {
    int value = 0;
    ~Kept() {
        if (g_log) g_log->push_back(std::to_string(N) + (engine::hasContext() ? " in a context" : " with none"));
    }
};

TEST(Context, LocalsAreOnePerContextAndGoNewestFirstWhileTheContextIsCurrent) {
    std::vector<std::string> log;
    g_log = &log;
    engine::context().local<Kept<1>>().value = 11;
    {
        FreshContext inner;
        EXPECT_EQ(engine::context().local<Kept<1>>().value, 0) << "a fresh context shares no locals";
        engine::context().local<Kept<1>>().value = 21;
        // Made after Kept<1>, so it must be destroyed before it.
        engine::context().local<Kept<2>>().value = 22;
        // A second request must return the object already made, not a new one.
        EXPECT_EQ(&engine::context().local<Kept<2>>(), &engine::context().local<Kept<2>>());
    }
    // Just the inner context's two locals are gone by now; the outer Kept<1> is alive and still
    // holds 11.
    EXPECT_EQ(log, (std::vector<std::string>{"2 in a context", "1 in a context"}));
    EXPECT_EQ(engine::context().local<Kept<1>>().value, 11);
    // The outer Kept<1> outlives this test's log. With the pointer left set, its destructor would
    // write to a vector that no longer exists.
    g_log = nullptr;
}

TEST(Context, MakingAContextDoesNotMakeItCurrentAScopeDoes) {
    engine::Context& before = engine::context();
    {
        engine::Context lone(engine::backends::headless());
        EXPECT_EQ(&engine::context(), &before) << "making a context does not make it current";
        {
            // The scope ends before lone does, so the earlier context is current again by the time
            // lone is destroyed.
            engine::ContextScope scope(lone);
            EXPECT_EQ(&engine::context(), &lone);
        }
        EXPECT_EQ(&engine::context(), &before);
    }
    EXPECT_EQ(&engine::context(), &before);
}

TEST(Context, StorageNeedsADataDirectory) {
    // A death test runs the statement in a child process, so the abort does not end the test run.
    EXPECT_DEATH(engine::context().storage(), "storage used in a context without a data directory");
}

// What a backend's syncFile saw: the kinds of what storage flushed, in order.
std::vector<std::string> g_synced;
// Gets just a descriptor, so it asks fstat whether that is a folder or a file. It flushes nothing
// and returns 0 for success.
int recordSync(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    g_synced.push_back(S_ISDIR(st.st_mode) ? "folder" : "file");
    return 0;
}

TEST(Context, StorageFlushesThroughTheBackendsSyncAndFallsBackToFsync) {
    // mkdtemp writes the chosen name over the X's, which is why the pattern is a string that can
    // be changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "hf-context-XXXXXX").string();
    const std::string dir = ::mkdtemp(pattern.data());
    engine::Backend syncing = engine::backends::headless();
    syncing.syncFile = recordSync;
    g_synced.clear();
    {
        FreshContext c(testing_support::withDataDir(dir + "/own"), syncing);
        ASSERT_TRUE(engine::context().storage().set("totalCoin", 700.0));
        // The new file, then its folder once the file is in place.
        EXPECT_EQ(g_synced, (std::vector<std::string>{"file", "folder"}));
    }
    // Emptied so that any entry found below must come from the plain backend.
    g_synced.clear();
    {
        FreshContext c(testing_support::withDataDir(dir + "/plain"));
        ASSERT_TRUE(engine::context().storage().set("totalCoin", 700.0));
        EXPECT_TRUE(g_synced.empty()) << "a backend without syncFile uses fsync";
    }
    {
        // Opens the first folder again in a new context, so the 700 has to come from what was
        // written to disk.
        FreshContext c(testing_support::withDataDir(dir + "/own"), syncing);
        auto coins = engine::context().storage().get("totalCoin");
        ASSERT_TRUE(coins.has_value());
        EXPECT_EQ(std::get<double>(*coins), 700.0);
    }
    std::error_code ec;
    // With an error code given, a failed clean-up does not throw and so does not fail the test.
    std::filesystem::remove_all(dir, ec);
}

// The options the backend's HTTP client was made with, and its starts.
struct MadeHttp {
    bool waiting = false;
    int starts = 0;
};
MadeHttp g_http;

// Does no network work: requests return the id 1 and their callbacks are not called. What it
// records is the number of start() calls.
class RecordingHttp final : public engine::HttpClient {
public:
    engine::RequestId get(const std::string&, std::function<void(const engine::HttpResponse&)>) override { return 1; }
    engine::RequestId post(const std::string&, std::string, std::function<void(const engine::HttpResponse&)>) override {
        return 1;
    }
    engine::RequestId download(const std::string&, const std::string&,
                               std::function<void(const engine::HttpDownloadResult&)>) override {
        return 1;
    }
    void cancel(engine::RequestId) override {}
    void start() override { ++g_http.starts; }
    void poll() override {}
    bool idle() const override { return true; }
    std::size_t readyCount() const override { return 0; }
    const std::string& downloadDirectory() const override { return dir_; }

private:
    std::string dir_;
};

// Keeps the option in a global, because the test does not hold the client that the context makes
// through this hook.
std::unique_ptr<engine::HttpClient> makeRecordingHttp(const engine::HttpOptions& o) {
    g_http.waiting = o.waitForStart;
    return std::make_unique<RecordingHttp>();
}

TEST(Context, AWindowsHttpClientWaitsForTheFirstFrame) {
    struct Case {
        bool afterFirstFrame;
        bool madeBeforeTheFrame;
        bool waiting;
        int startsAtTheFrame;
    };
    const Case cases[] = {
        {true, true, true, 1},   // made at start-up: waits, started by the first frame
        {true, false, false, 0}, // first asked for after it: sends at once
        {false, true, false, 1}, // headless: never waits (the start is ignored by a started client)
    };
    for (const Case& c : cases) {
        engine::Backend b = engine::backends::headless();
        b.makeHttp = makeRecordingHttp;
        b.httpAfterFirstFrame = c.afterFirstFrame;
        // Cleared for each case, or the starts of earlier rows would add up.
        g_http = {};
        FreshContext fresh(testing_support::withDataDir(""), b);
        if (c.madeBeforeTheFrame) engine::context().http();
        // This call starts a client that exists already. In the second row the client is made
        // after it, so the count stays 0.
        engine::context().firstFrameShown();
        if (!c.madeBeforeTheFrame) engine::context().http();
        EXPECT_EQ(g_http.waiting, c.waiting) << c.afterFirstFrame << c.madeBeforeTheFrame;
        EXPECT_EQ(g_http.starts, c.startsAtTheFrame) << c.afterFirstFrame << c.madeBeforeTheFrame;
    }
}

} // namespace
