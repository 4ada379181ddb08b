// The listener stopped while a post is answered from another thread (as the
// store's commit thread answers it): that thread must never hold the
// connection's last reference, which it would drop after letting the loop's
// work go, when the service may already be gone. The worst moment is made
// likely: the answering thread lets the work go at the lowest priority, on the
// one core every thread of the test shares, so the threads it wakes take the
// core, and the service ends and is destroyed before it runs again.
#include "server/Api.h"
#include "server/HttpService.h"
#include "server/PromoFeed.h"
#include "server/Pseudonym.h"
#include "server/ScoreStore.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace hf::server {
namespace {

// Takes posts and answers them when told, from the caller's thread.
class LaterStore final : public ScoreStore {
public:
    void waitForPost() {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [&] { return done_ != nullptr; });
    }
    void answer() { done_(SubmitOutcome::recorded, nullptr); }
    void forget() { done_ = nullptr; }

private:
    SubmitOutcome doSubmit(std::string_view, std::string_view, std::int64_t, std::int64_t) override {
        return SubmitOutcome::recorded;
    }
    void doSubmitThen(std::string_view, std::string_view, std::int64_t, std::int64_t, SubmitDone done) override {
        std::lock_guard lock(mutex_);
        done_ = std::move(done);
        posted_.notify_all();
    }
    std::int64_t doCountAbove(std::string_view, std::int64_t) const override { return 0; }
    std::int64_t doPlayerCount(std::string_view) const override { return 0; }
    std::vector<RankedScore> doTop(std::string_view, std::int64_t, std::int64_t) const override { return {}; }
    std::optional<std::int64_t> doDeviceBest(std::string_view, std::string_view) const override { return std::nullopt; }
    void doKeepReplay(std::string_view, std::string_view, std::int64_t, std::string_view) override {}
    std::optional<KeptReplay> doReplayOf(std::string_view, std::string_view) const override { return std::nullopt; }

    std::mutex mutex_;
    std::condition_variable posted_;
    SubmitDone done_;
};

bool refusesConnections(int port) {
    const int fd = connectToLoopback(port);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd < 0;
}

// This thread and every thread it starts on the core it runs on, until the end of the scope.
class OnOneCore {
public:
    OnOneCore() {
        pinned_ = ::pthread_getaffinity_np(::pthread_self(), sizeof before_, &before_) == 0;
        const int cpu = ::sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        if (cpu >= 0) {
            CPU_SET(cpu, &one);
        }
        pinned_ = pinned_ && cpu >= 0 && ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
    }
    ~OnOneCore() {
        if (pinned_) {
            ::pthread_setaffinity_np(::pthread_self(), sizeof before_, &before_);
        }
    }
    OnOneCore(const OnOneCore&) = delete;
    OnOneCore& operator=(const OnOneCore&) = delete;
    bool pinned() const { return pinned_; }

private:
    cpu_set_t before_{};
    bool pinned_ = false;
};

TEST(HttpServiceStop, APostAnsweredFromAnotherThreadDoesNotOutliveTheService) {
    // A use of freed memory need not crash at once, so a few hundred stops
    // (under 1 ms each on a core of its own); on a crowded core, where the
    // answering thread waits long for its turn, fewer.
    const auto enough = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int round = 0; round < 200 && std::chrono::steady_clock::now() < enough; ++round) {
        OnOneCore core;
        if (!core.pinned()) {
            GTEST_SKIP() << "this thread cannot be kept on one core";
        }
        LaterStore store;
        Pseudonymizer pseudonyms("stop-test-key-0123456789");
        PromoFeed promo;
        Api api(store, pseudonyms, promo, {"zorbity"});
        auto service = std::make_unique<HttpService>(api, nullptr, HttpSettings{.threads = 2});
        const int port = service->port();
        std::thread serving([&] { EXPECT_TRUE(service->run()); });

        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
        std::thread answering([&] {
            store.waitForPost();
            store.answer();
            // The lowest priority there is without privileges: the threads this
            // one wakes take the core from it.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopped; });
            lock.unlock();
            store.forget(); // the loop's work goes, and then whatever else the answer held
        });

        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        auto posted = client.Get("/api/u.php?app_id=zorbity&did=d&score=5");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->body, "ok");
        client.stop();

        service->stop();
        while (!refusesConnections(port)) {
            std::this_thread::yield();
        }
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
        serving.join();
        service.reset(); // as the program does once serving has ended
        answering.join();
    }
}

} // namespace
} // namespace hf::server
