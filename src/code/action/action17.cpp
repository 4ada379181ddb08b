/*
 * Provides the single explicit instantiation of the class for ring pattern 17.
 */
#include "code/action/action17.h"

namespace code::action {

template class PlainRingPattern<17>;

} // namespace code::action
