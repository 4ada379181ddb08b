#pragma once
// The platform services the game reaches: storage, audio, HTTP, settings and
// system information, all of the current context (engine/Context.h).
#include <string>

#include "engine/Audio.h"
#include "engine/Http.h"
#include "engine/Settings.h"
#include "engine/Storage.h"
#include "engine/SystemInfo.h"

namespace engine {

// Aborts with a console line when the context has no data directory.
Storage& preference();
audio::Mixer& mixer();
HttpClient& http();
const Settings& settings();
const SystemInfo& systemInfo();
const std::string& dataDirectory();

} // namespace engine
