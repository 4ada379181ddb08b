// holdfast-server: see docs/server.md. Prints "listening on ADDR:PORT" on
// standard output once it accepts requests; logs go to standard error. SIGTERM
// and SIGINT stop the listener, let running requests finish, close the store
// and exit 0.
#include "server/Api.h"
#include "server/HttpService.h"
#include "server/Options.h"
#include "server/PromoFeed.h"
#include "server/PromoPictures.h"
#include "server/Pseudonym.h"
#include "server/PseudonymKey.h"
#include "server/RequestLog.h"
#include "server/RedisScoreStore.h"
#include "server/ReplayService.h"
#include "server/verify/GameReplayChecker.h"
#include "server/SecretFile.h"
#include "server/SqliteScoreStore.h"
#include "server/WebFiles.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hf::server;

// main blocks this set and the watcher thread waits on it. The two must stay the same, as sigwait
// needs its signals blocked.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

std::optional<std::string> environmentValue(const char* name) {
    // A variable set to nothing counts as not set.
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
        return std::string(value);
    }
    return std::nullopt;
}

// A named file wins over the environment, with no falling back: when it is missing or unreadable,
// the start fails. Its warnings are logged first, so they show in that case too.
std::optional<std::string> redisPassword(const ServerOptions& options, LogSink& log) {
    if (!options.redisPasswordFile) {
        return environmentValue(kRedisPasswordEnv);
    }
    std::vector<std::string> warnings;
    SecretFile file = readSecretFile(*options.redisPasswordFile, "Redis password file", warnings);
    for (const auto& warning : warnings) {
        log.write("warning: " + warning);
    }
    if (file.status == SecretFile::Status::missing) {
        throw std::runtime_error("Redis password file " + options.redisPasswordFile->string() + " does not exist");
    }
    if (file.status == SecretFile::Status::failed) {
        throw std::runtime_error(file.error);
    }
    return std::move(file.content);
}

// The chosen store, with one log line that says which (never a secret). An
// unreachable Redis does not stop the start: the instance answers 503 until
// Redis is there; a refused password or database does.
std::unique_ptr<ScoreStore> openStore(const ServerOptions& options, LogSink& log) {
    const StoreLocation& where = options.store;
    if (where.kind == StoreLocation::Kind::sqlite) {
        log.write("database " + where.file.string());
        return std::make_unique<SqliteScoreStore>(where.file);
    }
    auto store = std::make_unique<RedisScoreStore>(RedisSettings{.host = where.host,
                                                                 .port = where.port,
                                                                 .database = where.database,
                                                                 .password = redisPassword(options, log),
                                                                 .poolSize = options.threads});
    try {
        // Only StoreUnavailable is caught here. Any other exception passes through serve to main
        // and ends the start.
        store->ping();
        log.write("redis " + store->describe());
    } catch (const StoreUnavailable& error) {
        log.write("warning: " + std::string(error.what()) + "; answering 503 until Redis is back");
    }
    return store;
}

