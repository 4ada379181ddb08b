#pragma once
// What every HTTP backend's download() shares: the rule for the file names it
// accepts (engine/Http.h).
#include <cstddef>
#include <string>

namespace engine {

// Longest name accepted, leaving room for a temporary name's additions.
inline constexpr std::size_t kMaxDownloadName = 200;

// Why name is not one plain file name of the download folder; empty when it is.
std::string downloadNameProblem(const std::string& name);

} // namespace engine
