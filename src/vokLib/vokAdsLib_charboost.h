#pragma once
// The interstitial wrapper: prepares its service (initialise, cache an advert)
// and starts a new session each time the app comes back to the foreground.
#include <string>

namespace vokAdsLib_charboost {

struct Ids {
    std::string AppID, AppSignature;
};
struct PlatformIds {
    Ids apple, google;
};

class Interstitial {
public:
    void init(const PlatformIds& settings);
    const Ids& chosen() const { return chosen_; }

private:
    Ids chosen_;
    int foreground_ = 0;
};

} // namespace vokAdsLib_charboost

vokAdsLib_charboost::Interstitial& adsLib_charboost();
