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

// Runs the bootstrap steps in order: screen metrics, toast, the two advertising
// wrappers, storage, device flags and id, audio manager, colour converter,
// notification centre, transition scope, timer wrapper, music toggle factory.
void bootstrap();

// Steps of the bootstrap owned by other modules.
void installAdWrappers();
void installAudio();
void installMusicButton();

} // namespace vokLib

const vokLib::ScreenMetrics& screen();
vokLib::ScreenMetrics& mutableScreen();
