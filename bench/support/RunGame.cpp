/*
 * Drives the real game headless from start-up to a running field, then hands that field to
 * benchmarks. The constructor does it all by queueing touches and stepping frames, and aborts if
 * the run screen is not reached. Afterwards the field is emptied of patterns, and makeHeaviest and
 * spawn put new ones in while step moves the game on.
 */
#include "RunGame.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "StartUp.h"
#include "code/GameActionConfig.h"
#include "code/ScreenMain.h"
#include "code/action/action14.h"
#include "code/action/action15.h"
#include "code/action/action23.h"
#include "code/action/action26.h"
#include "code/action/action30.h"
#include "engine/Input.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/backends/Backends.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr float kFingerX = 10, kFingerY = 400;
constexpr float kParkedBallY = 1400;
// Spawned in turn, so that every ring pattern is among the live ones at some time.
constexpr int kSpawnCycle[] = {2, 9, 10, 11, 12, 16, 17, 19, 20, 22, 28, 29};

} // namespace

void step(int n) {
    for (int i = 0; i < n; ++i) engine::runtime().step();
}

// The press gets a frame of its own before the release is queued; the 20 frames after it give the
// screen time to react.
void tap(float x, float y) {
    engine::input().queueTouch(engine::TouchPhase::began, x, y);
    step();
    engine::input().queueTouch(engine::TouchPhase::ended, x, y);
    step(20);
}

RunGame& RunGame::get() {
    static RunGame g;
    return g;
}

RunGame::RunGame() {
    std::string pattern = (fs::temp_directory_path() / "hf-rungame-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string, so the path is taken from it only
    // afterwards.
    if (!::mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    engine::setResourceRoot(HF_TEST_RES_DIR);
    engine::ContextOptions contextOptions;
    contextOptions.dataDir = (dir_ / "data").string();
    contextOptions.settings.leaderboardUrl = "http://127.0.0.1:1";
    contextOptions.settings.promoUrl = "http://127.0.0.1:1";
    contextOptions.system.platformName = "Linux";
    contextOptions.system.deviceIdentifier = "0123456789abcdef0123456789abcdef";
    // A fixed seed keeps the random choices alike from one program run to the next.
    contextOptions.seed = 7;
    context_.emplace(engine::backends::headless(), std::move(contextOptions));
    // The scope refers to the context, so it is made second; being declared after it, it is also
    // destroyed first.
    scope_.emplace(*context_);
    StartUpOptions options;
    options.forcePattern = 2;
    startUp(options);
    step(2);
    tap(160, 300); // the menu's play
    tap(160, 310); // the tool dialog's go
    auto* screen = dynamic_cast<code::ScreenMain*>(engine::composer().findScene("ScreenMain"));
    // An overlay still up means the dialog was not dismissed, so the run has not begun even if the
    // scene exists.
    if (!screen || engine::composer().overlay()) {
        std::fprintf(stderr, "bench: the run screen did not come up\n");
        std::abort();
    }
    field_ = screen->game().get();
    // No release is queued for this touch, so the finger stays down for the benchmarks.
    engine::input().queueTouch(engine::TouchPhase::began, kFingerX, kFingerY);
    step(2);
    // Below everything a pattern reaches; the scroll keeps its screen place.
    field_->circle->y = kParkedBallY - field_->scrollOffset();
    // The benchmarks make the patterns themselves.
    field_->actionIndex = 1 << 30;
    while (field_->numChildren() > 5) field_->remove(6);
}

RunGame::~RunGame() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

int RunGame::livePatterns() const {
    int n = 0;
    // Starts past the five children the constructor kept.
    for (int i = 6; i <= field_->numChildren(); ++i)
        if (dynamic_cast<const engine::Group*>(field_->child(i))) ++n;
    return n;
}

std::vector<std::shared_ptr<code::action::Pattern>> RunGame::makeHeaviest(float y, double factor) {
    using namespace code::action;
    // The factor is shared configuration, so it is set just before the patterns are created and
    // set again with the default arguments after them, before any later spawn.
    code::GameActionConfig::setGameConfig(std::nullopt, std::nullopt, factor);
    std::vector<std::shared_ptr<Pattern>> p{Action26::create(160, y, *field_), Action30::create(160, y, *field_),
                                            Action23::create(160, y, *field_), Action14::create(160, y, *field_),
                                            Action15::create(160, y, *field_)};
    code::GameActionConfig::setGameConfig();
    return p;
}

void RunGame::spawn() {
    // The index wraps by remainder: with 12 entries, the 13th call makes pattern 2 again.
    const int number = kSpawnCycle[next_++ % std::size(kSpawnCycle)];
    code::GameActionConfig::createAction(160, -field_->scrollOffset() - 250, *field_, number);
}

} // namespace bench
