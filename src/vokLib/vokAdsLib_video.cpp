/*
 * Shows rewarded videos and passes the outcome to the caller. init must come first, because
 * showVideoAd reuses the settings it stored; the service's events then arrive in onEvent, which
 * raises the cached flag or answers the pending callback.
 */
#include "vokLib/vokAdsLib_video.h"
#include "engine/Context.h"

#include "engine/Ads.h"
#include "vokLib/vokAdsState.h"

namespace vokAdsLib_video {

void VideoAds::init(const PlatformIds& settings) {
    settings_ = settings;
    const std::string& id = vokAds::isAppleSystem() ? settings.apple : settings.google;
    // The listener holds a bare this, so the wrapper must outlive the events; it lives in the
    // game's context.
    engine::ads::init("vungle", id, [this](const engine::ads::AdEvent& e) { onEvent(e); });
}

void VideoAds::onEvent(const engine::ads::AdEvent& e) {
    using T = engine::ads::AdEvent::Type;
    if (e.type == T::cached) {
        vokAds::setVideoCached();
        return;
    }
    if (e.type != T::adView) return;
    // A copy: the callback may itself call showVideoAd, which replaces the pending one.
    Callback callback = pending_;
    if (auto fn = std::get_if<std::function<void(bool)>>(&callback)) {
        // An empty function is a valid callback: the view is then reported to nobody.
        if (*fn) (*fn)(e.isCompletedView);
    } else if (auto rec = std::get_if<CompleteRecord>(&callback)) {
        if (e.isCompletedView && rec->complete) rec->complete();
    }
}

void VideoAds::showVideoAd(Callback callback) {
    // Stored before the service is asked, so that a view event finds the callback of this request.
    pending_ = std::move(callback);
    if (!vokAds::videoCached()) init(settings_);
    engine::ads::show(true);
}

} // namespace vokAdsLib_video

vokAdsLib_video::VideoAds& adsLib_video() { return engine::context().local<vokAdsLib_video::VideoAds>(); }
