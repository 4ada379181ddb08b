#include "server/RedisPool.h"

#include "server/ScoreStore.h"

#include <hiredis/hiredis.h>
#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace hf::server {

namespace {

using Clock = std::chrono::steady_clock;

timeval toTimeval(std::chrono::milliseconds ms) {
    const auto count = ms.count();
    return timeval{static_cast<time_t>(count / 1000), static_cast<suseconds_t>((count % 1000) * 1000)};
}

// Error replies after which the same call may work a little later: a server
// still loading its data, a replica that took over writes from nobody yet, a
// busy script, a cluster in transition.
bool meansTryLater(std::string_view error) {
    for (std::string_view prefix :
         {"LOADING", "READONLY", "MASTERDOWN", "BUSY", "TRYAGAIN", "CLUSTERDOWN", "NOREPLICAS"}) {
        if (error.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string_view errorText(const redisReply& reply) {
    return reply.str ? std::string_view(reply.str, reply.len) : std::string_view();
}

// Sends one command; null when the round trip failed (the reason is in ctx->errstr).
redisReply* roundTrip(redisContext* ctx, std::span<const std::string_view> args) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    argv.reserve(args.size());
    lengths.reserve(args.size());
    for (std::string_view arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    return static_cast<redisReply*>(redisCommandArgv(ctx, static_cast<int>(argv.size()), argv.data(), lengths.data()));
}

// An idle connection has nothing to read: a readable socket means the server
// closed it (restart, idle time-out) or sent something unasked.
bool looksAlive(const redisContext* ctx) {
    pollfd fd{ctx->fd, POLLIN, 0};
    return ctx->err == 0 && ::poll(&fd, 1, 0) == 0;
}

} // namespace

void RedisReplyDeleter::operator()(redisReply* reply) const { freeReplyObject(reply); }

struct RedisPool::Impl {
    RedisSettings settings;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<redisContext*> idle;
    int open = 0; // idle ones and those in use
    // Known to be down or unresponsive: calls fail at once until the prober
    // has had an answer again.
    bool down = false;
    std::string lastFailure;
    bool stopping = false;
    std::condition_variable wake; // the prober's
    std::thread prober;

    explicit Impl(RedisSettings s) : settings(std::move(s)) {}

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (prober.joinable()) {
            prober.join();
        }
        for (redisContext* ctx : idle) {
            redisFree(ctx);
        }
    }

    // Under the mutex.
    void markDown(std::string reason) {
        if (!down) {
            down = true;
            lastFailure = std::move(reason);
            wake.notify_all();
        }
        freed.notify_all();
    }

    // While the server is down: a new connection and a PING after each back-off
    // (doubling from backoffMin to backoffMax). No request waits for these; the
    // first answer ends the back-off and the connection joins the pool.
    void probe() {
        std::unique_lock lock(mutex);
        std::chrono::milliseconds backoff{0};
        while (!stopping) {
            if (!down) {
                backoff = std::chrono::milliseconds(0);
                wake.wait(lock, [this] { return stopping || down; });
                continue;
            }
            backoff = std::clamp(backoff * 2, settings.backoffMin, settings.backoffMax);
            if (wake.wait_for(lock, backoff, [this] { return stopping; })) {
                break;
            }
            lock.unlock();
            redisContext* ctx = nullptr;
            std::string failure;
            try {
                ctx = connect();
                const std::string_view ping[] = {"PING"};
                RedisReply reply(roundTrip(ctx, ping));
                if (!reply || reply->type == REDIS_REPLY_ERROR) {
                    failure = reply ? "Redis is not ready: " + std::string(errorText(*reply))
                                    : "Redis call failed: " + std::string(ctx->errstr);
                    redisFree(ctx);
                    ctx = nullptr;
                }
            } catch (const StoreError& error) {
                failure = error.what();
            }
            lock.lock();
            if (ctx == nullptr) {
                lastFailure = std::move(failure);
                continue;
            }
            down = false;
            if (open < settings.poolSize && !stopping) {
                idle.push_back(ctx);
                ++open;
            } else {
                redisFree(ctx);
            }
            freed.notify_all();
        }
    }

    std::string describe() const {
        return settings.host + ":" + std::to_string(settings.port) + "/" + std::to_string(settings.database);
    }

    // A new, ready connection (authenticated, its database selected).
    redisContext* connect() const {
        const timeval timeout = toTimeval(settings.timeout);
        redisContext* ctx = redisConnectWithTimeout(settings.host.c_str(), settings.port, timeout);
        if (ctx == nullptr) {
            throw StoreUnavailable("cannot make a Redis connection");
        }
        if (ctx->err != 0) {
            std::string reason = ctx->errstr;
            redisFree(ctx);
            throw StoreUnavailable("cannot connect to Redis at " + describe() + ": " + reason);
        }
        redisSetTimeout(ctx, timeout);
        redisEnableKeepAlive(ctx);
        try {
            if (settings.password) {
                const std::string_view args[] = {"AUTH", *settings.password};
                // The reply is not quoted: only whether it was accepted.
                prepare(ctx, args, "Redis refused the password (AUTH)");
            }
            if (settings.database != 0) {
                const std::string db = std::to_string(settings.database);
                const std::string_view args[] = {"SELECT", db};
                prepare(ctx, args, "Redis refused SELECT " + db);
            }
        } catch (...) {
            redisFree(ctx);
            throw;
        }
        return ctx;
    }

    static void prepare(redisContext* ctx, std::span<const std::string_view> args, const std::string& refusal) {
        RedisReply reply(roundTrip(ctx, args));
        if (!reply) {
            throw StoreUnavailable(std::string("Redis connection failed while starting: ") + ctx->errstr);
        }
        if (reply->type == REDIS_REPLY_ERROR) {
            if (meansTryLater(errorText(*reply))) {
                throw StoreUnavailable("Redis is not ready: " + std::string(errorText(*reply)));
            }
            throw StoreError(refusal);
        }
    }

    redisContext* acquire() {
        std::unique_lock lock(mutex);
        const auto deadline = Clock::now() + settings.timeout;
        for (;;) {
            if (down) {
                throw StoreUnavailable(lastFailure + " (backing off)");
            }
            while (!idle.empty()) {
                redisContext* ctx = idle.back();
                idle.pop_back();
                if (looksAlive(ctx)) {
                    return ctx;
                }
                redisFree(ctx);
                --open;
            }
            if (open < settings.poolSize) {
                break;
            }
            if (freed.wait_until(lock, deadline) == std::cv_status::timeout && idle.empty() &&
                open >= settings.poolSize) {
                throw StoreUnavailable("no free Redis connection within " + std::to_string(settings.timeout.count()) +
                                       " ms");
            }
        }
        ++open;
        lock.unlock();
        try {
            return connect();
        } catch (const StoreError& error) {
            lock.lock();
            --open;
            markDown(error.what());
            throw;
        }
    }

    void release(redisContext* ctx) {
        {
            std::lock_guard lock(mutex);
            idle.push_back(ctx);
        }
        freed.notify_one();
    }

    // The server behind a failed round trip (gone, or too slow to answer
    // within the time-out) has most likely dropped the idle connections too:
    // they go, and calls fail at once until the prober gets an answer.
    void discard(redisContext* ctx, std::string reason) {
        std::vector<redisContext*> stale;
        {
            std::lock_guard lock(mutex);
            stale.swap(idle);
            open -= static_cast<int>(stale.size()) + 1;
            markDown(std::move(reason));
        }
        redisFree(ctx);
        for (redisContext* other : stale) {
            redisFree(other);
        }
        freed.notify_all();
    }
};

RedisPool::RedisPool(RedisSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {
    if (impl_->settings.poolSize < 1) {
        throw std::invalid_argument("a Redis pool needs at least one connection");
    }
    impl_->prober = std::thread([impl = impl_.get()] { impl->probe(); });
}

RedisPool::~RedisPool() = default;

RedisReply RedisPool::call(std::span<const std::string_view> args) const {
    redisContext* ctx = impl_->acquire();
    RedisReply reply(roundTrip(ctx, args));
    if (!reply) {
        const std::string reason = "Redis call failed: " + std::string(ctx->errstr[0] ? ctx->errstr : "no answer");
        impl_->discard(ctx, reason);
        throw StoreUnavailable(reason);
    }
    impl_->release(ctx);
    if (reply->type == REDIS_REPLY_ERROR && meansTryLater(errorText(*reply))) {
        throw StoreUnavailable("Redis is not ready: " + std::string(errorText(*reply)));
    }
    return reply;
}

std::string RedisPool::describe() const { return impl_->describe(); }

} // namespace hf::server
