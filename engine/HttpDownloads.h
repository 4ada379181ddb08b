#pragma once
// What every HTTP backend's download() shares: the rule for the file names it
// accepts (engine/Http.h), and writing a whole buffer to a file descriptor.
#include <cstddef>
#include <string>

namespace engine {

// Longest name accepted, leaving room for a temporary name's additions.
inline constexpr std::size_t kMaxDownloadName = 200;

// Why name is not one plain file name of the download folder; empty when it is.
std::string downloadNameProblem(const std::string& name);

// Writes all n bytes, resuming after interruptions; false on an error.
bool writeAll(int fd, const char* data, std::size_t n);

} // namespace engine
