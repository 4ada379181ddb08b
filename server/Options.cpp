#include "server/Options.h"

#include "server/ConfigFile.h"
#include "server/Validation.h"

#include <algorithm>
#include <set>

namespace hf::server {

namespace {

bool isValidBindAddress(std::string_view text) {
    if (text.empty() || text.size() > 253) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == ':' || c == '-';
    });
}

ParsedOptions failure(std::string message) { return ParsedOptions{std::nullopt, std::move(message)}; }

constexpr std::string_view kSqlitePrefix = "sqlite:";
constexpr std::string_view kRedisPrefix = "redis://";

// Parses "HOST:PORT[/DB]", HOST possibly "[IPv6]".
std::optional<StoreLocation> redisLocation(std::string_view rest) {
    StoreLocation location;
    location.kind = StoreLocation::Kind::redis;
    std::string_view host;
    if (rest.starts_with("[")) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 2);
    } else {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    if (!isValidBindAddress(host)) {
        return std::nullopt;
    }
    std::string_view port = rest;
    std::string_view database;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        port = rest.substr(0, slash);
        database = rest.substr(slash + 1);
    }
    const auto portNumber = parseWholeNumber(port, 1, 65535);
    if (!portNumber) {
        return std::nullopt;
    }
    if (!database.empty() || rest.find('/') != std::string_view::npos) {
        const auto db = parseWholeNumber(database, 0, 65535);
        if (!db) {
            return std::nullopt;
        }
        location.database = static_cast<int>(*db);
    }
    location.host = std::string(host);
    location.port = static_cast<int>(*portNumber);
    return location;
}

}  // namespace

std::optional<StoreLocation> parseStoreLocation(std::string_view text) {
    if (text.starts_with(kSqlitePrefix)) {
        if (text.size() == kSqlitePrefix.size()) {
            return std::nullopt;
        }
        StoreLocation location;
        location.file = std::string(text.substr(kSqlitePrefix.size()));
        return location;
    }
    if (text.starts_with(kRedisPrefix)) {
        return redisLocation(text.substr(kRedisPrefix.size()));
    }
    return std::nullopt;
}

