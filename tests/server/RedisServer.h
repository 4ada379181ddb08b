#pragma once
// A redis-server of the tests' own: on 127.0.0.1, a free port, its data and
// configuration in a temporary folder (the password only in the 0600
// configuration file, never on a command line). Killed with the test process
// (PR_SET_PDEATHSIG) if a test crashes; stopped by the destructor otherwise.
#include "TempDir.h"

#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hf::server::test {

// Why the Redis half of a test cannot run here, or nullopt when it can.
inline std::optional<std::string> redisMissing() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
        if (::access((std::string(dir) + "/redis-server").c_str(), X_OK) == 0) {
            return std::nullopt;
        }
    }
    return "redis-server is not installed (Debian package redis-server, see scripts/setup): "
           "the Redis store is not tested here";
}

inline std::string redisBinary() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
        std::string path = std::string(dir) + "/redis-server";
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    throw std::runtime_error("redis-server not found");
}

// A port that was free a moment ago on 127.0.0.1.
inline int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

struct RedisServerSettings {
    std::string password{};  // empty: none
    bool appendOnly = false; // every write fsynced before Redis answers it
    bool snapshots = false;  // Redis's default RDB snapshots (else none)
};

class RedisServer {
public:
    // Safety limit for a broken start, not a measured time.
    static constexpr auto kPatience = std::chrono::seconds(20);
    static constexpr int kStartAttempts = 5;

    // The free port is picked before Redis binds it, so another program may
    // take it first: then Redis exits, or (worse) the port answers for another
    // server. Each start checks that the answering server is this process, and
    // a first start tries other ports.
    explicit RedisServer(RedisServerSettings settings = {}) : settings_(std::move(settings)) {
        for (int attempt = 1;; ++attempt) {
            port_ = freeLoopbackPort();
            writeConfig();
            try {
                start();
                return;
            } catch (const std::runtime_error&) {
                if (attempt == kStartAttempts) throw;
            }
        }
    }

    ~RedisServer() { stop(SIGTERM); }

    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    int port() const { return port_; }
    const std::string& password() const { return settings_.password; }
    bool running() const { return pid_ > 0; }

    // A crash: no shutdown, no save.
    void kill() { stop(SIGKILL); }

    // Starts again on the same port with the same data folder.
    // The port may still be held a moment by the killed server's connections.
    void restart() {
        for (int attempt = 1; pid_ <= 0; ++attempt) {
            try {
                start();
            } catch (const std::runtime_error&) {
                if (attempt == kStartAttempts) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    // Stops the process without ending it (a hung server), and lets it go on.
    void pause() { ::kill(pid_, SIGSTOP); }
    void resume() { ::kill(pid_, SIGCONT); }

    // One command on a connection of its own, for setting up and inspecting.
    // Returns the reply's text (or integer as text); throws when Redis cannot be
    // reached.
    std::string command(std::initializer_list<std::string> args) const {
        redisContext* ctx = connect();
        std::string answer = run(ctx, args);
        redisFree(ctx);
        return answer;
    }

    void flushAll() const { command({"FLUSHALL"}); }

private:
    void writeConfig() {
        std::ofstream config(dir_ / "redis.conf", std::ios::trunc);
        config << "bind 127.0.0.1\nport " << port_ << "\ndir " << dir_.path().string()
               << "\ndaemonize no\nprotected-mode yes\nlogfile " << (dir_ / "redis.log").string() << "\n"
               << (settings_.snapshots ? "save 3600 1 300 100 60 10000\n" : "save \"\"\n");
        if (settings_.appendOnly) {
            config << "appendonly yes\nappendfsync always\n";
        }
        if (!settings_.password.empty()) {
            config << "requirepass " << settings_.password << "\n";
        }
        config.close();
        ::chmod((dir_ / "redis.conf").c_str(), 0600);
    }

    // The process id of the server on port_, from its INFO text.
    pid_t answeringPid() const {
        const std::string info = command({"INFO", "server"});
        const std::string key = "process_id:";
        const auto at = info.find(key);
        return at == std::string::npos ? -1 : static_cast<pid_t>(std::atol(info.c_str() + at + key.size()));
    }

    redisContext* connect() const {
        redisContext* ctx = redisConnectWithTimeout("127.0.0.1", port_, timeval{2, 0});
        if (ctx == nullptr || ctx->err != 0) {
            std::string reason = ctx ? ctx->errstr : "no memory";
            redisFree(ctx);
            throw std::runtime_error("cannot reach the test Redis: " + reason);
        }
        redisSetTimeout(ctx, timeval{5, 0});
        if (!settings_.password.empty()) {
            run(ctx, {"AUTH", settings_.password});
        }
        return ctx;
    }

    static std::string run(redisContext* ctx, std::initializer_list<std::string> args) {
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        auto* reply = static_cast<redisReply*>(
            redisCommandArgv(ctx, static_cast<int>(argv.size()), argv.data(), lengths.data()));
        if (reply == nullptr) {
            throw std::runtime_error(std::string("test Redis call failed: ") + ctx->errstr);
        }
        std::string answer = reply->type == REDIS_REPLY_INTEGER ? std::to_string(reply->integer)
                             : reply->str                       ? std::string(reply->str, reply->len)
                                                                : std::string();
        freeReplyObject(reply);
        return answer;
    }

    void start() {
        const std::string binary = redisBinary();
        const std::string config = (dir_ / "redis.conf").string();
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::execl(binary.c_str(), binary.c_str(), config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("redis-server exited at start; see " + (dir_ / "redis.log").string());
            }
            try {
                if (command({"PING"}) == "PONG" && answeringPid() == pid_) {
                    return;
                }
            } catch (const std::runtime_error&) {
                // not listening yet
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop(SIGKILL);
        throw std::runtime_error("redis-server did not answer in time");
    }

    void stop(int signal) {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGCONT);
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    RedisServerSettings settings_;
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace hf::server::test
