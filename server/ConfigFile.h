#pragma once
// The service's settings file (/etc/holdfast/server.json when run by systemd):
// a JSON object whose keys name the command-line options. Each setting becomes
// the option it names, so the file and the command line share one set of checks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hf::server {

struct ConfigArguments {
    std::vector<std::string> arguments; // "--name=value", in the file's key order
    std::string error;                  // one line, set on failure
};

// Settings files above this size are refused unread.
inline constexpr std::uintmax_t kMaxConfigBytes = 64 * 1024;

// Keys: the settings of the option table (server/Options.h), each a text, a
// whole number or a list of texts as its option takes. Any other key, or a
// value of another type, is an error.
ConfigArguments readConfigFile(const std::filesystem::path& file);

} // namespace hf::server
