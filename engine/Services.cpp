/*
 * Accessors that ask for the current context at each call and cache nothing, so they follow
 * whichever context is current then.
 */
#include "engine/Services.h"

#include "engine/Context.h"

namespace engine {

Storage& preference() { return context().storage(); }
audio::Mixer& mixer() { return context().mixer(); }
HttpClient& http() { return context().http(); }
const Settings& settings() { return context().options().settings; }
const SystemInfo& systemInfo() { return context().options().system; }
const std::string& dataDirectory() { return context().options().dataDir; }

} // namespace engine
