/*
 * Builds the menu's widgets in create() and brings them up to date in show(), which writes the
 * saved scores, slides the hint hand in and hands out earned badges. Button releases all arrive at
 * press(), which picks the action by the button's type string. The badge column is moved from two
 * sides, by its button and by an award, and showBadge keeps the two in step. run().currentShow
 * records whether the menu is in front, so each way in or out of it has to update that value. The
 * play button's pulse runs on a repeating timer that show() restarts and hide() cancels.
 */
#include "code/ScreenMenu.h"

#include <cstdint>
#include <string>

#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "vokLib/FitText.h"
#include "code/RunState.h"
#include "engine/Input.h"
#include "mySheet.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokTimer.h"
#include "vokLib/vokTransition.h"
#include "vokLib/vokWidgetMusicButton.h"

namespace code {

// Counts the thresholds reached, and a score equal to a threshold counts: 199 gives 1, 200 gives
// 2, 600 or more gives 4. The thresholds must stay in ascending order, because awardBadges() takes
// the count as "badges 1 to n".
int badgeLevel(std::int64_t bestScore) {
    int level = 0;
    for (int score : kBadgeScores)
        if (bestScore >= score) ++level;
    return level;
}

namespace {

// The score board's slots, right of their BEST and LAST labels: longer numbers
// are drawn smaller about the same centre.
constexpr float kBestScale = 1.5f, kBestLeft = 80, kBestRight = 244;
constexpr float kLastScale = 0.75f, kLastLeft = 80, kLastRight = 238;

// Stopping the cue first makes a quick second touch start it over instead of laying a second copy
// over the first.
void restartCue(const vokAudio::Cue& cue) {
    myAudio().stopSound(cue);
    myAudio().playSound(cue);
}

// Hands back null when the image could not be made, so whoever uses the result later has to test
// it, as create() and show() do.
std::shared_ptr<engine::Image> still(engine::Group& parent, const char* frame, float x, float y, float scale) {
    auto image = engine::newImage(&parent, myImageSheet(), frameIndex(frame));
    if (image) {
        image->x = x;
        image->y = y;
        image->xScale = image->yScale = scale;
    }
    return image;
}

// The scale given here is only a starting one: show() fits the text again whenever it writes a new
// number.
std::shared_ptr<engine::BitmapText> scoreText(engine::Group& parent, const char* font, const char* text, float x,
                                              float y, float scale) {
    auto t = engine::newBitmapText(&parent, font, text);
    if (t) {
        t->x = x;
        t->y = y;
        t->xScale = t->yScale = scale;
    }
    return t;
}

} // namespace

// The badge column is made before the badge button so that the resting badges, at y 150 like the
// button itself, lie behind it.
void ScreenMenu::create() {
    auto& v = view();
    still(v, "bg_menu", 160, 240, 0.85f);
    // Placeholder numbers until the first showing puts the saved ones in.
    bestScore = scoreText(v, "best_2", "688", 170, 122, kBestScale);
    currentScore = scoreText(v, "this_score_1", "680", 160, 115, kLastScale);
    makeDancer();
    moreButton = makeButton("more", "button_more1", "button_more2", 100, 325, 0.85f);
    playButton = makeButton("play", "button_play1", "button_play2", 160, 300, 0.75f);
    rankButton = makeButton("rank", "button_rank1", "button_rank2", 210, 375, 0.85f);
    makeBadgeColumn();
    badgeButton = makeButton("badge", "badge_1", "badge_1_2", 282, 150, 0.85f);
    shoushi = still(v, "shoushi_2", 360, 600, 0.85f);
    shoushi_3 = still(v, "shoushi_3", 230, 440, 0.75f);
    // Stays invisible until the hand's slide in show() has finished and its callback sets alpha to
    // 1.
    if (shoushi_3) shoushi_3->alpha = 0;
    soundToggle = vokMusicBtn().create(&v, {.sheetInfo = [](std::string_view n) { return mySheet::getFrameIndex(n); },
                                            .myImageSheet = myImageSheet(),
                                            .activeSrc = "button_sound1",
                                            .inactiveSrc = "button_sound2",
                                            .x = 70,
                                            .y = 250,
                                            .xScale = 0.85f,
                                            .yScale = 0.85f});
}

// The handler reads the type when the button is released, not when it is made, so setting it after
// newButton() is early enough. The string must match one of the branches in press(); with any
// other, the button only makes its click.
std::shared_ptr<engine::ImageButton> ScreenMenu::makeButton(const char* type, const char* rest, const char* pressed,
                                                            float x, float y, float scale) {
    auto b = engine::newButton(&view(), {.sheet = myImageSheet(),
                                         .defaultFrame = frameIndex(rest),
                                         .overFrame = frameIndex(pressed),
                                         .x = x,
                                         .y = y,
                                         .onRelease = [this](engine::ImageButton& button) { press(button.type); }});
    b->type = type;
    b->xScale = b->yScale = scale;
    return b;
}

void ScreenMenu::makeDancer() {
    engine::SpriteSequence dancing{
        "dancing", {frameIndex("role_1"), frameIndex("role_2"), frameIndex("role_3")}, 240, 0};
    dancer = engine::newSprite(&view(), myImageSheet(), {dancing});
    dancer->x = 80;
    dancer->y = 460;
    dancer->xScale = dancer->yScale = 0.65f;
    dancer->play();
    // The character keeps the touch it was pressed by, so a drag over it is all its own.
    engine::Sprite* self = dancer.get();
    dancer->setTouchListener([self](const engine::TouchEvent& e) {
        using P = engine::TouchPhase;
        if (e.phase == P::began) engine::input().setFocus(self, e.id);
        // The focus has to be given back on cancelled as well as on ended, or this touch id would
        // stay tied to the dancer.
        if (e.phase == P::ended || e.phase == P::cancelled) engine::input().setFocus(nullptr, e.id);
        // A touch taken away by the system is not the player's: no sound.
        if (e.phase != P::cancelled) restartCue(AudioConfig().chooster);
        return true;
    });
}

// Badge numbers run from 1 while the arrays run from 0, hence the i - 1. The shown places are y
// 210, 260, 310 and 360, and the moves take 100, 200, 300 and 400 ms, so the badges set off
// together and arrive one after another.
void ScreenMenu::makeBadgeColumn() {
    badgeColumn = engine::newGroup(&view());
    badgeColumn->x = 280;
    badgeColumn->y = 0;
    const int won = constant().getBadgePassNum();
    const auto& sequences = seqData_badge();
    for (int i = 1; i <= 4; ++i) {
        MenuBadge& b = badges[i - 1];
        const auto& seq = sequences[i - 1];
        b.sprite = engine::newSprite(badgeColumn.get(), myImageSheet(), {seq.pass, seq.unpass});
        // The saved count decides the look: with 2 won, badges 1 and 2 show "pass" and badges 3
        // and 4 "unpass".
        b.sprite->setSequence(i <= won ? "pass" : "unpass");
        b.sprite->xScale = b.sprite->yScale = kBadgeScale;
        b.sprite->x = 0;
        b.sprite->y = kBadgeRestY;
        b.desY = 160.0f + 50.0f * i;
        b.time = 100.0 * i;
    }
    stars = engine::newEmitter(badgeColumn.get(), "im_seeing_stars.json");
    if (stars) {
        stars->x = 160;
        stars->y = 240;
        // Kept still until an award; awardBadges() also gives the emitter its real place before
        // starting it.
        stars->stop();
    }
}

void ScreenMenu::press(const std::string& type) {
    myAudio().playSound(AudioConfig().buttonMusic);
    auto& composer = engine::composer();
    if (type == "more") {
        composer.gotoScene("MainGame");
    } else if (type == "play") {
        composer.gotoScene("ScreenMain");
    } else if (type == "badge") {
        // Stopped on both kinds of press, so closing the column also cuts off a cue still sounding
        // from its opening.
        myAudio().stopSound(AudioConfig().badge);
        if (showBadge) myAudio().playSound(AudioConfig().badge);
        // Uses the flag before it is flipped: true means that this press opens the column and the
        // next one closes it.
        moveBadges(showBadge);
        showBadge = !showBadge;
    } else if (type == "rank") {
        // overlayEnded() sets this back when the dialog closes.
        run().currentShow = "notScreenMenu";
        composer.showOverlay("RankDialog", {.isModal = true, .effect = engine::SceneEffect::zoomOutIn, .time = 400});
    }
}

// Both end positions are absolute, so a move may be reversed halfway without the badges drifting.
void ScreenMenu::moveBadges(bool shown) {
    for (MenuBadge& b : badges) {
        // The newer move takes over from one still under way.
        if (b.move) engine::transition().cancel(b.move);
        engine::TweenParams to;
        to.time = b.time;
        to.y = shown ? b.desY : kBadgeRestY;
        b.move = engine::transition().to(b.sprite, std::move(to));
    }
}

// Saving the count before the animation makes a later call with the same level return at once. All
// badges from 1 to n pop, not just the new ones: with 1 saved and n = 3, badges 1, 2 and 3 pop. n
// must not exceed 4, the size of the badges array.
void ScreenMenu::awardBadges(int n) {
    if (constant().getBadgePassNum() >= n) return;
    constant().setBadgePassNum(n);
    // The award opens the column itself, so the next press of the badge button has to close it.
    showBadge = false;
    myAudio().playSound(AudioConfig().badge);
    moveBadges(true);
    for (int i = 1; i <= n; ++i) {
        MenuBadge& b = badges[i - 1];
        b.sprite->setSequence("pass");
        b.sprite->scale(0.8f, 0.8f);
        // Every badge moves the emitter before any pop ends: the stars burst at badge n.
        if (stars) {
            stars->x = b.sprite->x;
            // The badge's target y is used because its sprite is still on the way there.
            stars->y = b.desY;
        }
        engine::TweenParams pop;
        // Longer than the slowest move, 400 ms for badge 4, so the badges are in place when the
        // stars burst. The pop changes only the scale and can run beside the move, which changes
        // only y.
        pop.time = 500;
        pop.xScale = pop.yScale = kBadgeScale;
        // Weak references let the emitter go while a pop or the stop timer is pending. Without an
        // emitter the lock fails and nothing starts.
        pop.onComplete = [weakStars = std::weak_ptr(stars)](engine::DisplayObject&) {
            auto s = weakStars.lock();
            if (!s) return;
            s->start();
            vokTimer::performWithDelay(kStarsMs, [weakStars](const engine::TimerEvent&) {
                if (auto e = weakStars.lock()) e->stop();
            });
        };
        myTransitionScope().transitionTo(b.sprite, std::move(pop));
    }
}

// The scores are read afresh each time the menu appears, since a run may have changed them. The
// pulse is restarted in both phases, which leaves one timer running because restartPulse() cancels
// the former one.
void ScreenMenu::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) {
        run().currentShow = "ScreenMenu";
    } else {
        // At later showings the hand already stands there.
        if (shoushi) {
            engine::TweenParams hand;
            hand.time = 500;
            hand.x = 310;
            hand.y = 540;
            hand.onComplete = [mark = std::weak_ptr(shoushi_3)](engine::DisplayObject&) {
                if (auto m = mark.lock()) m->alpha = 1;
            };
            myTransitionScope().transitionTo(shoushi, std::move(hand), "shoushi");
        }
        const std::int64_t best = constant().getBestScore();
        if (bestScore) {
            bestScore->setText(std::to_string(best));
            // Fitting comes after setText(), as the scale depends on the width of the new number.
            FitText::fitBetween(*bestScore, kBestScale, kBestLeft, kBestRight);
        }
        if (currentScore) {
            currentScore->setText(std::to_string(constant().getCurrentScore()));
            FitText::fitBetween(*currentScore, kLastScale, kLastLeft, kLastRight);
        }
        // Level 0 is kept out because awardBadges() expects at least 1.
        if (int level = badgeLevel(best); level > 0) awardBadges(level);
    }
    restartPulse();
}

