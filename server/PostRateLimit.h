#pragma once
// A token bucket per client address for score posts: `burst` posts at once,
// refilled at `perMinute`. A refused post learns how many whole seconds to wait
// for its next token. Thread-safe.
//
// Constant time per post whatever the number of addresses: the buckets are
// hashed, and kept in the order they were last used, so the ones that have
// refilled (which are the same as none) are dropped from the old end, a few at
// a time. At most maxTracked addresses are kept; past that the longest unused
// one goes (it gets a full bucket if it comes back).
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace hf::server {

struct PostRate {
    double perMinute = 0; // tokens added per minute; > 0
    double burst = 0;     // bucket size; >= 1
};

class PostRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxTracked = 131'072;

    explicit PostRateLimit(PostRate rate, std::size_t maxTracked = kMaxTracked)
        : rate_(rate), maxTracked_(maxTracked < 1 ? 1 : maxTracked) {}

    // nullopt when the post may go ahead (a token is taken), else the seconds
    // to wait (at least 1).
    std::optional<int> take(const std::string& address, Clock::time_point now);

    std::size_t trackedAddresses() const;

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };
    struct Slot {
        Bucket bucket;
        std::list<const std::string*>::iterator place; // in used_
    };

    void refill(Bucket& bucket, Clock::time_point now) const;
    void dropRefilled(Clock::time_point now);

    PostRate rate_;
    std::size_t maxTracked_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Slot> buckets_;
    std::list<const std::string*> used_; // keys of buckets_, least recently used first
};

} // namespace hf::server
