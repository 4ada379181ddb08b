#include "server/Options.h"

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

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    ServerOptions options;
    std::set<std::string> seen;
    std::string storeOptionName;  // --db or --store, whichever named the store
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            return failure("unexpected argument: " + std::string(arg));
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
                                                    "--promo-dir",
                                                    "--threads"};
        if (!known.contains(name)) {
            return failure("unknown option: " + name);
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return failure(name + " needs a value");
            }
            value = std::string(args[++i]);
        }
        // --db is the older name of --store sqlite:FILE: one store per service.
        const std::string setting = name == "--db" ? "--store" : name;
        if (name != "--app-id" && !seen.insert(setting).second) {
            if (setting == "--store" && storeOptionName != name) {
                return failure("--db and --store both name the store");
            }
            return failure(name + " given twice");
        }
        if (setting == "--store") {
            storeOptionName = name;
        }
        if (name == "--bind") {
            if (!isValidBindAddress(*value)) {
                return failure("--bind needs a host name or IP address");
            }
            options.bind = *value;
        } else if (name == "--port") {
            auto port = parseWholeNumber(*value, 0, 65535);
            if (!port) {
                return failure("--port needs a number from 0 to 65535");
            }
            options.port = static_cast<int>(*port);
        } else if (name == "--db") {
            if (value->empty()) {
                return failure("--db needs a file name");
            }
            options.store = StoreLocation{};
            options.store.file = *value;
        } else if (name == "--store") {
            // The value is never repeated in a message: a mistyped address may hold a password.
            if (value->starts_with(kRedisPrefix) && value->find('@') != std::string::npos) {
                return failure("--store: give the Redis password in --redis-password-file or $" +
                               std::string(kRedisPasswordEnv) + ", not in the address");
            }
            auto location = parseStoreLocation(*value);
            if (!location) {
                return failure("--store needs sqlite:FILE or redis://HOST:PORT[/DB]");
            }
            options.store = std::move(*location);
        } else if (name == "--redis-password-file") {
            if (value->empty()) {
                return failure("--redis-password-file needs a file name");
            }
            options.redisPasswordFile = *value;
        } else if (name == "--app-id") {
            if (!isValidId(*value)) {
                return failure("--app-id needs 1 to 64 characters from A-Z a-z 0-9 . _ -");
            }
            if (std::find(options.appIds.begin(), options.appIds.end(), *value) ==
                options.appIds.end()) {
                options.appIds.push_back(*value);
            }
        } else if (name == "--pseudonym-key-file") {
            if (value->empty()) {
                return failure("--pseudonym-key-file needs a file name");
            }
            options.pseudonymKeyFile = *value;
        } else if (name == "--promo-file") {
            if (value->empty()) {
                return failure("--promo-file needs a file name");
            }
            options.promoFile = *value;
        } else if (name == "--promo-dir") {
            if (value->empty()) {
                return failure("--promo-dir needs a folder name");
            }
            options.promoDir = *value;
        } else if (name == "--threads") {
            auto threads = parseWholeNumber(*value, 1, 256);
            if (!threads) {
                return failure("--threads needs a number from 1 to 256");
            }
            options.threads = static_cast<int>(*threads);
        }
    }
    if (options.help) {
        return ParsedOptions{std::move(options), {}};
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
           "                       [--promo-dir DIR] [--threads N] [--redis-password-file FILE]\n"
           "  --store sqlite:FILE        SQLite database, created when missing (one instance)\n"
           "  --store redis://HOST:PORT[/DB]\n"
           "                             Redis shared by several instances\n"
           "  --db FILE                  the same as --store sqlite:FILE\n"
           "  --redis-password-file FILE the Redis password; else $HOLDFAST_REDIS_PASSWORD\n"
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
           "  --threads N                request worker threads (default 8)\n";
}

}  // namespace hf::server
