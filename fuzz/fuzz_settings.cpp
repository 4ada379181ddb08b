// The settings file: an error or settings whose addresses are http(s) bases.
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "engine/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = engine::parseSettings(std::string(fuzzText(data, size)), "fuzz");
    if (r.ok() && (!engine::isHttpBaseUrl(r.settings.leaderboardUrl) || !engine::isHttpBaseUrl(r.settings.promoUrl)))
        std::abort();
    if (!r.ok() && r.error->message.empty()) std::abort();
    return 0;
}
