#include "vokLib/vokLib.h"
#include "engine/Context.h"

#include "engine/Runtime.h"
#include "engine/Services.h"
#include "vokLib/vokAdsLib_charboost.h"
#include "vokLib/vokAdsLib_video.h"
#include "vokLib/vokDevices.h"
#include "vokLib/vokNotifition.h"
#include "vokLib/vokTimer.h"
#include "vokLib/vokTransition.h"

namespace vokLib {

void installAdWrappers() {
    const engine::Settings& s = engine::settings();
    adsLib_video().init({.apple = s.adsVideoAppIdApple, .google = s.adsVideoAppIdGoogle});
    adsLib_charboost().init({.apple = {s.adsInterstitialAppIdApple, s.adsInterstitialSignatureApple},
                             .google = {s.adsInterstitialAppIdGoogle, s.adsInterstitialSignatureGoogle}});
}

ScreenMetrics computeScreenMetrics(float originX, float originY) {
    ScreenMetrics m;
    m.totalWidth = 320 - 2 * originX;
    m.totalHeight = 480 - 2 * originY;
    m.leftSide = originX;
    m.rightSide = 320 - originX;
    m.topSide = originY;
    m.bottomSide = 480 - originY;
    return m;
}

void bootstrap() {
    const engine::Viewport& v = engine::runtime().viewport();
    mutableScreen() = computeScreenMetrics(v.originX, v.originY);
    installAdWrappers();
    // The device id is kept in storage, and the audio manager reads the device flags.
    engine::Storage& preference = engine::preference();
    vokDevices::install(engine::systemInfo(), preference);
    installAudio();
    // Made now rather than on first use, so that they come up, and go down at
    // exit, in the same order as the services around them.
    (void)vokNotification();
    (void)myTransitionScope();
    // No timer may start before this: cancelAll knows only timers started after it.
    vokTimer::resetRegistry();
    (void)myTimerScope();
    installMusicButton();
}

} // namespace vokLib

namespace {
vokLib::ScreenMetrics& metrics() { return engine::context().local<vokLib::ScreenMetrics>(); }
} // namespace

const vokLib::ScreenMetrics& screen() { return metrics(); }
vokLib::ScreenMetrics& mutableScreen() { return metrics(); }
