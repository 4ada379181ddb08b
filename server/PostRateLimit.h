#pragma once
// A token bucket per client address for score posts: `burst` posts at once,
// refilled at `perMinute`. A refused post learns how many whole seconds to wait
// for its next token. Buckets that have refilled are dropped when the table
// grows, so many addresses cannot grow it without end. Thread-safe.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace hf::server {

struct PostRate {
    double perMinute = 0;  // tokens added per minute; > 0
    double burst = 0;      // bucket size; >= 1
};

class PostRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit PostRateLimit(PostRate rate) : rate_(rate) {}

    // nullopt when the post may go ahead (a token is taken), else the seconds
    // to wait (at least 1).
    std::optional<int> take(const std::string& address, Clock::time_point now);

    std::size_t trackedAddresses() const;

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };

    void refill(Bucket& bucket, Clock::time_point now) const;
    void dropFullBuckets(Clock::time_point now);

    static constexpr std::size_t kPruneAbove = 10'000;

    PostRate rate_;
    mutable std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

}  // namespace hf::server
