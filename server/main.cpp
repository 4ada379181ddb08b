// holdfast-server: see docs/server.md. Prints "listening on ADDR:PORT" on
// standard output once it accepts requests; logs go to standard error. SIGTERM
// and SIGINT stop the listener, let running requests finish, close the database
// and exit 0.
#include "server/Api.h"
#include "server/HttpService.h"
#include "server/Options.h"
#include "server/PromoFeed.h"
#include "server/PromoPictures.h"
#include "server/Pseudonym.h"
#include "server/PseudonymKey.h"
#include "server/RequestLog.h"
#include "server/ScoreStore.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hf::server;

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

int serve(const ServerOptions& options, LogSink& log) {
    PseudonymKeySettings keySettings{.keyFile = options.pseudonymKeyFile,
                                     .environmentKey = std::nullopt,
                                     .databasePath = options.database};
    if (const char* env = std::getenv(kPseudonymKeyEnv); env != nullptr && *env != '\0') {
        keySettings.environmentKey = std::string(env);
    }
    PseudonymKey key = loadPseudonymKey(keySettings);
    for (const auto& warning : key.warnings) {
        log.write("warning: " + warning);
    }
    log.write("pseudonym key from " + key.origin);
    Pseudonymizer pseudonyms(std::move(key.key));

    PromoFeed promo = options.promoFile ? PromoFeed::fromFile(*options.promoFile) : PromoFeed();
    PromoPictures pictures = options.promoDir ? PromoPictures(*options.promoDir) : PromoPictures();
    ScoreStore store(options.database);
    Api api(store, pseudonyms, promo, pictures, options.appIds);
    HttpSettings http{.bind = options.bind,
                      .port = options.port,
                      .threads = options.threads,
                      .caps = {.total = options.maxConnections, .perAddress = options.maxPerAddress},
                      .requestDeadline = std::chrono::seconds(options.requestDeadlineSeconds),
                      .idleTimeout = std::chrono::seconds(options.idleSeconds)};
    if (options.postsPerMinute) {
        const double rate = *options.postsPerMinute;
        http.postRate = PostRate{.perMinute = rate, .burst = rate};
    }
    HttpService service(api, &log, http);

    std::atomic<bool> finished{false};
    std::thread signalWatcher([&] {
        const sigset_t set = stopSignals();
        int signal = 0;
        sigwait(&set, &signal);
        if (!finished) {
            log.write(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        }
        service.stop();
    });

    std::string apps;
    for (const auto& id : options.appIds) {
        apps += (apps.empty() ? "" : ", ") + id;
    }
    log.write("database " + options.database.string() + ", apps: " + apps);
    std::cout << "listening on " << options.bind << ":" << service.port() << std::endl;

    const bool served = service.run();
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

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any thread exists, so only the watcher
    // thread ever receives them.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // The database holds raw device ids: files the service creates are private.
    umask(0077);

    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedOptions parsed = parseOptions(args);
    if (!parsed.options) {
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
