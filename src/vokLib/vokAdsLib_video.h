#pragma once
// The rewarded-video wrapper: shows a video advert on request and tells the
// caller whether it was watched to the end.
#include <functional>
#include <string>
#include <variant>

#include "engine/Ads.h"

namespace vokAdsLib_video {

struct PlatformIds {
    std::string apple, google;
};

// A function of one flag (watched to the end?), or a record whose `complete` is
// called only for a complete view.
struct CompleteRecord {
    std::function<void()> complete;
};
using Callback = std::variant<std::function<void(bool)>, CompleteRecord>;

class VideoAds {
public:
    // Picks the entry of the running system ("iPhone OS": apple, else google),
    // remembers the settings and initialises the service.
    void init(const PlatformIds& settings);
    // The callback becomes the pending one; re-initialises while no advert was
    // cached; then asks the service for a full-screen advert (back button off).
    void showVideoAd(Callback callback);

private:
    // Cached: the flag goes up. A view: the pending callback hears it (a record
    // only a complete one). Start and end: nothing.
    void onEvent(const engine::ads::AdEvent& e);

    PlatformIds settings_;
    Callback pending_;
};

} // namespace vokAdsLib_video

vokAdsLib_video::VideoAds& adsLib_video();
