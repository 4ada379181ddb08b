#pragma once
// A five-armed star of kind-4 monsters standing out from a ring of radius 90
// and turning with it.
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<29>;
using Action29 = PlainRingPattern<29>;

} // namespace code::action
