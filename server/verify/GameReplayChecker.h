#pragma once
// The service's replay checker: the game's own run, played on the headless
// backend (no window, no sound device, nothing drawn), on a fresh game context
// for every replay, in a data directory of its own that goes with it.
#include <filesystem>

#include "server/ReplayService.h"

namespace hf::server {

class GameReplayChecker final : public ReplayChecker {
public:
    // resources: the game's resource root (res/ of a build, or the installed one).
    explicit GameReplayChecker(std::filesystem::path resources);
    ReplayClaim read(std::string_view bytes) const override;
    ReplayDecision play(std::string_view bytes, const std::function<bool()>& outOfTime) const override;

private:
    std::filesystem::path resources_;
};

// res/ beside the program when there is one, else the installed game's.
std::filesystem::path defaultGameResources();

} // namespace hf::server
