#include "vokLib/vokAdsState.h"

#include <cctype>
#include <string>

#include "engine/Services.h"

namespace vokAds {
namespace {
bool localFlag = false;
std::function<void()>& setter() {
    static std::function<void()> f = [] { localFlag = true; };
    return f;
}
std::function<bool()>& getter() {
    static std::function<bool()> f = [] { return localFlag; };
    return f;
}
} // namespace

void setVideoCached() { setter()(); }
bool videoCached() { return getter()(); }

bool isAppleSystem() {
    std::string n = engine::systemInfo().platformName;
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n == "iphone os";
}

void bindVideoCachedFlag(std::function<void()> set, std::function<bool()> get) {
    setter() = std::move(set);
    getter() = std::move(get);
}

} // namespace vokAds
