/*
 * Provides the single instantiation of PlainRingPattern<9> that the header's extern template
 * declaration defers to.
 */
#include "code/action/action9.h"

namespace code::action {

template class PlainRingPattern<9>;

} // namespace code::action