namespace {

// --db is the older name of --store sqlite:FILE: both set the one store.
std::string settingOf(const std::string& name) { return name == "--db" ? "--store" : name; }

std::string optionName(std::string_view arg) { return std::string(arg.substr(0, arg.find('='))); }

// Applies args to options; returns the first error, or empty. seen holds the
// settings already given, so that a repeated one is refused; storeOption is
// the option (--db or --store) that named the store.
std::string applyArguments(std::span<const std::string_view> args, ServerOptions& options, std::set<std::string>& seen,
                           std::string& storeOption) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--require-verified") {
            if (!seen.insert(std::string(arg)).second) {
                return "--require-verified given twice";
            }
            options.requireVerified = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            return "unexpected argument: " + std::string(arg);
        }
        std::string name(arg);
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        static const std::set<std::string> known = {"--bind",  "--port",
                                                    "--db",    "--store",
                                                    "--redis-password-file", "--app-id",
                                                    "--pseudonym-key-file", "--promo-file",
                                                    "--promo-dir", "--web",
                                                    "--threads", "--max-connections",
                                                    "--max-per-address", "--request-deadline",
                                                    "--idle-timeout", "--post-rate", "--config",
                                                    "--replay-queue", "--replay-cpu-ms"};
        if (!known.contains(name)) {
            return "unknown option: " + name;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return name + " needs a value";
            }
            value = std::string(args[++i]);
        }
        const std::string setting = settingOf(name);
        if (name != "--app-id" && !seen.insert(setting).second) {
            if (setting == "--store" && storeOption != name) {
                return "--db and --store both name the store";
            }
            return name + " given twice";
        }
        if (setting == "--store") {
            storeOption = name;
        }
        if (name == "--bind") {
            if (!isValidBindAddress(*value)) {
                return "--bind needs a host name or IP address";
            }
            options.bind = *value;
        } else if (name == "--port") {
            auto port = parseWholeNumber(*value, 0, 65535);
            if (!port) {
                return "--port needs a number from 0 to 65535";
            }
            options.port = static_cast<int>(*port);
        } else if (name == "--db") {
            if (value->empty()) {
                return "--db needs a file name";
            }
            options.store = StoreLocation{};
            options.store.file = *value;
        } else if (name == "--store") {
            // The value is never repeated in a message: a mistyped address may hold a password.
            if (value->starts_with(kRedisPrefix) && value->find('@') != std::string::npos) {
                return "--store: give the Redis password in --redis-password-file or $" +
                               std::string(kRedisPasswordEnv) + ", not in the address";
            }
            auto location = parseStoreLocation(*value);
            if (!location) {
                return "--store needs sqlite:FILE or redis://HOST:PORT[/DB]";
            }
            options.store = std::move(*location);
        } else if (name == "--redis-password-file") {
            if (value->empty()) {
                return "--redis-password-file needs a file name";
            }
            options.redisPasswordFile = *value;
        } else if (name == "--app-id") {
            if (!isValidId(*value)) {
                return "--app-id needs 1 to 64 characters from A-Z a-z 0-9 . _ -";
            }
            if (std::find(options.appIds.begin(), options.appIds.end(), *value) ==
                options.appIds.end()) {
                options.appIds.push_back(*value);
            }
        } else if (name == "--pseudonym-key-file") {
            if (value->empty()) {
                return "--pseudonym-key-file needs a file name";
            }
            options.pseudonymKeyFile = *value;
        } else if (name == "--promo-file") {
            if (value->empty()) {
                return "--promo-file needs a file name";
            }
            options.promoFile = *value;
        } else if (name == "--promo-dir") {
            if (value->empty()) {
                return "--promo-dir needs a folder name";
            }
            options.promoDir = *value;
        } else if (name == "--web") {
            if (value->empty()) {
                return "--web needs a folder name";
            }
            options.webDir = *value;
        } else if (name == "--threads") {
            auto threads = parseWholeNumber(*value, 1, 256);
            if (!threads) {
                return "--threads needs a number from 1 to 256";
            }
            options.threads = static_cast<int>(*threads);
        } else if (name == "--max-connections" || name == "--max-per-address") {
            auto cap = parseWholeNumber(*value, 1, 1'000'000);
            if (!cap) {
                return name + " needs a number from 1 to 1000000";
            }
            (name == "--max-connections" ? options.maxConnections : options.maxPerAddress) =
                static_cast<std::size_t>(*cap);
        } else if (name == "--request-deadline" || name == "--idle-timeout") {
            auto seconds = parseWholeNumber(*value, 1, 300);
            if (!seconds) {
                return name + " needs a number of seconds from 1 to 300";
            }
            (name == "--request-deadline" ? options.requestDeadlineSeconds : options.idleSeconds) =
                static_cast<int>(*seconds);
        } else if (name == "--post-rate") {
            auto rate = parseWholeNumber(*value, 1, 1'000'000);
            if (!rate) {
                return "--post-rate needs a number of posts per minute from 1 to 1000000";
            }
            options.postsPerMinute = static_cast<int>(*rate);
        } else if (name == "--replay-queue") {
            auto cap = parseWholeNumber(*value, 1, 1000);
            if (!cap) {
                return "--replay-queue needs a number from 1 to 1000";
            }
            options.replayQueue = static_cast<std::size_t>(*cap);
        } else if (name == "--replay-cpu-ms") {
            auto ms = parseWholeNumber(*value, 10, 600'000);
            if (!ms) {
                return "--replay-cpu-ms needs a number of milliseconds from 10 to 600000";
            }
            options.replayCpuMs = static_cast<int>(*ms);
        } else if (name == "--config") {
            if (value->empty()) {
                return "--config needs a file name";
            }
            options.configFile = *value;
        }
    }
    return {};
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    ServerOptions options;
    std::set<std::string> seen;
    std::string storeOption;
    if (auto error = applyArguments(args, options, seen, storeOption); !error.empty()) {
        return failure(std::move(error));
    }
    if (options.help) {
        return ParsedOptions{std::move(options), {}};
    }
    if (options.configFile) {
        // The settings file fills in what the command line left out: an option
        // given there wins over the file's (app ids as a whole list).
        ConfigArguments file = readConfigFile(*options.configFile);
        if (!file.error.empty()) {
            return failure(std::move(file.error));
        }
        std::vector<std::string_view> fromFile;
        for (const auto& a : file.arguments) {
            const std::string name = optionName(a);
            if (!seen.contains(settingOf(name)) && !(name == "--app-id" && !options.appIds.empty())) {
                fromFile.push_back(a);
            }
        }
        std::set<std::string> seenInFile;
        if (auto error = applyArguments(fromFile, options, seenInFile, storeOption); !error.empty()) {
            return failure(options.configFile->string() + ": " + error);
        }
        seen.insert(seenInFile.begin(), seenInFile.end());
    }
    if (!seen.contains("--store")) {
        return failure("--store (or --db) is required");
    }
    if (options.redisPasswordFile && options.store.kind != StoreLocation::Kind::redis) {
        return failure("--redis-password-file needs a redis:// store");
    }
    if (options.appIds.empty()) {
        options.appIds.push_back(kDefaultAppId);
    }
    return ParsedOptions{std::move(options), {}};
}

