/*
 * Prepares interstitial adverts with the ids of the running system and keeps a foreground listener
 * that opens new sessions with them. The wrapper belongs to the game's context.
 */
#include "vokLib/vokAdsLib_charboost.h"
#include "engine/Context.h"

#include "engine/Ads.h"
#include "engine/Runtime.h"
#include "vokLib/vokAdsState.h"

namespace vokAdsLib_charboost {

void Interstitial::init(const PlatformIds& settings) {
    chosen_ = vokAds::isAppleSystem() ? settings.apple : settings.google;
    // The advert events are not used, but the service is still given a listener.
    engine::ads::interstitialInit(chosen_.AppID, chosen_.AppSignature, [](const engine::ads::AdEvent&) {});
    // Each return to the foreground starts a new session with the ids chosen now.
    if (foreground_) engine::runtime().removeForegroundListener(foreground_);
    // The ids are captured by value, so the listener does not depend on this object. The returned
    // number is kept so that a repeated init can replace the listener instead of adding a second.
    foreground_ = engine::runtime().addForegroundListener(
        [ids = chosen_] { engine::ads::interstitialStartSession(ids.AppID, ids.AppSignature); });
    engine::ads::interstitialCache();
}

} // namespace vokAdsLib_charboost

vokAdsLib_charboost::Interstitial& adsLib_charboost() {
    return engine::context().local<vokAdsLib_charboost::Interstitial>();
}
