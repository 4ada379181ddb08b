/*
 * Instantiates ring pattern 29 here, since its header only declares it extern.
 */
#include "code/action/action29.h"

namespace code::action {

template class PlainRingPattern<29>;

} // namespace code::action
