#pragma once
// Four kind-4 monsters on a ring of radius 90, hanging from the middle of
// their left edges, each keeping its own fixed orientation on the screen.
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<11>;
using Action11 = PlainRingPattern<11>;

} // namespace code::action
