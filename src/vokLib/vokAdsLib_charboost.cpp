#include "vokLib/vokAdsLib_charboost.h"

#include <cctype>

#include "engine/Ads.h"
#include "engine/Runtime.h"
#include "engine/Services.h"

namespace {
// Read from the system itself: the wrappers come up before the device flags.
bool isAppleSystem() {
    std::string n = engine::systemInfo().platformName;
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n == "iphone os";
}
} // namespace

namespace vokAdsLib_charboost {

void Interstitial::init(const PlatformIds& settings) {
    chosen_ = isAppleSystem() ? settings.apple : settings.google;
    engine::ads::interstitialInit(chosen_.AppID, chosen_.AppSignature, [](const engine::ads::AdEvent&) {});
    if (foreground_) engine::runtime().removeForegroundListener(foreground_);
    foreground_ = engine::runtime().addForegroundListener([this] {
        engine::ads::interstitialStartSession(chosen_.AppID, chosen_.AppSignature);
    });
    engine::ads::interstitialCache();
}

} // namespace vokAdsLib_charboost

vokAdsLib_charboost::Interstitial& adsLib_charboost() {
    static vokAdsLib_charboost::Interstitial i;
    return i;
}
