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

std::string optionName(std::string_view arg) { return std::string(arg.substr(0, arg.find('='))); }

// Applies args to options; returns the first error, or empty. seen holds the
// options already given, so that a repeated one is refused.
std::string applyArguments(std::span<const std::string_view> args, ServerOptions& options, std::set<std::string>& seen) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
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
                                                    "--db",    "--app-id",
                                                    "--pseudonym-key-file", "--promo-file",
                                                    "--promo-dir",
                                                    "--threads", "--max-connections",
                                                    "--max-per-address", "--request-deadline",
                                                    "--idle-timeout", "--post-rate", "--config"};
        if (!known.contains(name)) {
            return "unknown option: " + name;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return name + " needs a value";
            }
            value = std::string(args[++i]);
        }
        if (name != "--app-id" && !seen.insert(name).second) {
            return name + " given twice";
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
            options.database = *value;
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
    if (auto error = applyArguments(args, options, seen); !error.empty()) {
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
            if (!seen.contains(name) && !(name == "--app-id" && !options.appIds.empty())) {
                fromFile.push_back(a);
            }
        }
        std::set<std::string> seenInFile;
        if (auto error = applyArguments(fromFile, options, seenInFile); !error.empty()) {
            return failure(options.configFile->string() + ": " + error);
        }
    }
    if (options.database.empty()) {
        return failure("--db is required");
    }
    if (options.appIds.empty()) {
        options.appIds.push_back(kDefaultAppId);
    }
    return ParsedOptions{std::move(options), {}};
}

std::string usageText() {
    return "usage: holdfast-server --db FILE [--bind ADDR] [--port N] [--app-id ID ...]\n"
           "                       [--pseudonym-key-file FILE] [--promo-file FILE] [--promo-dir DIR]\n"
           "                       [--threads N] [--max-connections N] [--max-per-address N]\n"
           "                       [--request-deadline S] [--idle-timeout S] [--post-rate N]\n"
           "                       [--config FILE]\n"
           "  --db FILE                  SQLite database, created when missing\n"
           "  --bind ADDR                address to listen on (default 127.0.0.1)\n"
           "  --port N                   port, 0 for any free one (default 8787)\n"
           "  --app-id ID                an app the service answers for; repeatable\n"
           "                             (default zorbity)\n"
           "  --pseudonym-key-file FILE  key for the pseudonyms of the top list; else\n"
           "                             $HOLDFAST_PSEUDONYM_KEY, else a random key kept\n"
           "                             in <db>-pseudonym.key beside the database\n"
           "  --promo-file FILE          JSON promotion entries per app id for /api/a.php\n"
           "  --promo-dir DIR            folder of the pictures served under /promo/\n"
           "  --threads N                threads serving the connections (default 8)\n"
           "  --max-connections N        open connections in all (default 4096); over it\n"
           "                             the oldest idle one is closed\n"
           "  --max-per-address N        open connections of one client address (default 256)\n"
           "  --request-deadline S       seconds for a whole request from its first byte,\n"
           "                             and for its answer (default 5)\n"
           "  --idle-timeout S           seconds a connection may wait for a request (default 5)\n"
           "  --post-rate N              score posts per minute and client address, N at\n"
           "                             once (default: no limit)\n"
           "  --config FILE              JSON settings file; its keys (bind, port, db,\n"
           "                             appIds, pseudonymKeyFile, promoFile, promoDir,\n"
           "                             threads, maxConnections, maxPerAddress,\n"
           "                             requestDeadline, idleTimeout, postRate) name\n"
           "                             these options, and an option on the command\n"
           "                             line wins over the file\n";
}

}  // namespace hf::server
