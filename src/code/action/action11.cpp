/*
 * Instantiates the ring pattern template for row 11, once for all users.
 */
#include "code/action/action11.h"

namespace code::action {

template class PlainRingPattern<11>;

} // namespace code::action
