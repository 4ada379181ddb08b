#pragma once
// Two kind-5 monsters circling a kind-3 monster on a ring of radius 80, with
// two more kind-3 monsters standing half outside the screen's edges.
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<10>;
using Action10 = PlainRingPattern<10>;

} // namespace code::action
