#include "server/PostRateLimit.h"

#include <algorithm>
#include <cmath>

namespace hf::server {

void PostRateLimit::refill(Bucket& bucket, Clock::time_point now) const {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - bucket.updated).count();
    if (minutes > 0) {
        bucket.tokens = std::min(rate_.burst, bucket.tokens + minutes * rate_.perMinute);
        bucket.updated = now;
    }
}

void PostRateLimit::dropFullBuckets(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        refill(it->second, now);
        it = it->second.tokens >= rate_.burst ? buckets_.erase(it) : std::next(it);
    }
}

std::optional<int> PostRateLimit::take(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto found = buckets_.find(address);
    if (found == buckets_.end()) {
        if (buckets_.size() >= kPruneAbove) {
            dropFullBuckets(now);
        }
        found = buckets_.emplace(address, Bucket{rate_.burst, now}).first;
    }
    Bucket& bucket = found->second;
    refill(bucket, now);
    if (bucket.tokens >= 1) {
        bucket.tokens -= 1;
        return std::nullopt;
    }
    const double seconds = (1 - bucket.tokens) * 60.0 / rate_.perMinute;
    return std::max(1, static_cast<int>(std::ceil(seconds)));
}

std::size_t PostRateLimit::trackedAddresses() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

}  // namespace hf::server
