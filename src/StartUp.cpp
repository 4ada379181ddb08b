/*
 * Brings the game up in one of two ways: startUp, in steps, for a player, and startUpForPlayback,
 * in one go, for a context that plays a single replay. Both register the scenes, bootstrap the
 * library, load the constants and then the action utilities before a scene is entered. The options
 * live in the engine context, where the later steps read them. A replay to watch goes through
 * watchReplay, whether it came with the options or was fetched by rank.
 */
#include "StartUp.h"
#include "engine/Context.h"

#include <cstdio>
#include <iostream>
#include <string_view>
#include <utility>
#include <variant>

#include "code/RunState.h"
#include "code/Constant.h"
#include "code/GameActionConfig.h"
#include "code/ReplayUpload.h"
#include "code/RunReplay.h"
#include "code/Scenes.h"
#include "code/action/actionUtils.h"
#include "engine/App.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/Services.h"
#include "engine/Ads.h"
#include "mySheet.h"
#include "qorb/ExitQORB.h"
#include "smallgame/2048/Scores.h"
#include "vokLib/vokAdsState.h"
#include "vokLib/vokDevices.h"
#include "vokLib/vokLib.h"

namespace {
// Held by the context rather than in a static, so the options belong to one game and not to the
// process.
StartUpOptions& options() { return engine::context().local<StartUpOptions>(); }
} // namespace

const StartUpOptions& startUpOptions() { return options(); }

// True means the key is used up here. While no screen has been recorded, currentShow counts as not
// the menu, so back is handled.
bool handleBackKey(const std::string& keyName) {
    if (keyName != "back" || !platform().android) return false;
    // On the menu the system's own back action leaves the game.
    return code::run().currentShow.value_or("") != "ScreenMenu";
}

// The platform test is the reverse of handleBackKey's, so at most one of the two rules returns
// true for a key. With canLeave false, back is handled on the menu as well.
bool handleDesktopBack(const std::string& keyName, bool canLeave) {
    if (keyName != "back" || platform().android) return false;
    // As Android's back: the menu leaves the game, everything else ignores it.
    return !canLeave || code::run().currentShow.value_or("") != "ScreenMenu";
}

namespace {
// No answer leaves the current setting alone, while an unknown word is taken as none.
void setAdsAnswer(const std::optional<std::string>& answer) {
    if (!answer) return;
    const std::string& a = *answer;
    engine::ads::setAnswer(a == "complete" ? engine::ads::Answer::complete
                           : a == "abort"  ? engine::ads::Answer::abort
                                           : engine::ads::Answer::none);
}

void installBackKey() {
    // The runtime quits on an unhandled back, which is Android's own back
    // action and the desktop's Escape; a browser page has nothing to leave to.
    const bool canLeave = std::string_view(engine::context().backend().name) != "web";
    // The phase is not looked at, so a release gets the same answer as a press. BackKeyHold
    // prepends its listener, so a screen holding the key is asked before this rule.
    engine::input().addKeyListener([canLeave](const engine::KeyEvent& e) {
        return handleBackKey(e.keyName) || handleDesktopBack(e.keyName, canLeave);
    });
}
} // namespace

// If the sheet has no bg_menu, frame 0 is named instead.
std::vector<std::pair<std::string, int>> firstScreenFrames(const StartUpOptions& o) {
    if (o.watch || o.watchRank) return {};
    return {{mySheet::imageFile, mySheet::getFrameIndex("bg_menu").value_or(0)}};
}

void startUp(const StartUpOptions& opts) {
    // Stored before the steps are handed over: they capture nothing and read options() when they
    // run, so none depends on opts outliving this call.
    options() = opts;
    // In steps of a few milliseconds each, so that a page's start is no long
    // task: the scenes and the libraries, the saved progress, the services,
    // the first screen.
    engine::runStartSteps({[] {
                               // The desktop window's title bar stands in for the status bar, so there is
                               // nothing to hide; the scene manager is the runtime's composer.
                               code::registerScenes();
                               setAdsAnswer(options().adsAnswer);
                               // The library gets a setter and a getter, so the flag itself stays
                               // in the run state and is looked up at each call.
                               vokAds::bindVideoCachedFlag([] { code::run().adsLib_videoIsCached = true; },
                                                           [] { return code::run().adsLib_videoIsCached; });
                               vokLib::bootstrap();
                           },
                           [] {
                               // Saved progress loads the run game's sheet, which the monster sequences need.
                               code::loadConstant();
                           },
                           [] {
                               qorb::ExitQORB::start();
                               // A best that an earlier start could not post goes out again now.
                               code::constant().postUnconfirmedBest();
                               code::uploadUnconfirmedReplay();
                               code::action::loadActionUtils();
                               code::GameActionConfig::forcePattern(options().forcePattern);
                           },
                           [] {
                               const StartUpOptions& o = options();
                               if (o.watch) {
                                   // The replay is copied, not moved, because startUpOptions goes
                                   // on exposing the options.
                                   watchReplay(*o.watch);
                               } else {
                                   engine::composer().gotoScene("ScreenMenu");
                               }
                               // With a rank alone the menu opens first, and the run replaces it
                               // when the reply arrives; a failed fetch leaves the player there.
                               if (o.watchRank) watchRank(*o.watchRank);
                               installBackKey();
                           }});
}

