/*
 * Sets up one couple of waves with riders starting ten points apart.
 */
#include "code/action/action24.h"

namespace code::action {

void Action24::start() {
    makeWaves({.offsets = {0}, .amplitude = 50, .f = 1.5f, .dotEvery = 2, .starts = {5, 15, 25, 35}});
    startWaveTicker();
}

} // namespace code::action
