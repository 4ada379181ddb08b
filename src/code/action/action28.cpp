/*
 * Provides the instantiation of ring pattern 28 promised by the header's extern declaration.
 */
#include "code/action/action28.h"

namespace code::action {

template class PlainRingPattern<28>;

} // namespace code::action
