/*
 * Instantiates the ring pattern template for row 12, once for all users.
 */
#include "code/action/action12.h"

namespace code::action {

template class PlainRingPattern<12>;

} // namespace code::action