void watchRank(int rank) {
    const std::string url = engine::settings().leaderboardUrl + "/api/replay.php?app_id=" + code::Constant::kAppId +
                            "&rank=" + std::to_string(rank);
    // The rank is captured by value, since the reply may come after this function has returned.
    engine::http().get(url, [rank](const engine::HttpResponse& r) {
        if (r.isError || r.status != 200) {
            std::cout << "watch: no verified run at rank " << rank << std::endl;
            return;
        }
        // A 200 status alone is not enough: the body must also decode as a replay before anything
        // on screen changes.
        auto read = code::decodeReplay(r.body);
        if (!read.replay) {
            std::cout << "watch: the run at rank " << rank << " cannot be played: " << read.error << std::endl;
            return;
        }
        watchReplay(std::move(*read.replay));
    });
}

// Unlike startUp, this leaves out the advertising set-up, the posting of unconfirmed results and
// the back key. The playback is set before the scene change, so it is in place when the run screen
// is entered.
void startUpForPlayback(code::Replay replay) {
    code::registerScenes();
    vokLib::bootstrap();
    code::loadConstant();
    code::action::loadActionUtils();
    code::startPlayback(std::move(replay));
    engine::composer().gotoScene("ScreenMain");
}

void watchReplay(code::Replay replay) {
    code::startPlayback(std::move(replay), true);
    auto& c = engine::composer();
    // There is no current scene when a replay is watched straight from start-up, so there is
    // nothing to slide away from.
    if (c.currentScene()) {
        c.gotoScene("ScreenMain", {.effect = engine::SceneEffect::slideLeft, .time = 400});
    } else {
        c.gotoScene("ScreenMain");
    }
}

void addGameDump(engine::Json& d) {
    engine::Json globals = engine::Json::object();
    const auto& m = screen();
    using Metrics = vokLib::ScreenMetrics;
    // Pairs each key with a member pointer, so the name in the dump and the field it reads are
    // kept on one line.
    static constexpr std::pair<const char*, float Metrics::*> kMetrics[] = {
        {"totalWidth", &Metrics::totalWidth}, {"totalHeight", &Metrics::totalHeight},
        {"leftSide", &Metrics::leftSide},     {"rightSide", &Metrics::rightSide},
        {"topSide", &Metrics::topSide},       {"bottomSide", &Metrics::bottomSide}};
    for (auto [name, field] : kMetrics) globals[name] = engine::Json(m.*field);

    const auto& p = platform();
    using Platform = vokDevices::Platform;
    static constexpr std::pair<const char*, bool Platform::*> kFlags[] = {
        {"android", &Platform::android},
        {"ios", &Platform::ios},
        {"win", &Platform::win},
        {"mac", &Platform::mac},
        {"winphone", &Platform::winphone},
        {"iPad", &Platform::iPad},
        {"kindle", &Platform::kindle},
        {"tablet", &Platform::tablet},
        {"simulator", &Platform::simulator},
        {"shouldEnableHighP", &Platform::shouldEnableHighP}};
    engine::Json pj = engine::Json::object();
    pj["name"] = engine::Json(p.name);
    for (auto [name, field] : kFlags) pj[name] = engine::Json(p.*field);
    pj["deviceId"] = engine::Json(p.deviceId);
    globals["platform"] = std::move(pj);
    engine::Json runState = code::dumpRunState();
    // Run state shares one object with the metrics and the platform, so a key of the same name
    // would replace the earlier value.
    for (auto& [k, v] : runState.asObject()) globals[k] = v;
    const smallgame::Scores& mini = smallgame::scores();
    // The key is left out when there is no value, which keeps "never set" distinct from a score of
    // 0.
    if (mini.current2048Best) globals["current2048Best"] = engine::Json(*mini.current2048Best);
    if (mini.current2048Score) globals["current2048Score"] = engine::Json(*mini.current2048Score);
    d["globals"] = std::move(globals);

    engine::Json saved = engine::Json::object();
    for (auto& [k, v] : engine::preference().all()) {
        auto& slot = saved[k]; // clang 14 cannot capture a structured binding
        // Visiting the variant builds the JSON value from the type actually held, so a saved
        // number stays a number and a flag stays a flag.
        std::visit([&](const auto& x) { slot = engine::Json(x); }, v);
    }
    d["saved"] = std::move(saved);
}
