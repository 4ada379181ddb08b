#pragma once
// Command line of holdfast-server.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hf::server {

inline constexpr const char* kDefaultAppId = "zorbity";

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 8787;  // the game's default address; 0: any free port
    std::filesystem::path database;
    std::vector<std::string> appIds;  // at least one; kDefaultAppId when none is named
    std::optional<std::filesystem::path> pseudonymKeyFile;
    std::optional<std::filesystem::path> promoFile;
    std::optional<std::filesystem::path> promoDir;
    int threads = 8;
    std::size_t maxConnections = 4096;
    std::size_t maxPerAddress = 256;
    int requestDeadlineSeconds = 5;
    int idleSeconds = 5;
    std::optional<int> postsPerMinute;  // per client address; unset: no limit
    std::optional<std::filesystem::path> configFile;  // settings read under the command line
    bool help = false;
};

struct ParsedOptions {
    std::optional<ServerOptions> options;  // set on success
    std::string error;                     // one line, set on failure
};

// args are the arguments after the program name. Options take their value as the
// next argument or after "=" ("--port 0", "--port=0"). With --config the
// settings file is read too (server/ConfigFile.h); its errors name the file.
ParsedOptions parseOptions(std::span<const std::string_view> args);

std::string usageText();

}  // namespace hf::server
