#pragma once
// Three kind-5 monsters circling a dotted ring of radius 100, unevenly spaced
// (gaps of 15, 17 and 18 points).
// Its numbers are its row of the ring table (RingPattern.cpp).
#include "code/action/RingPattern.h"

namespace code::action {

extern template class PlainRingPattern<9>;
using Action9 = PlainRingPattern<9>;

} // namespace code::action
