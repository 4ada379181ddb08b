#pragma once
// Two long kind-1 monsters exactly opposite each other on a ring of radius 90.
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<17>;
using Action17 = PlainRingPattern<17>;

} // namespace code::action
