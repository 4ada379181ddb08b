#pragma once
// A five-armed star of long kind-1 monsters standing out from a small ring
// (radius 50) and turning with it.
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<28>;
using Action28 = PlainRingPattern<28>;

} // namespace code::action
