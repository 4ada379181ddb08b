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
// Holds the Redis password when no --redis-password-file is named (empty counts as unset).
inline constexpr const char* kRedisPasswordEnv = "HOLDFAST_REDIS_PASSWORD";

// Where the scores live: "sqlite:FILE" (the default kind; --db FILE is the same)
// or "redis://HOST:PORT[/DB]". A Redis password is never part of the address.
struct StoreLocation {
    enum class Kind { sqlite, redis };
    Kind kind = Kind::sqlite;
    std::filesystem::path file{};  // sqlite
    std::string host{};          // redis: a name, an IPv4 address or an IPv6 one without brackets
    int port = 0;
    int database = 0;
};

// The value of --store, or nullopt when it is not one of the two forms.
std::optional<StoreLocation> parseStoreLocation(std::string_view text);

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 8787;  // the game's default address; 0: any free port
    StoreLocation store;
    std::optional<std::filesystem::path> redisPasswordFile;  // redis stores only
    std::vector<std::string> appIds;  // at least one; kDefaultAppId when none is named
    std::optional<std::filesystem::path> pseudonymKeyFile;
    std::optional<std::filesystem::path> promoFile;
    std::optional<std::filesystem::path> promoDir;
    std::optional<std::filesystem::path> webDir;  // the built browser game (scripts/build-web)
    int threads = 8;
    std::size_t maxConnections = 4096;
    std::size_t maxPerAddress = 256;
    int requestDeadlineSeconds = 5;
    int idleSeconds = 5;
    std::optional<int> postsPerMinute;  // per client address; unset: no limit
    bool requireVerified = false;  // rank verified bests only
    std::size_t replayQueue = 4;   // replays waiting for their check at most
    int replayCpuMs = 5000;        // CPU time one replay's check may take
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
