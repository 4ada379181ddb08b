#include "vokLib/vokLib.h"
namespace vokLib {
// The advertising wrappers come with the advertising stand-in.
void installAdWrappers() {}
} // namespace vokLib
