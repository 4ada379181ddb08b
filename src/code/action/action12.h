#pragma once
// Two kind-4 monsters on a ring of radius 90, hanging from the middle of their
// left edges and spinning clockwise while the ring carries them round.
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<12>;
using Action12 = PlainRingPattern<12>;

} // namespace code::action