// The pulse callback holds a bare this and repeats without end, so it must not be left running
// once the menu goes away.
void ScreenMenu::hide(engine::ScenePhase phase) {
    if (phase != engine::ScenePhase::will) return;
    myTransitionScope().cancelTransition(std::string("shoushi"));
    vokTimer::cancel(playButtonTimer);
    run().currentShow = "notScreenMenu";
}

void ScreenMenu::overlayEnded(const std::string& overlayName) {
    // Back on the menu once the ranks are closed, so the back key leaves the game again.
    if (overlayName == "RankDialog" && engine::composer().currentScene() == this) run().currentShow = "ScreenMenu";
}

void ScreenMenu::restartPulse() {
    // The first showing has no pulse yet; the timer wrapper's cancel is harmless then.
    vokTimer::cancel(playButtonTimer);
    // The play button is made at 0.75, the top of the range, so the first pulse shrinks it.
    pulseStep = -kPulseStep;
    playButtonTimer = vokTimer::performWithDelay(
        kPulsePeriodMs, [this](const engine::TimerEvent&) { pulse(); }, 0);
}

// Going from 0.75 to 0.70 in steps of 0.001 takes about 50 firings, or half a second each way at
// 10 ms. The limits are compared with >= and <= because the float sums need not hit them exactly.
// xScale alone decides the turn, which works as long as both scales start equal.
void ScreenMenu::pulse() {
    if (!playButton) return;
    playButton->xScale += pulseStep;
    playButton->yScale += pulseStep;
    if (playButton->xScale >= kPulseHigh) {
        pulseStep = -kPulseStep;
    } else if (playButton->xScale <= kPulseLow) {
        pulseStep = kPulseStep;
    }
}

} // namespace code
