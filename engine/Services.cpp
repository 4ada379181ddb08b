#include "engine/Services.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/Runtime.h"

namespace engine {
namespace {

struct Installed {
    ServiceConfig config;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<audio::Mixer> mixer;
    std::unique_ptr<HttpClient> http;
    bool hooked = false;
};

Installed& state() {
    static Installed s;
    return s;
}

[[noreturn]] void missing(const char* what) {
    std::fprintf(stderr, "services: %s used before start-up installed it\n", what);
    std::abort();
}

} // namespace

void installServices(ServiceConfig config) {
    auto& s = state();
    // Old services first: a second mixer would find the sound device taken.
    s.http.reset();
    s.mixer.reset();
    s.storage.reset();
    s.config = std::move(config);
    std::error_code ec;
    std::filesystem::create_directories(s.config.dataDir, ec);
    s.storage = std::make_unique<Storage>(s.config.dataDir);
    s.mixer = s.config.headlessAudio ? audio::createHeadlessMixer() : audio::createSdlMixer();
    HttpOptions http;
    http.downloadDirectory = s.config.dataDir + "/cache";
    s.http = std::make_unique<HttpClient>(http);
    if (!s.hooked) {
        s.hooked = true;
        runtime().addNetworkPoller([] {
            if (state().http) state().http->poll();
        });
        runtime().addFrameHook([](double now) {
            if (state().mixer) state().mixer->update(now);
        });
    }
}

bool servicesInstalled() { return static_cast<bool>(state().storage); }

Storage& preference() {
    if (!state().storage) missing("storage");
    return *state().storage;
}

audio::Mixer& mixer() {
    if (!state().mixer) missing("audio");
    return *state().mixer;
}

HttpClient& http() {
    if (!state().http) missing("HTTP client");
    return *state().http;
}

const Settings& settings() { return state().config.settings; }
const SystemInfo& systemInfo() { return state().config.system; }
const std::string& dataDirectory() { return state().config.dataDir; }

void uninstallServices() {
    auto& s = state();
    s.http.reset();
    s.mixer.reset();
    s.storage.reset();
}

} // namespace engine
