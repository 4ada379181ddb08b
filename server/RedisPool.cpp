#include "server/RedisPool.h"

#include "server/ScoreStore.h"

#include <hiredis/hiredis.h>
#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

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
    for (std::string_view prefix : {"LOADING", "READONLY", "MASTERDOWN", "BUSY", "TRYAGAIN",
                                    "CLUSTERDOWN", "NOREPLICAS"}) {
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
    return static_cast<redisReply*>(
        redisCommandArgv(ctx, static_cast<int>(argv.size()), argv.data(), lengths.data()));
}

// An idle connection has nothing to read: a readable socket means the server
// closed it (restart, idle time-out) or sent something unasked.
bool looksAlive(const redisContext* ctx) {
    pollfd fd{ctx->fd, POLLIN, 0};
    return ctx->err == 0 && ::poll(&fd, 1, 0) == 0;
}

}  // namespace

void RedisReplyDeleter::operator()(redisReply* reply) const { freeReplyObject(reply); }

struct RedisPool::Impl {
    RedisSettings settings;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<redisContext*> idle;
    int open = 0;  // idle ones and those in use
    Clock::time_point retryAt{};
    std::chrono::milliseconds backoff{0};
    std::string lastFailure;

    explicit Impl(RedisSettings s) : settings(std::move(s)) {}

    ~Impl() {
        for (redisContext* ctx : idle) {
            redisFree(ctx);
        }
    }

    std::string describe() const {
        return settings.host + ":" + std::to_string(settings.port) + "/" +
               std::to_string(settings.database);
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

    static void prepare(redisContext* ctx, std::span<const std::string_view> args,
                        const std::string& refusal) {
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
                throw StoreUnavailable("no free Redis connection within " +
                                       std::to_string(settings.timeout.count()) + " ms");
            }
        }
        if (Clock::now() < retryAt) {
            throw StoreUnavailable(lastFailure + " (backing off)");
        }
        ++open;
        lock.unlock();
        try {
            redisContext* ctx = connect();
            lock.lock();
            backoff = std::chrono::milliseconds(0);
            retryAt = {};
            return ctx;
        } catch (const StoreError& error) {
            lock.lock();
            --open;
            backoff = std::clamp(backoff * 2, settings.backoffMin, settings.backoffMax);
            retryAt = Clock::now() + backoff;
            lastFailure = error.what();
            freed.notify_one();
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

    // The server behind a failed connection has most likely dropped the idle
    // ones too; the next call starts afresh.
    void discard(redisContext* ctx) {
        std::vector<redisContext*> stale;
        {
            std::lock_guard lock(mutex);
            stale.swap(idle);
            open -= static_cast<int>(stale.size()) + 1;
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
}

RedisPool::~RedisPool() = default;

RedisReply RedisPool::call(std::span<const std::string_view> args) const {
    redisContext* ctx = impl_->acquire();
    RedisReply reply(roundTrip(ctx, args));
    if (!reply) {
        std::string reason = ctx->errstr;
        impl_->discard(ctx);
        throw StoreUnavailable("Redis call failed: " + (reason.empty() ? "no answer" : reason));
    }
    impl_->release(ctx);
    if (reply->type == REDIS_REPLY_ERROR && meansTryLater(errorText(*reply))) {
        throw StoreUnavailable("Redis is not ready: " + std::string(errorText(*reply)));
    }
    return reply;
}

std::string RedisPool::describe() const { return impl_->describe(); }

}  // namespace hf::server
