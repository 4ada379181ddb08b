/*
 * Turns command-line arguments, and the settings file they may name, into a ServerOptions or the
 * first error as text. One table of options drives the parsing, the help text and the Markdown
 * table, so a row added there reaches all three. parseOptions runs applyArguments over the command
 * line first and then over those file entries the command line left open; for each argument the
 * matching row's setter checks the value and stores it. The set of settings already seen links the
 * two passes, so the file can only be filtered after the command line has been applied. Rules that
 * span several options are checked last, on the merged result.
 */
#include "server/Options.h"

#include "server/ConfigFile.h"
#include "server/Validation.h"

#include <algorithm>
#include <functional>
#include <set>
#include <optional>
#include <type_traits>

namespace hf::server {

namespace {

// Checks only length and characters, not whether the text is a well-formed or reachable address:
// "999.1" passes. Brackets are not among the characters, so redisLocation has to strip them from
// an IPv6 host first. Also refused are '/', '@' and '%', so an IPv6 address with a zone such as
// "fe80::1%eth0" does not pass.
bool isValidBindAddress(std::string_view text) {
    if (text.empty() || text.size() > 253) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
               c == '-';
    });
}

// A failed parse carries no options at all, so a caller cannot go on with half-filled ones; the
// successful returns in parseOptions carry an empty message instead.
ParsedOptions failure(std::string message) { return ParsedOptions{std::nullopt, std::move(message)}; }

// The prefixes are matched with their exact case, and their lengths are used to cut off the rest
// of the address.
constexpr std::string_view kSqlitePrefix = "sqlite:";
constexpr std::string_view kRedisPrefix = "redis://";

// Parses "HOST:PORT[/DB]", HOST possibly "[IPv6]".
std::optional<StoreLocation> redisLocation(std::string_view rest) {
    StoreLocation location;
    location.kind = StoreLocation::Kind::redis;
    std::string_view host;
    if (rest.starts_with("[")) {
        // For "[::1]:6379/2" close is 4, so the host becomes "::1" and the rest "6379/2". The size
        // test has to come before rest[close + 1] is read, as the text may end at the bracket. A
        // bracketed host without a port is refused.
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 2);
    } else {
        // Splits at the first colon, which is why an IPv6 host needs brackets: "::1:6379" would
        // give an empty host, which the check below refuses.
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    // Both branches meet here, so a bracketed host passes the same test as a plain one, and an
    // empty host, as in "[]:6379" or ":6379", ends here.
    if (!isValidBindAddress(host)) {
        return std::nullopt;
    }
    std::string_view port = rest;
    std::string_view database;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        port = rest.substr(0, slash);
        database = rest.substr(slash + 1);
    }
    // Port 0 is out of range here, unlike for --port: there it asks for any free port, but a
    // server to connect to needs a real one.
    const auto portNumber = parseWholeNumber(port, 1, 65535);
    if (!portNumber) {
        return std::nullopt;
    }
    // Looking for the slash as well as for text after it tells "host:6379" from "host:6379/". The
    // first keeps the location's default database; the second goes through the number check with
    // empty text instead of passing as if no database had been asked for.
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

} // namespace

