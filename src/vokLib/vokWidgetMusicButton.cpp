#include "vokLib/vokLib.h"
namespace vokLib {
void installMusicButton() {}
} // namespace vokLib