// Sets everything up, runs the HTTP service until it stops and returns the exit code; a failed
// setup leaves as an exception for main. The order of the locals matters: they are destroyed in
// reverse, so the store outlives the Api, the replay service and the HTTP service that are handed
// it.
int serve(const ServerOptions& options, LogSink& log) {
    const bool onRedis = options.store.kind == StoreLocation::Kind::redis;
    PseudonymKeySettings keySettings{.keyFile = options.pseudonymKeyFile,
                                     .environmentKey = environmentValue(kPseudonymKeyEnv),
                                     .databasePath = options.store.file};
    if (onRedis && !keySettings.keyFile && !keySettings.environmentKey) {
        // A key made by each instance would give every instance its own pseudonyms.
        throw std::runtime_error(std::string("a Redis store needs the pseudonym key every instance "
                                             "shares: --pseudonym-key-file or $") +
                                 kPseudonymKeyEnv);
    }
    PseudonymKey key = loadPseudonymKey(keySettings);
    for (const auto& warning : key.warnings) {
        log.write("warning: " + warning);
    }
    log.write("pseudonym key from " + key.origin);
    // The key is moved out, so key.key must not be used after this line.
    Pseudonymizer pseudonyms(std::move(key.key));

    PromoFeed promo = options.promoFile ? PromoFeed::fromFile(*options.promoFile) : PromoFeed();
    PromoPictures pictures = options.promoDir ? PromoPictures(*options.promoDir) : PromoPictures();
    // Declared out here, not inside the if, because the HTTP settings take a pointer to it that
    // has to stay valid while the service runs.
    std::optional<WebFiles> web;
    if (options.webDir) {
        web.emplace(*options.webDir);
        log.write("web game from " + options.webDir->string());
    }
    // Opened after the key and the files are loaded, so a mistake in those ends the start before
    // the store is touched.
    std::unique_ptr<ScoreStore> store = openStore(options, log);
    Api api(*store, pseudonyms, promo, pictures, options.appIds);
    // Replays are checked with the game's own run, which needs the game's resources.
    std::unique_ptr<GameReplayChecker> checker;
    // Declared after the checker it refers to, so that it is destroyed first.
    std::unique_ptr<ReplayService> replays;
    const auto resources = defaultGameResources();
    // With an error code, a folder that is missing or cannot be looked at gives false and leads to
    // the warning below instead of an exception.
    if (std::error_code ec; std::filesystem::is_directory(resources, ec)) {
        checker = std::make_unique<GameReplayChecker>(resources);
        replays = std::make_unique<ReplayService>(
            *store, *checker,
            ReplayServiceOptions{.queueCap = options.replayQueue,
                                 .cpuLimit = std::chrono::milliseconds(options.replayCpuMs)});
        api.serveReplays(*replays, options.requireVerified);
        log.write("replays checked with the game from " + resources.string() +
                  (options.requireVerified ? "; verified bests only are ranked" : ""));
    } else {
        log.write("warning: no game resources at " + resources.string() + "; replay requests are not served");
        // Without the checker no replay could be verified, so this option turns the warning into a
        // failed start.
        if (options.requireVerified) {
            throw std::runtime_error("--require-verified needs the game's resources to check replays");
        }
    }
    HttpSettings http{.bind = options.bind,
                      .port = options.port,
                      .threads = options.threads,
                      .caps = {.total = options.maxConnections, .perAddress = options.maxPerAddress},
                      .requestDeadline = std::chrono::seconds(options.requestDeadlineSeconds),
                      .idleTimeout = std::chrono::seconds(options.idleSeconds),
                      .web = web ? &*web : nullptr};
    if (options.postsPerMinute) {
        const double rate = *options.postsPerMinute;
        // One number sets both: 30 posts a minute give a rate of 30 and a burst of 30. Without the
        // option postRate keeps its default.
        http.postRate = PostRate{.perMinute = rate, .burst = rate};
    }
    HttpService service(api, &log, http);

    std::atomic<bool> finished{false};
    // The thread inherits the blocked signals from main, so they wait for sigwait instead of
    // ending the process. It uses finished, log and service by reference, so it has to be joined
    // before serve returns.
    std::thread signalWatcher([&] {
        const sigset_t set = stopSignals();
        int signal = 0;
        sigwait(&set, &signal);
        // When finished is set, the signal is the one serve sent to wake this thread, not a
        // request to stop, so nothing is logged.
        if (!finished) {
            log.write(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        }
        service.stop();
    });

    std::string apps;
    for (const auto& id : options.appIds) {
        apps += (apps.empty() ? "" : ", ") + id;
    }
    log.write("apps: " + apps);
    // std::endl flushes, so a program reading this through a pipe gets the line at once. The port
    // is the one the service reports, not the one in the options.
    std::cout << "listening on " << options.bind << ":" << service.port() << std::endl;

    const bool served = service.run();
    // run may also return without a signal, with the watcher still in sigwait; join would then
    // never end. The flag is set before the wake-up so that the watcher can tell it from a real
    // stop. If the watcher has already returned, its handle is still valid until the join.
    finished = true;
    pthread_kill(signalWatcher.native_handle(), SIGTERM);
    signalWatcher.join();
    if (!served) {
        log.write("error: serving failed");
        return 1;
    }
    log.write("stopped");
    return 0;
}

} // namespace

// Exits with 2 for bad options, 0 for help and 1 for any exception from serve; otherwise with what
// serve returns.
int main(int argc, char** argv) {
    // Block the stop signals before any thread exists, so only the watcher
    // thread ever receives them.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a connection the client has closed would otherwise end the process; now it fails
    // with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    // The database holds raw device ids: files the service creates are private.
    umask(0077);

    // These are views into argv, which lasts as long as the process, so nothing is copied.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedOptions parsed = parseOptions(args);
    if (!parsed.options) {
        // Usage goes to standard error here, but to standard output when it was asked for with
        // help.
        std::cerr << "holdfast-server: " << parsed.error << "\n" << usageText();
        return 2;
    }
    if (parsed.options->help) {
        std::cout << usageText();
        return 0;
    }
    LogSink log(stderr);
    try {
        return serve(*parsed.options, log);
    } catch (const std::exception& error) {
        log.write(std::string("error: ") + error.what());
        return 1;
    }
}
