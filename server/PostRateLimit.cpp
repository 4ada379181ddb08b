/*
 * Spends one token per post from a bucket kept for each address, or answers how many seconds to
 * wait. Buckets refill from elapsed time when looked at, with no timer. The map owns them and
 * used_ points at its keys in order of last use, so both change together under mutex_.
 */
#include "server/PostRateLimit.h"

#include <algorithm>
#include <cmath>

namespace hf::server {

void PostRateLimit::refill(Bucket& bucket, Clock::time_point now) const {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - bucket.updated).count();
    // A time that is not later changes nothing, so tokens never shrink here.
    if (minutes > 0) {
        bucket.tokens = std::min(rate_.burst, bucket.tokens + minutes * rate_.perMinute);
        bucket.updated = now;
    }
}

// From the least recently used end, while those buckets have refilled; each
// bucket is dropped once, so this costs a constant amount per post on average.
void PostRateLimit::dropRefilled(Clock::time_point now) {
    while (!used_.empty()) {
        auto oldest = buckets_.find(*used_.front());
        refill(oldest->second.bucket, now);
        if (oldest->second.bucket.tokens < rate_.burst) {
            return;
        }
        // Forgetting a full bucket loses nothing: a new one starts at the same burst.
        used_.pop_front();
        buckets_.erase(oldest);
    }
}

std::optional<int> PostRateLimit::take(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    dropRefilled(now);
    auto found = buckets_.find(address);
    if (found == buckets_.end()) {
        // At the limit the least recently used address gives way, even if its bucket is not full.
        if (buckets_.size() >= maxTracked_) {
            buckets_.erase(buckets_.find(*used_.front()));
            used_.pop_front();
        }
        found = buckets_.emplace(address, Slot{Bucket{rate_.burst, now}, {}}).first;
        found->second.place = used_.insert(used_.end(), &found->first);
    } else {
        // Relinks the node, so the stored place stays valid.
        used_.splice(used_.end(), used_, found->second.place);
    }
    Bucket& bucket = found->second.bucket;
    refill(bucket, now);
    if (bucket.tokens >= 1) {
        bucket.tokens -= 1;
        return std::nullopt;
    }
    // With 0.25 tokens at 6 a minute: 0.75 * 60 / 6 = 7.5, rounded up to 8.
    const double seconds = (1 - bucket.tokens) * 60.0 / rate_.perMinute;
    return std::max(1, static_cast<int>(std::ceil(seconds)));
}

std::size_t PostRateLimit::trackedAddresses() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

} // namespace hf::server
