#include "vokLib/vokLib.h"
#include "engine/Context.h"

#include "engine/Runtime.h"
#include "engine/Services.h"
#include "vokLib/myColor.h"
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
    // 1. the screen metrics, from the origin the runtime reports
    const engine::Viewport& v = engine::runtime().viewport();
    mutableScreen() = computeScreenMetrics(v.originX, v.originY);
    // 2. Toast needs no set-up: its operations are ready.
    // 3, 4. the advertising wrappers
    installAdWrappers();
    // 5. preference: the storage the runtime opened for the data directory
    engine::Storage& preference = engine::preference();
    // 6. device flags and the device id
    vokDevices::install(engine::systemInfo(), preference);
    // 7. the audio manager (reads the platform flags)
    installAudio();
    // 8. myColor: plain functions, nothing to make.
    // 9. the notification centre
    (void)vokNotification();
    // 10. the transition scope
    vokTransition::addControlsToTable(myTransitionScope());
    // 11. the timer wrapper; from here on every timer is known to cancelAll
    vokTimer::resetRegistry();
    vokTimer::addTimerControlsToTable(myTimerScope());
    // 12. the music toggle factory
    installMusicButton();
}

} // namespace vokLib

namespace {
vokLib::ScreenMetrics& metrics() {
    return engine::context().local<vokLib::ScreenMetrics>();
}
} // namespace

const vokLib::ScreenMetrics& screen() { return metrics(); }
vokLib::ScreenMetrics& mutableScreen() { return metrics(); }
