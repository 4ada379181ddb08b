#pragma once
// Command line of holdfast-server.
#include <cstdint>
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
    std::filesystem::path file{}; // sqlite
    std::string host{};           // redis: a name, an IPv4 address or an IPv6 one without brackets
    int port = 0;
    int database = 0;
};

// The value of --store, or nullopt when it is not one of the two forms.
std::optional<StoreLocation> parseStoreLocation(std::string_view text);

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 8787; // the game's default address; 0: any free port
    StoreLocation store;
    std::optional<std::filesystem::path> redisPasswordFile; // redis stores only
    std::vector<std::string> appIds;                        // at least one; kDefaultAppId when none is named
    std::optional<std::filesystem::path> pseudonymKeyFile;
    std::optional<std::filesystem::path> promoFile;
    std::optional<std::filesystem::path> promoDir;
    std::optional<std::filesystem::path> webDir; // the built browser game (scripts/build-web)
    int threads = 8;
    std::size_t maxConnections = 4096;
    std::size_t maxPerAddress = 256;
    int requestDeadlineSeconds = 5;
    int idleSeconds = 5;
    std::optional<int> postsPerMinute;               // per client address; unset: no limit
    bool requireVerified = false;                    // rank verified bests only
    std::size_t replayQueue = 4;                     // replays waiting for their check at most
    int replayCpuMs = 5000;                          // CPU time one replay's check may take
    std::optional<std::filesystem::path> configFile; // settings read under the command line
    bool help = false;
};

struct ParsedOptions {
    std::optional<ServerOptions> options; // set on success
    std::string error;                    // one line, set on failure
};

// How a setting appears in the settings file (server/ConfigFile.h).
// flag: an option that takes no value (true or false in the file).
enum class SettingType { none, text, wholeNumber, textList, flag };

// One option of the service's table.
struct OptionEntry {
    std::string_view name;      // "--port"
    std::string_view argument;  // its value's placeholder in the help: "N", "FILE", "DIR"
    std::string_view setting{}; // its key in the settings file; empty: not there
    SettingType settingType = SettingType::none;
    std::string_view defaultText{}; // shown in the help and the docs; empty: none
    std::string_view sameAs{};      // another option giving the same setting (--db: --store)
    std::string_view help{};        // one paragraph, wrapped for --help
    // Checks one value and stores it; the error names the option, or is empty.
    std::string (*apply)(const OptionEntry& entry, const std::string& value, ServerOptions& options) = nullptr;
    bool repeatable = false;       // each use adds a value (a list in the file)
    std::int64_t min = 0, max = 0; // whole-number options
    std::string_view unit{};       // "of seconds ": in the range's error
};

// Every option, in the order of --help.
std::span<const OptionEntry> optionTable();

// args are the arguments after the program name. Options take their value as the
// next argument or after "=" ("--port 0", "--port=0"). With --config the
// settings file is read too (server/ConfigFile.h); its errors name the file.
ParsedOptions parseOptions(std::span<const std::string_view> args);

// --help: the synopsis, then each option of the table (the man page is made from it).
std::string usageText();

// The table of options in docs/server.md (tests/server/OptionsDocTest.cpp keeps it in step).
std::string optionsMarkdown();

} // namespace hf::server
