/*
 * Keeps the cached flag in the game's context and tells which system runs. Reads and writes go
 * through the bound hooks where there are any, and otherwise to a plain bool.
 */
#include "vokLib/vokAdsState.h"

#include <string>

#include "engine/Context.h"
#include "engine/Services.h"

namespace vokAds {
namespace {

struct CachedFlag {
    bool own = false;
    std::function<void()> set;
    std::function<bool()> get;
};

CachedFlag& flag() { return engine::context().local<CachedFlag>(); }

} // namespace

void setVideoCached() {
    auto& f = flag();
    if (f.set) {
        f.set();
    } else {
        f.own = true;
    }
}

bool videoCached() {
    auto& f = flag();
    return f.get ? f.get() : f.own;
}

bool isAppleSystem() { return engine::systemInfo().platformName == "iPhone OS"; }

// Each hook is tested by itself, so an empty one leaves its direction on the flag's own bool.
void bindVideoCachedFlag(std::function<void()> set, std::function<bool()> get) {
    auto& f = flag();
    f.set = std::move(set);
    f.get = std::move(get);
}

} // namespace vokAds
