/*
 * Plays one run on a scrolling field: a press starts the scroll timer, each tick moves the field
 * down and may spawn a pattern above the screen, and a lifted finger or a hit ends the run in
 * endRun. Touches arrive in screen units while the ball and patterns live in field units, so the
 * two differ by the scroll offset y. Touch and contact handling share the game-over flag: once
 * endRun sets it, presses are refused until restartGame clears it. A contact lights the colour
 * bar, uses up the shield or ends the run.
 */
#include "code/Game.h"

#include <algorithm>
#include <iostream>

#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "code/GameActionConfig.h"
#include "code/RunReplay.h"
#include "code/RunState.h"
#include "engine/Particles.h"
#include "engine/Tween.h"
#include "physicsSheet.h"
#include "vokLib/myColor.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokNotifition.h"

namespace code {

namespace {
constexpr float kBallStartX = 160, kBallStartY = 400;
constexpr float kBallScale = 1.2f;
constexpr double kScrollPeriodMs = 1;
constexpr float kTrailWidth = 18;
constexpr double kTrailMs = 300;
constexpr double kGameOverDelayMs = 1500;
constexpr double kSparkleMs = 1500;
constexpr int kBarLead = 20; // scroll ticks for a new colour bar to reach the top edge

engine::SpriteSequence single(const char* name, const char* frame, double time) {
    return engine::SpriteSequence{name, {frameIndex(frame)}, time, 1};
}

// The body is a bullet, so the physics checks its path between steps and a fast ball does not jump
// over a thin body.
std::shared_ptr<engine::Sprite> makeBall(engine::Group& field) {
    auto ball = engine::newSprite(
        &field, myImageSheet(),
        {engine::SpriteSequence{"collision1", {frameIndex("circle")}, 500, 1},
         engine::SpriteSequence{"collision2", {frameIndex("film"), frameIndex("item_bg_2_3")}, 500, 1}});
    ball->x = kBallStartX;
    ball->y = kBallStartY;
    ball->xScale = ball->yScale = kBallScale;
    engine::BodyOptions body;
    body.isBullet = true;
    engine::physics().addBody(*ball, body, physicsSheet::physicsData(1).get("5x5-19-19"));
    return ball;
}

// Parked below the screen until a checkpoint brings it down; a sensor, so the
// ball passes through it.
std::shared_ptr<engine::Sprite> makeColourBar(engine::Group& field) {
    auto bar = engine::newSprite(&field, myImageSheet(), {single("bar", "sprint_1", 500)});
    bar->x = 160;
    bar->y = Game::kParkedY;
    bar->type = "colorBar";
    engine::BodyOptions body;
    body.isSensor = true;
    body.bodyType = engine::BodyOptions::Type::kinematicBody;
    engine::physics().addBody(*bar, body, {});
    return bar;
}

// Parked and stopped with the colour bar; null when its particle file cannot be read.
std::shared_ptr<engine::ParticleEmitter> makeSparkle(engine::Group& field) {
    auto emitter = engine::newEmitter(&field, "air_stars.json");
    // restartGame removes from child 6 on; with four children of its own, the field would keep one
    // pattern object through each restart.
    if (!emitter) {
        // Keep the field's five own children even without the sparkle.
        engine::newGroup(&field);
        return nullptr;
    }
    emitter->x = 160;
    emitter->y = Game::kParkedY;
    emitter->stop();
    return emitter;
}

std::shared_ptr<engine::Sprite> makeExplosion(engine::Group& field) {
    auto bomb = engine::newSprite(
        &field, myImageSheet(),
        {engine::SpriteSequence{"bomb",
                                {frameIndex("bomb_1"), frameIndex("bomb_2"), frameIndex("bomb_3"), frameIndex("bomb_4"),
                                 frameIndex("bomb_5")},
                                1000,
                                1}});
    bomb->x = 160;
    bomb->y = 300;
    bomb->isVisible = false;
    return bomb;
}

std::shared_ptr<engine::Sprite> makeShieldBurst(engine::Group& field) {
    auto burst = engine::newSprite(&field, myImageSheet(), {single("burst", "item_bg_2_3", 500)});
    burst->x = 100;
    burst->y = 100;
    burst->isVisible = false;
    return burst;
}
} // namespace

// The order of the make calls fixes children 1 to 5, which restartGame keeps; a new permanent
// child means changing its numbers too.
std::shared_ptr<Game> newGame() {
    struct Field : Game {};
    auto g = std::make_shared<Field>();
    Game* self = g.get();
    GameActionConfig::setGameConfig();
    g->actionIndex = 0;

    g->circle = makeBall(*g);
    g->isgameOver = false;
    // A raw pointer, since a shared one would form a cycle from field to ball to listener and
    // back. The ball must therefore report no contact once the field is gone.
    g->circle->setCollisionListener([self](const engine::CollisionEvent& e) { self->onCollision(e); });
    // Every touch that no object above takes, for the life of the process.
    std::weak_ptr<Game> weak = g;
    g->touchListener_ = engine::input().addTouchListener([weak](const engine::TouchEvent& e) {
        auto field = weak.lock();
        return field ? field->onTouch(e) : false;
    });

    g->colorBar = makeColourBar(*g);
    g->isShowEmitter = true;
    g->emitter = makeSparkle(*g);
    vokNotification().on("addColorBar", [weak] {
        if (auto field = weak.lock()) field->onAddColorBar();
    });

    g->gameBomb = makeExplosion(*g);
    g->filmBome = makeShieldBurst(*g);
    return g;
}

bool Game::onTouch(const engine::TouchEvent& e) {
    if (isgameOver || removed()) return false;
    // A played replay's touches only; the window's own are ignored meanwhile.
    if (playingBack() && e.id != kPlaybackTouchId) return false;
    // A press is refused while another touch steers; a move or lift must carry the steering id.
    // With finger 1 down, finger 2's press, moves and lift all return false. With no touch down,
    // the empty optional differs from every id, so stray moves fail too.
    if (e.phase == engine::TouchPhase::began ? runTouch_.has_value() : runTouch_ != e.id) return false;
    recordRunInput(e);
    switch (e.phase) {
    case engine::TouchPhase::began: {
        runTouch_ = e.id;
        run().gameStart = true;
        myAudio().playSound(AudioConfig().gameMusic);
        previous_ = {e.x, e.y};
        // The scroll offset is 0 at this moment.
        circle->x = e.x;
        circle->y = e.y;
        // A timer still running beside the new one would scroll the field twice per period.
        vokTimer::cancel(gameMoveTimer);
        // The run screen starts the score and applies the tools before the first scroll tick.
        vokNotification().notify("gameStart");
        std::weak_ptr<Game> weak = std::static_pointer_cast<Game>(shared_from_this());
        gameMoveTimer = vokTimer::performWithDelay(
            kScrollPeriodMs,
            [weak](const engine::TimerEvent&) {
                if (auto g = weak.lock()) g->scrollTick();
            },
            0);
        break;
    }
    case engine::TouchPhase::moved:
        // Drawn before previous_ is overwritten, because the segment runs from the last point to
        // this one, both in screen units.
        drawTrail({e.x, e.y});
        previous_ = {e.x, e.y};
        circle->x = e.x;
        // Turns screen height into field height: with y = 900, a finger at 400 puts the ball at
        // -500, which shows at 400 again.
        circle->y = e.y - y;
        break;
    case engine::TouchPhase::ended:
    case engine::TouchPhase::cancelled:
        myAudio().playSound(AudioConfig().releaseMusic);
        endRun(std::nullopt);
        break;
    }
    return true;
}

void Game::scrollTick() {
    double speed = run().gameSpeed.value_or(4.5);
    y += static_cast<float>(speed);
    // Takes back what the field just moved, so a resting finger keeps the ball at the same place
    // on the screen.
    circle->y -= static_cast<float>(speed);
    // Pattern n is due at y = 400 * n, at most one per tick. The first comes on the first tick; at
    // 4.5 a tick the second comes on tick 89, when y is 400.5.
    if (y >= static_cast<float>(actionIndex) * kSpawnSpacing) {
        std::cout << "gameGroup=" << numChildren() << std::endl;
        int number = GameActionConfig::drawPatternNumber();
        // The anchor lies 250 units above the top edge of the screen.
        GameActionConfig::createAction(160, -y - kSpawnAbove, *this, number);
        actionIndex += 1;
        // Sent after the count goes up, so a listener reading actionIndex finds this pattern
        // included. A speed set here takes effect from the next tick.
        vokNotification().notify("changeMoveSpeed");
    }
}

void Game::drawTrail(engine::Point to) {
    auto line = engine::newLine(nullptr, previous_.x, previous_.y, to.x, to.y);
    auto c = myColor::convertRGB(252, 237, 56);
    line->setStrokeColor(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1);
    line->strokeWidth = kTrailWidth;
    engine::TweenParams fade;
    fade.time = kTrailMs;
    fade.alpha = 0;
    fade.strokeWidth = 1;
    // Removed when its fade ends, so that a game over cancelling every timer
    // cannot leave the segment behind.
    fade.onComplete = [](engine::DisplayObject& o) { o.removeSelf(); };
    engine::transition().to(line, fade);
}

void Game::onCollision(const engine::CollisionEvent& e) {
    if (!e.other) return;
    // Contacts come per pair of fixtures; a monster of two fixtures touching the
    // ball with both is still one touch, so only the first pair counts.
    std::erase_if(touching_, [](const auto& t) { return t.first.expired(); });
    auto it = std::find_if(touching_.begin(), touching_.end(),
                           [&](const auto& t) { return t.first.lock() == e.other; });
    if (e.phase == engine::CollisionEvent::Phase::ended) {
        // For a monster of two fixtures the count goes 1, 2, then 1, 0; the entry leaves at 0, and
        // only then can the same monster count as a new touch.
        if (it != touching_.end() && --it->second <= 0) touching_.erase(it);
        return;
    }
    if (it != touching_.end()) {
        ++it->second;
        return;
    }
    touching_.emplace_back(e.other, 1);
    if (e.other->type == "colorBar") {
        std::cout << "--createStart---" << std::endl;
        // Disarmed at the first touch, so sound and sparkle come once per checkpoint;
        // onAddColorBar arms it again.
        if (isShowEmitter) {
            isShowEmitter = false;
            myAudio().playSound(AudioConfig().level_hitMusic);
            if (emitter) {
                emitter->x = colorBar->x;
                emitter->y = colorBar->y;
                emitter->start();
                std::weak_ptr<engine::ParticleEmitter> we = emitter;
                vokTimer::performWithDelay(kSparkleMs, [we](const engine::TimerEvent&) {
                    if (auto em = we.lock()) em->stop();
                });
            }
        }
        return;
    }
    myAudio().playSound(AudioConfig().hitMusic);
    engine::Point at{e.other->x, e.other->y};
    if (isSet(run().useTool_film)) {
        // The shield is spent on this one hit and the run goes on; the next new monster touched
        // ends it unless the flag is set again.
        run().useTool_film = false;
        filmBome->x = at.x;
        filmBome->y = at.y;
        filmBome->isVisible = true;
        filmBome->alpha = 1;
        engine::TweenParams fade;
        fade.time = 1000;
        fade.alpha = 0;
        fade.onComplete = [](engine::DisplayObject& o) {
            o.isVisible = false;
            o.alpha = 1;
        };
        engine::transition().to(filmBome, fade);
        circle->setSequence("collision1");
        return;
    }
    // Contacts can still arrive while the explosion plays; without this check a second one would
    // announce the game over twice.
    if (!isgameOver) endRun(at);
}

// Ends the run for both causes: a position means a monster was hit there, none means the touch was
// lifted or cancelled. Flags are set and scrolling stopped before any notification, so listeners
// find the run already over.
void Game::endRun(std::optional<engine::Point> monsterAt) {
    isgameOver = true;
    runTouch_.reset();
    run().gameRest = true;
    vokTimer::cancel(gameMoveTimer);
    myAudio().stopSound(AudioConfig().gameMusic);
    vokNotification().notify("stopScoreTime");
    if (monsterAt) {
        // A watched run writes nothing saved.
        if (!playingBack()) constant().setIsCollision(true);
        gameBomb->x = monsterAt->x;
        gameBomb->y = monsterAt->y;
        gameBomb->isVisible = true;
        gameBomb->setSequence("bomb");
        gameBomb->play();
        std::weak_ptr<engine::Sprite> bomb = gameBomb;
        // The explosion's five frames take 1000 ms, so it has finished 500 ms before "gameOver" is
        // sent. A lift has nothing to show and reports at once.
        vokTimer::performWithDelay(kGameOverDelayMs, [bomb](const engine::TimerEvent&) {
            if (auto b = bomb.lock()) b->isVisible = false;
            vokNotification().notify("gameOver");
        });
    } else {
        vokNotification().notify("gameOver2");
    }
}

void Game::onAddColorBar() {
    isShowEmitter = true;
    double speed = run().gameSpeed.value_or(4.5);
    // With y = 1000 and speed 4.5 the bar goes to -1090, 90 units above the top edge; 20 ticks
    // later y is 1090 and the bar is at the edge.
    colorBar->y = -y - static_cast<float>(kBarLead * speed);
}

void Game::restartGame() {
    // Everything after the field's own five: the patterns' dots and monsters.
    while (numChildren() > 5) remove(6);
    run().gameRest = false;
    isgameOver = false;
    runTouch_.reset();
    y = 0;
    // Must return to 0 together with y: an index left at 5 would hold back the next pattern until
    // y reached 2000.
    actionIndex = 0;
    colorBar->y = kParkedY;
    if (emitter) emitter->y = kParkedY;
    vokNotification().notify("gameRestart");
}

// The empty middle argument means the default 4.5, not the present speed, so a faster scroll ends
// here as well.
void Game::changeSpeed() { GameActionConfig::setGameConfig(2, std::nullopt, 1.2); }

void Game::changeSpeed2() { GameActionConfig::setGameConfig(); }

void Game::setGameMovingSpeed(double speed) {
    if (run().gameSpeed.value_or(4.5) != speed) GameActionConfig::setGameConfig(std::nullopt, speed, std::nullopt);
}

} // namespace code
