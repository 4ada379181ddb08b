/*
 * Supplies the single instantiation of ring pattern 20 that its header declares extern.
 */
#include "code/action/action20.h"

namespace code::action {

template class PlainRingPattern<20>;

} // namespace code::action