// Returns nothing for any text that is not a complete address of one of the two kinds. It does not
// say why, so setStore words the error itself.
std::optional<StoreLocation> parseStoreLocation(std::string_view text) {
    if (text.starts_with(kSqlitePrefix)) {
        // A bare "sqlite:" names no file and is refused, as --db refuses an empty value.
        if (text.size() == kSqlitePrefix.size()) {
            return std::nullopt;
        }
        // The kind is left at StoreLocation's default, as in setDb, so both spellings of a file
        // store give the same result.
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

// Setters of the option table. Each checks one value and stores it; the error
// names the option.
std::string needsName(const OptionEntry& entry) {
    // The table's argument word picks the wording, so a new folder option must use exactly "DIR"
    // to be described as one.
    return std::string(entry.name) + (entry.argument == "DIR" ? " needs a folder name" : " needs a file name");
}

// The field is a template argument, so each path option gets its own plain function that fits the
// table's apply pointer. Only emptiness is checked here; whether the path exists is not looked at.
template <auto Field> std::string setPath(const OptionEntry& entry, const std::string& value, ServerOptions& options) {
    if (value.empty()) {
        return needsName(entry);
    }
    options.*Field = value;
    return {};
}

// Gives the plain value type of a field, with or without std::optional around it. setNumber can
// then cast to the number type itself and serve both fields that always hold a value and fields
// that may be unset.
template <class T> struct Stored { using type = T; };
template <class T> struct Stored<std::optional<T>> { using type = T; };

// The range comes from the option's own table row and is also what the message prints, so check
// and text cannot drift apart. The unit ends in a blank because it is inserted directly before
// "from": --request-deadline gives "--request-deadline needs a number of seconds from 1 to 300".
template <auto Field>
std::string setNumber(const OptionEntry& entry, const std::string& value, ServerOptions& options) {
    const auto number = parseWholeNumber(value, entry.min, entry.max);
    if (!number) {
        return std::string(entry.name) + " needs a number " + std::string(entry.unit) + "from " +
               std::to_string(entry.min) + " to " + std::to_string(entry.max);
    }
    // The cast relies on the row's min and max fitting the field's type. Raising a max in the
    // table therefore means checking the type of the field too.
    options.*Field = static_cast<typename Stored<std::remove_cvref_t<decltype(options.*Field)>>::type>(*number);
    return {};
}

// Cannot fail: any text other than "true" stores false. applyArguments passes "true" for a flag
// that is present.
template <auto Field> std::string setFlag(const OptionEntry&, const std::string& value, ServerOptions& options) {
    options.*Field = value == "true";
    return {};
}

std::string setBind(const OptionEntry& entry, const std::string& value, ServerOptions& options) {
    if (!isValidBindAddress(value)) {
        return std::string(entry.name) + " needs a host name or IP address";
    }
    options.bind = value;
    return {};
}

std::string setDb(const OptionEntry& entry, const std::string& value, ServerOptions& options) {
    if (value.empty()) {
        return needsName(entry);
    }
    // Starts from a fresh location so that only the file is set and the other members have their
    // defaults.
    options.store = StoreLocation{};
    options.store.file = value;
    return {};
}

std::string setStore(const OptionEntry&, const std::string& value, ServerOptions& options) {
    // The value is never repeated in a message: a mistyped address may hold a password.
    if (value.starts_with(kRedisPrefix) && value.find('@') != std::string::npos) {
        return "--store: give the Redis password in --redis-password-file or $" + std::string(kRedisPasswordEnv) +
               ", not in the address";
    }
    auto location = parseStoreLocation(value);
    if (!location) {
        return "--store needs sqlite:FILE or redis://HOST:PORT[/DB]";
    }
    options.store = std::move(*location);
    return {};
}

std::string addAppId(const OptionEntry& entry, const std::string& value, ServerOptions& options) {
    if (!isValidId(value)) {
        return std::string(entry.name) + " needs 1 to 64 characters from A-Z a-z 0-9 . _ -";
    }
    // An id given twice is dropped quietly, not refused, so the list keeps its first-seen order
    // without duplicates.
    if (std::find(options.appIds.begin(), options.appIds.end(), value) == options.appIds.end()) {
        options.appIds.push_back(value);
    }
    return {};
}

using S = SettingType;

// Every option of the service: the command line, the settings file, --help,
// the man page and docs/server.md's table all come from here.
constexpr OptionEntry kOptions[] = {
    {.name = "--store",
     .argument = "WHERE",
     .setting = "store",
     .settingType = S::text,
     .defaultText = "required (this or --db)",
     .help = "the score store: sqlite:FILE, an SQLite database created with its tables when missing (one "
             "instance), or redis://HOST:PORT[/DB], a Redis server (HOST a name, an IPv4 address or [IPv6]) "
             "shared by several instances, database DB (default 0)",
     .apply = setStore},
    {.name = "--db",
     .argument = "FILE",
     .setting = "db",
     .settingType = S::text,
     .sameAs = "--store",
     .help = "the same as --store sqlite:FILE; giving both is an error",
     .apply = setDb},
    {.name = "--redis-password-file",
     .argument = "FILE",
     .setting = "redisPasswordFile",
     .settingType = S::text,
     .help = "the Redis password (a regular file, at most 4 KiB, trailing blanks dropped; a warning when others "
             "may read it); else $HOLDFAST_REDIS_PASSWORD. Redis stores only",
     .apply = setPath<&ServerOptions::redisPasswordFile>},
    {.name = "--bind",
     .argument = "ADDR",
     .setting = "bind",
     .settingType = S::text,
     .defaultText = "127.0.0.1",
     .help = "address to listen on",
     .apply = setBind},
    {.name = "--port",
     .argument = "N",
     .setting = "port",
     .settingType = S::wholeNumber,
     .defaultText = "8787, the game's default address",
     .help = "port, 0 for any free one",
     .apply = setNumber<&ServerOptions::port>,
     .min = 0,
     .max = 65535},
    {.name = "--app-id",
     .argument = "ID",
     .setting = "appIds",
     .settingType = S::textList,
     .defaultText = "zorbity",
     .help = "an app the service answers for; repeat it for several. Every other app_id is refused",
     .apply = addAppId,
     .repeatable = true},
    {.name = "--pseudonym-key-file",
     .argument = "FILE",
     .setting = "pseudonymKeyFile",
     .settingType = S::text,
     .help = "key for the pseudonyms of the top list; else $HOLDFAST_PSEUDONYM_KEY, else a random key kept in "
             "<db>-pseudonym.key beside an SQLite database (a Redis store needs the file or the variable)",
     .apply = setPath<&ServerOptions::pseudonymKeyFile>},
    {.name = "--promo-file",
     .argument = "FILE",
     .setting = "promoFile",
     .settingType = S::text,
     .help = "JSON promotion entries per app id for /api/a.php; without it the feed is empty",
     .apply = setPath<&ServerOptions::promoFile>},
    {.name = "--promo-dir",
     .argument = "DIR",
     .setting = "promoDir",
     .settingType = S::text,
     .help = "folder of the entries' pictures, served under /promo/; without it every picture is 404",
     .apply = setPath<&ServerOptions::promoDir>},
    {.name = "--web",
     .argument = "DIR",
     .setting = "web",
     .settingType = S::text,
     .help = "folder of the browser game (scripts/build-web), served at / beside the API; each file's bytes "
             "shared by the answers that send them",
     .apply = setPath<&ServerOptions::webDir>},
    {.name = "--threads",
     .argument = "N",
     .setting = "threads",
     .settingType = S::wholeNumber,
     .defaultText = "8",
     .help = "threads serving the connections, each with an event loop of its own: a connection stays on one "
             "thread, which reads, answers and writes all its requests (the SQLite store adds a commit thread and "
             "a checkpoint thread)",
     .apply = setNumber<&ServerOptions::threads>,
     .min = 1,
     .max = 256},
    {.name = "--max-connections",
     .argument = "N",
     .setting = "maxConnections",
     .settingType = S::wholeNumber,
     .defaultText = "4096",
     .help = "open connections in all (and below the open-file limit); a new one over it closes the one idle "
             "or reading its request the longest, or is closed itself when every other is answering",
     .apply = setNumber<&ServerOptions::maxConnections>,
     .min = 1,
     .max = 1'000'000},
    {.name = "--max-per-address",
     .argument = "N",
     .setting = "maxPerAddress",
     .settingType = S::wholeNumber,
     .defaultText = "256",
     .help = "open connections of one client address, the same way",
     .apply = setNumber<&ServerOptions::maxPerAddress>,
     .min = 1,
     .max = 1'000'000},
    {.name = "--request-deadline",
     .argument = "S",
     .setting = "requestDeadline",
     .settingType = S::wholeNumber,
     .defaultText = "5",
     .help = "seconds from a request's first byte until it has arrived whole (line, headers, body); a request "
             "late is closed and logged as 408. The answer then gets the same time of its own, from when its "
             "writing starts",
     .apply = setNumber<&ServerOptions::requestDeadlineSeconds>,
     .min = 1,
     .max = 300,
     .unit = "of seconds "},
    {.name = "--idle-timeout",
     .argument = "S",
     .setting = "idleTimeout",
     .settingType = S::wholeNumber,
     .defaultText = "5",
     .help = "seconds a connection may wait for its first or next request",
     .apply = setNumber<&ServerOptions::idleSeconds>,
     .min = 1,
     .max = 300,
     .unit = "of seconds "},
    {.name = "--post-rate",
     .argument = "N",
     .setting = "postRate",
     .settingType = S::wholeNumber,
     .defaultText = "no limit",
     .help = "score posts (GET /api/u.php) per minute and client address, up to N at once; over it 429 "
             "\"too many requests\" with Retry-After (seconds). Constant time per post; an address whose bucket "
             "has refilled is forgotten, and at most 131,072 are kept",
     .apply = setNumber<&ServerOptions::postsPerMinute>,
     .min = 1,
     .max = 1'000'000,
     .unit = "of posts per minute "},
    {.name = "--require-verified",
     .argument = "",
     .setting = "requireVerified",
     .settingType = S::flag,
     .help = "rank, count and list only the bests whose replay was checked (POST /api/replay.php)",
     .apply = setFlag<&ServerOptions::requireVerified>},
    {.name = "--replay-queue",
     .argument = "N",
     .setting = "replayQueue",
     .settingType = S::wholeNumber,
     .defaultText = "4",
     .help = "replays waiting for their check at most; one more is answered 429",
     .apply = setNumber<&ServerOptions::replayQueue>,
     .min = 1,
     .max = 1000},
    {.name = "--replay-cpu-ms",
     .argument = "MS",
     .setting = "replayCpuMs",
     .settingType = S::wholeNumber,
     .defaultText = "5000",
     .help = "CPU time for checking one replay",
     .apply = setNumber<&ServerOptions::replayCpuMs>,
     .min = 10,
     .max = 600'000,
     .unit = "of milliseconds "},
    {.name = "--config",
     .argument = "FILE",
     .help = "JSON settings file whose keys are the options' settings; an option on the command line wins over "
             "the file",
     .apply = setPath<&ServerOptions::configFile>},
};

// Only the full name matches; there are no abbreviations. The pointer goes into the constant
// table, so it stays valid while the program runs, and null means the name is unknown.
const OptionEntry* findOption(std::string_view name) {
    for (const auto& entry : kOptions) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// The setting an option gives: --db and --store give the one store.
std::string_view settingOf(const OptionEntry& entry) { return entry.sameAs.empty() ? entry.name : entry.sameAs; }

// Cuts at the first '=' only, so "--db=a=b" gives "--db" and leaves "a=b" as the value. Without
// '=' find returns npos and the whole argument is the name.
std::string optionName(std::string_view arg) { return std::string(arg.substr(0, arg.find('='))); }

// Applies args to options; returns the first error, or empty. seen holds the
// settings already given, so that a repeated one is refused; storeOption is
// the option (--db or --store) that named the store.
std::string applyArguments(std::span<const std::string_view> args, ServerOptions& options,
                           std::set<std::string, std::less<>>& seen, std::string& storeOption) {
    // The index is also moved on inside the loop, when an option takes its value from the next
    // argument.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Help does not end the loop: the remaining arguments are still checked, so "--help
            // --bogus" reports the unknown option.
            options.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            return "unexpected argument: " + std::string(arg);
        }
        const std::string name = optionName(arg);
        const OptionEntry* entry = findOption(name);
        if (entry == nullptr) {
            return "unknown option: " + name;
        }
        std::string value;
        if (entry->settingType == SettingType::flag) {
            // A name shorter than the argument means that a '=' was there, so even
            // "--require-verified=" is refused.
            if (name.size() < arg.size()) {
                return name + " takes no value";
            }
            value = "true";
        } else if (name.size() < arg.size()) {
            // Skips the '='. With "--port=" this gives an empty value, which is passed on to the
            // setter to judge, not replaced by the next argument.
            value = std::string(arg.substr(name.size() + 1));
        } else if (i + 1 < args.size()) {
            // The next argument is taken as it stands, even when it starts with "--", so "--db
            // --port" names a file called "--port".
            value = std::string(args[++i]);
        } else {
            return name + " needs a value";
        }
        const std::string_view setting = settingOf(*entry);
        // The test and the recording are one step: emplace reports false when the setting was
        // already there. Repeatable options are skipped before that and so never appear in seen,
        // which is why parseOptions looks at appIds for them.
        if (!entry->repeatable && !seen.emplace(setting).second) {
            // With "--db a --store sqlite:b" both map to the setting "--store". The second one
            // finds it taken while storeOption is still "--db", so the message names the clash;
            // "--db a --db b" falls through to "given twice".
            if (setting == "--store" && storeOption != name) {
                return "--db and --store both name the store";
            }
            return name + " given twice";
        }
        if (setting == "--store") {
            storeOption = name;
        }
        // Stops at the first bad value. Options applied before it stay in the struct, which
        // parseOptions then discards.
        if (auto error = entry->apply(*entry, value, options); !error.empty()) {
            return error;
        }
    }
    return {};
}

} // namespace

