#pragma once
// The framework bootstrap: installs the global services in their fixed order.
#include "engine/Json.h"

namespace vokLib {

// The visible area in content units, bars included; computed once at start-up.
struct ScreenMetrics {
    float totalWidth = 320, totalHeight = 480;
    float leftSide = 0, rightSide = 320, topSide = 0, bottomSide = 480;
};
ScreenMetrics computeScreenMetrics(float originX, float originY);

// Installs the framework's services, each after those it needs: screen metrics,
// the two advertising wrappers, device flags and id, audio manager, notification
// centre, transition scope, timer wrapper and timer scope, music toggle factory.
// The toast and the colour converter need nothing installed.
void bootstrap();

// Parts of the bootstrap defined beside the services they install.
void installAdWrappers();
void installAudio();
void installMusicButton();

} // namespace vokLib

const vokLib::ScreenMetrics& screen();
vokLib::ScreenMetrics& mutableScreen();
