/*
 * Holds the one explicit instantiation that the header's extern declaration relies on.
 */
#include "code/action/action19.h"

namespace code::action {

template class PlainRingPattern<19>;

} // namespace code::action
