#pragma once
// Three kind-6 monsters circling a kind-3 monster on a ring of radius 90, with
// two more kind-3 monsters standing half outside the screen's edges.
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<20>;
using Action20 = PlainRingPattern<20>;

} // namespace code::action