std::string usageText() {
    return "usage: holdfast-server --store sqlite:FILE|redis://HOST:PORT[/DB] [--bind ADDR] [--port N]\n"
           "                       [--app-id ID ...] [--pseudonym-key-file FILE] [--promo-file FILE]\n"
           "                       [--promo-dir DIR] [--web DIR] [--threads N] [--redis-password-file FILE]\n"
           "                       [--max-connections N] [--max-per-address N] [--request-deadline S]\n"
           "                       [--idle-timeout S] [--post-rate N] [--require-verified]\n"
           "                       [--replay-queue N] [--replay-cpu-ms MS] [--config FILE]\n"
           "  --store WHERE              the score store: sqlite:FILE, an SQLite database\n"
           "                             created when missing (one instance), or\n"
           "                             redis://HOST:PORT[/DB], shared by several instances\n"
           "  --db FILE                  the same as --store sqlite:FILE\n"
           "  --redis-password-file FILE  the Redis password; else $HOLDFAST_REDIS_PASSWORD\n"
           "  --bind ADDR                address to listen on (default 127.0.0.1)\n"
           "  --port N                   port, 0 for any free one (default 8787)\n"
           "  --app-id ID                an app the service answers for; repeatable\n"
           "                             (default zorbity)\n"
           "  --pseudonym-key-file FILE  key for the pseudonyms of the top list; else\n"
           "                             $HOLDFAST_PSEUDONYM_KEY, else a random key kept\n"
           "                             in <db>-pseudonym.key beside an SQLite database\n"
           "                             (a Redis store needs the file or the variable)\n"
           "  --promo-file FILE          JSON promotion entries per app id for /api/a.php\n"
           "  --promo-dir DIR            folder of the pictures served under /promo/\n"
           "  --web DIR                  folder of the browser game (scripts/build-web),\n"
           "                             served at / beside the API\n"
           "  --threads N                threads serving the connections (default 8)\n"
           "  --max-connections N        open connections in all (default 4096); over it\n"
           "                             the oldest idle one is closed\n"
           "  --max-per-address N        open connections of one client address (default 256)\n"
           "  --request-deadline S       seconds for a whole request from its first byte,\n"
           "                             and for its answer (default 5)\n"
           "  --idle-timeout S           seconds a connection may wait for a request (default 5)\n"
           "  --post-rate N              score posts per minute and client address, N at\n"
           "                             once (default: no limit)\n"
           "  --require-verified         rank, count and list only the bests whose replay\n"
           "                             was checked (POST /api/replay.php)\n"
           "  --replay-queue N           replays waiting for their check at most; one more\n"
           "                             is answered 429 (default 4)\n"
           "  --replay-cpu-ms MS         CPU time for checking one replay (default 5000)\n"
           "  --config FILE              JSON settings file; its keys (bind, port, db, store,\n"
           "                             redisPasswordFile, appIds, pseudonymKeyFile, promoFile, promoDir, web,\n"
           "                             threads, maxConnections, maxPerAddress,\n"
           "                             requestDeadline, idleTimeout, postRate,\n"
           "                             requireVerified, replayQueue, replayCpuMs) name\n"
           "                             these options, and an option on the command\n"
           "                             line wins over the file\n";
}

}  // namespace hf::server
