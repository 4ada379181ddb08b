#pragma once
// Where the video wrapper keeps its "an advert is cached" flag. The game's run
// state owns the flag (adsLib_videoIsCached); the framework reaches it through
// two hooks, which start-up points at it. Until then the flag is the
// framework's own. Both belong to the current game.
#include <functional>

namespace vokAds {

void setVideoCached();
bool videoCached();
// Start-up connects the flag to the run-state global.
void bindVideoCachedFlag(std::function<void()> set, std::function<bool()> get);

// Whether the running system is "iPhone OS", read from the system itself: the
// wrappers come up before the device flags. Selects the apple settings.
bool isAppleSystem();

} // namespace vokAds
