#include "code/action/action26.h"

namespace code::action {

void Action26::start() {
    // Couples about Y, Y - 120 and Y + 120: waves 1-2, 3-4, 5-6.
    makeWaves({.offsets = {0, -120, 120}, .amplitude = 50, .f = 1.5f, .dotEvery = 3, .starts = {5, 15, 35, 45}});
    startWaveTicker();
}

} // namespace code::action
