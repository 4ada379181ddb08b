#include "vokLib/vokLib.h"
namespace vokLib {
void installAudio() {}
} // namespace vokLib
