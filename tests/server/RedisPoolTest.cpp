// The Redis pool against a stand-in that accepts connections and never answers:
// no Redis server needed.
#include "server/RedisPool.h"
#include "server/ScoreStore.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace hf::server {
namespace {

// A listening socket on 127.0.0.1 and a free port; connections complete in the
// kernel's backlog and are counted when taken from it.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listening socket";
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }

    // Connections made so far.
    int takeConnections() {
        int count = 0;
        for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) {
            ::close(client);
        }
        return count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// While a back-off runs, calls fail at once and connect nothing: a Redis that
// is down is not asked again by every request.
TEST(RedisPool, CallsDuringTheBackOffFailWithoutConnecting) {
    SilentListener redis;
    RedisPool pool(RedisSettings{.host = "127.0.0.1",
                                 .port = redis.port(),
                                 .database = 1, // a SELECT at connect time, never answered
                                 .poolSize = 4,
                                 .timeout = std::chrono::milliseconds(1000),
                                 .backoffMin = std::chrono::minutes(10),
                                 .backoffMax = std::chrono::minutes(10)});
    const std::string_view ping[] = {"PING"};
    std::string first;
    try {
        pool.call(ping);
        ADD_FAILURE() << "a silent server answered";
    } catch (const StoreUnavailable& e) {
        first = e.what();
    }
    EXPECT_EQ(redis.takeConnections(), 1) << first;
    for (int i = 0; i < 5; ++i) {
        try {
            pool.call(ping);
            ADD_FAILURE() << "call " << i << " succeeded";
        } catch (const StoreUnavailable& e) {
            EXPECT_NE(std::string(e.what()).find("(backing off)"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(redis.takeConnections(), 0) << "calls during the back-off connected again";
}

} // namespace
} // namespace hf::server