// The span refers to the constant table itself, so callers may keep it and the views in its rows.
std::span<const OptionEntry> optionTable() { return kOptions; }

// Command line first, settings file second, defaults and cross-checks last. The order matters: the
// file's entries are filtered by what the command line gave, and the final checks must see a store
// that came from either place.
ParsedOptions parseOptions(std::span<const std::string_view> args) {
    ServerOptions options;
    std::set<std::string, std::less<>> seen;
    std::string storeOption;
    if (auto error = applyArguments(args, options, seen, storeOption); !error.empty()) {
        return failure(std::move(error));
    }
    // Returns before the settings file is read and before the store is required, so --help works
    // alone and with a broken or absent file. The caller has to look at help before using the
    // rest.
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
        // These views point into file.arguments, so file must outlive the second applyArguments
        // call and its list must not change before then.
        std::vector<std::string_view> fromFile;
        for (const auto& a : file.arguments) {
            // Each entry is judged alone, so an option and its value have to come as one
            // "--name=value" string. An unknown name gives null, counts as not given and is passed
            // on, so that applyArguments reports it.
            const OptionEntry* entry = findOption(optionName(a));
            // appIds holds only the command line's ids at this point, since nothing from the file
            // is applied until the loop is done. One --app-id there drops all of the file's ids;
            // with none, they all pass. As --config is itself in seen here, the file cannot name
            // another settings file.
            const bool given = entry != nullptr &&
                               (entry->repeatable ? !options.appIds.empty() : seen.contains(settingOf(*entry)));
            if (!given) {
                fromFile.push_back(a);
            }
        }
        // A separate set finds settings repeated within the file, including db together with
        // store.
        std::set<std::string, std::less<>> seenInFile;
        if (auto error = applyArguments(fromFile, options, seenInFile, storeOption); !error.empty()) {
            return failure(options.configFile->string() + ": " + error);
        }
        // Merged so that the check for a store below also counts one named in the file.
        seen.insert(seenInFile.begin(), seenInFile.end());
    }
    // "--store" stands for --db as well, because settingOf records both under that name.
    if (!seen.contains("--store")) {
        return failure("--store (or --db) is required");
    }
    // Can only be decided now: the password file may come from the command line and the store from
    // the settings file, or the other way round.
    if (options.redisPasswordFile && options.store.kind != StoreLocation::Kind::redis) {
        return failure("--redis-password-file needs a redis:// store");
    }
    // Filled in last. An id set at the start would be served besides the given ones, since
    // addAppId appends, and would make the file's ids look already given.
    if (options.appIds.empty()) {
        options.appIds.push_back(kDefaultAppId);
    }
    return ParsedOptions{std::move(options), {}};
}

