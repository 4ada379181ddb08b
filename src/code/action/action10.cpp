/*
 * Provides the single explicit instantiation of the class for ring pattern 10.
 */
#include "code/action/action10.h"

namespace code::action {

template class PlainRingPattern<10>;

} // namespace code::action
