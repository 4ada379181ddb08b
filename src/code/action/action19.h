#pragma once
// Four long kind-1 monsters lying along a ring of radius 130 about a fixed
// kind-5 monster at its centre.
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<19>;
using Action19 = PlainRingPattern<19>;

} // namespace code::action
