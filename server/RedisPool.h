#pragma once
// A small pool of connections to one Redis server, shared by the request
// threads of one service instance.
//
// Every call has a time-out (connecting and each round trip). A connect or a
// round trip that fails (a server gone, or one that does not answer in time,
// such as a stopped process) drops every idle connection and marks the server
// down: from then on calls fail at once (StoreUnavailable) instead of each
// holding a request thread for the time-out. A thread of the pool's own tries
// a connection and a PING after each back-off, doubling from `backoffMin` to
// `backoffMax`; the first answer ends it, so the service recovers by itself
// when Redis answers again, and no request waits for the tries.
//
// The password is sent with AUTH on every new connection and is never part of
// a message, an exception or the log.
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct redisReply;

namespace hf::server {

struct RedisSettings {
    std::string host = "127.0.0.1";
    int port = 6379;
    int database = 0;
    std::optional<std::string> password{};
    int poolSize = 8;
    std::chrono::milliseconds timeout{1000}; // connect, each round trip, waiting for a free connection
    std::chrono::milliseconds backoffMin{50};
    std::chrono::milliseconds backoffMax{2000};
};

struct RedisReplyDeleter {
    void operator()(redisReply* reply) const;
};
using RedisReply = std::unique_ptr<redisReply, RedisReplyDeleter>;

class RedisPool {
public:
    // Connects lazily: constructing never fails on an unreachable server.
    explicit RedisPool(RedisSettings settings);
    ~RedisPool();
    RedisPool(const RedisPool&) = delete;
    RedisPool& operator=(const RedisPool&) = delete;

    // One command, its arguments passed as binary-safe strings (never formatted
    // into a command line). Throws StoreUnavailable when no connection can be
    // had or the round trip fails; a Redis error reply that means "not now"
    // (LOADING, READONLY, MASTERDOWN, BUSY, TRYAGAIN, CLUSTERDOWN, NOREPLICAS)
    // throws StoreUnavailable too; any other error reply is returned for the
    // caller to judge. A password Redis refuses throws StoreError.
    RedisReply call(std::span<const std::string_view> args) const;

    // "HOST:PORT/DB", for the log.
    std::string describe() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hf::server
