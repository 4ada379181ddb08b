#pragma once
// The platform services the game reaches: storage, audio, HTTP, settings and
// system information. Installed once at start-up by the entry point.
#include <memory>
#include <string>

#include "engine/Audio.h"
#include "engine/Http.h"
#include "engine/Settings.h"
#include "engine/Storage.h"
#include "engine/SystemInfo.h"

namespace engine {

struct ServiceConfig {
    std::string dataDir;
    Settings settings;
    SystemInfo system;
    bool headlessAudio = false;
};

// Makes the storage, the mixer (headless twin when asked or when no device opens)
// and the HTTP client, and hooks the mixer and the network into the frame.
void installServices(ServiceConfig config);
bool servicesInstalled();

Storage& preference();
audio::Mixer& mixer();
HttpClient& http();
const Settings& settings();
const SystemInfo& systemInfo();
const std::string& dataDirectory();

// Drops every service (tests).
void uninstallServices();

} // namespace engine
