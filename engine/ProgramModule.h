#pragma once
// Where a module the program loads itself lives (libraries a backend opens
// when it first needs them, not before main): beside the program in a build
// tree, else at fromProgram, the installed tree's path from the program's
// folder to the module. Without the program's folder (no /proc), the bare name.
#include <string>

namespace engine {

std::string programModulePath(const std::string& name, const std::string& fromProgram);

} // namespace engine