namespace {

// words in lines of at most width columns, each but the first led by indent.
std::string wrapped(const std::vector<std::string>& words, std::size_t firstColumn, std::size_t indent,
                    std::size_t width) {
    std::string out;
    // Counts the columns used on the current line, starting at firstColumn for text the caller has
    // already put there.
    std::size_t column = firstColumn;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The 1 is the blank before the word. At column 70 with a width of 80, a word of 9
        // characters still fits and one of 10 moves to the next line. The first word is never
        // moved, and a word is never split, so a very long one can pass the width.
        if (i > 0 && column + 1 + words[i].size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (i > 0) {
            out += ' ';
            ++column;
        }
        out += words[i];
        column += words[i].size();
    }
    return out;
}

// Splits at single blanks, so two in a row give an empty word, which brings the second blank back
// when wrapped joins the words on one line. A trailing blank adds nothing.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    while (!text.empty()) {
        const auto blank = text.find(' ');
        words.emplace_back(text.substr(0, blank));
        text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
    }
    return words;
}

std::string flagWithArgument(const OptionEntry& entry) {
    return entry.argument.empty() ? std::string(entry.name)
                                  : std::string(entry.name) + " " + std::string(entry.argument);
}

} // namespace

std::string usageText() {
    constexpr std::size_t kWidth = 80;
    const std::string program = "usage: holdfast-server ";
    // Each option with its argument is one entry here although it contains a blank, so wrapped
    // never breaks a line inside "[--port N]".
    std::vector<std::string> synopsis;
    for (const auto& entry : kOptions) {
        // The one required setting leads, bare; every other option in brackets.
        const bool required = entry.name == "--store";
        synopsis.push_back((required ? "" : "[") + flagWithArgument(entry) + (entry.repeatable ? " ..." : "") +
                           (required ? "" : "]"));
    }
    // The program text is 23 characters long, so the synopsis starts at column 23 and its further
    // lines are indented to match.
    std::string out = program + wrapped(synopsis, program.size(), program.size(), kWidth) + "\n";
    std::size_t column = 0;
    for (const auto& entry : kOptions) {
        // Two blanks before the option and at least two after it. The longest,
        // "--redis-password-file FILE", has 26 characters, so the descriptions start at column 30
        // and have 50 columns left.
        column = std::max(column, 2 + flagWithArgument(entry).size() + 2);
    }
    for (const auto& entry : kOptions) {
        std::string text(entry.help);
        // The default text of --store says that it is required, which is no default and would read
        // wrongly after "default".
        if (!entry.defaultText.empty() && !entry.defaultText.starts_with("required")) {
            text += " (default " + std::string(entry.defaultText) + ")";
        }
        if (!entry.setting.empty()) {
            text += "; setting \"" + std::string(entry.setting) + "\"";
        }
        std::string line = "  " + flagWithArgument(entry);
        // Only ever pads: column was taken from the longest entry, so no option is cut off.
        line.resize(column, ' ');
        out += line + wrapped(wordsOf(text), column, column, kWidth) + "\n";
    }
    return out;
}

std::string optionsMarkdown() {
    // Table cells: no raw "<" (taken for markup) and no "|" (a cell's end).
    const auto cell = [](std::string_view text) {
        std::string out;
        for (char c : text) {
            // The branches need the std::string at the end as their common type; a bare char would
            // not combine with the literals.
            out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '|' ? "\\|" : std::string(1, c);
        }
        // A dash marks an empty cell, such as the default of an option that has none.
        return out.empty() ? std::string("—") : out;
    };
    const auto code = [](std::string_view text) {
        // Nothing is escaped inside the backquotes, so names, argument words and settings in the
        // table must stay free of '|' and of backquotes.
        return text.empty() ? std::string("—") : "`" + std::string(text) + "`";
    };
    std::string out = "| option | setting | default | meaning |\n|---|---|---|---|\n";
    for (const auto& entry : kOptions) {
        // The cells must follow the order of the heading row above, and the rows keep the table's
        // order, as in usageText.
        out += "| " + code(flagWithArgument(entry)) + " | " + code(entry.setting) + " | " + cell(entry.defaultText) +
               " | " + cell(entry.help) + " |\n";
    }
    return out;
}

} // namespace hf::server
