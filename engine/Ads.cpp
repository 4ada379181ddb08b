/*
 * Stands in for an ad service inside the engine: no video is played and no network is used, but
 * listeners get the events a rewarded video would give. After init, show either sends start, view
 * and end at once or puts up a countdown overlay, as the chosen answer says. The overlay ends
 * through closeOverlay, whether the time ran out or the player closed it. The interstitial calls
 * only record what was asked and log it. All state hangs on the current engine context, so a
 * context must be in place before any call.
 */
#include "engine/Ads.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "engine/Context.h"
#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Timer.h"

namespace engine::ads {
namespace {

struct State {
    Answer answer = Answer::interactive;
    bool initialised = false;
    std::string provider;
    AdListener listener;
    GroupPtr overlay;
    TimerHandle countdown;
    int keyListener = 0;
    int sessions = 0;
    AdListener interstitialListener;
    Requests requests;
};

State& st() { return context().local<State>(); }

// Only the last four characters of an id go to the console.
std::string masked(const std::string& id) {
    // An id of four characters or fewer is starred out whole, since its last four would be all of
    // it; \"abcdef\" becomes \"**cdef\".
    if (id.size() <= 4) return std::string(id.size(), '*');
    return std::string(id.size() - 4, '*') + id.substr(id.size() - 4);
}

void emit(AdEvent e) {
    e.provider = st().provider;
    if (st().listener) {
        // Calls a copy, because the listener may itself call init or reset and so replace the
        // stored function while it runs.
        auto fn = st().listener;
        fn(e);
    }
}

// Delivered on a later frame, like a real service's events.
void emitLater(AdEvent e) {
    // The provider and the listener are looked up when the timer fires, not when the event is
    // queued.
    timers().performWithDelay(0, [e](const TimerEvent&) { emit(e); });
}

// Both ways out of the overlay come here: complete is true when the countdown ran out and false
// for the close button. The state is cleared before the events go out, so a listener that calls
// show again finds no overlay in its way.
void closeOverlay(bool complete) {
    auto& s = st();
    if (s.countdown) timers().cancel(s.countdown);
    s.countdown.reset();
    if (s.keyListener) input().removeKeyListener(s.keyListener);
    s.keyListener = 0;
    if (s.overlay) s.overlay->removeSelf();
    s.overlay.reset();
    emit({AdEvent::Type::adView, complete, false, {}});
    emit({AdEvent::Type::adEnd, false, false, {}});
}

void showOverlay(bool backDisabled) {
    auto& s = st();
    const Viewport& v = runtime().viewport();
    // The origin is negative where the screen is larger than the content area, so an originX of
    // -20 widens the shade by 40 and covers the margins too.
    float w = kContentWidth - 2 * v.originX, h = kContentHeight - 2 * v.originY;
    s.overlay = newGroup(nullptr);
    auto shade = newRect(s.overlay.get(), 160, 240, w, h);
    shade->setFillColor(0.05f, 0.05f, 0.08f, 0.96f);
    // Returning true takes the touch, so nothing under the shade reacts while the video is up.
    shade->setTouchListener([](const TouchEvent&) { return true; });
    auto panel = newRoundedRect(s.overlay.get(), 160, 230, 260, 180, 18);
    panel->setFillColor(0.18f, 0.2f, 0.28f);
    panel->setStrokeColor(1, 0.8f, 0.25f);
    panel->strokeWidth = 3;
    TextOptions title;
    title.text = "Sponsored video";
    title.fontSize = 22;
    title.bold = true;
    title.x = 160;
    title.y = 180;
    newText(s.overlay.get(), title);
    TextOptions count;
    count.text = "5";
    count.fontSize = 48;
    count.bold = true;
    count.x = 160;
    count.y = 245;
    auto counter = newText(s.overlay.get(), count);
    counter->setFillColor(1, 0.8f, 0.25f);
    // Close button, top right of the panel.
    auto close = newGroup(s.overlay.get());
    close->x = 272;
    close->y = 158;
    auto disc = newCircle(close.get(), 0, 0, 16);
    disc->setFillColor(0.85f, 0.25f, 0.25f);
    TextOptions x;
    x.text = "X";
    x.fontSize = 18;
    x.bold = true;
    newText(close.get(), x);
    close->setTouchListener([](const TouchEvent& e) {
        // Acts on the release only, yet takes every phase, so a press on the button goes no
        // further.
        if (e.phase == TouchPhase::ended) closeOverlay(false);
        return true;
    });
    if (backDisabled) {
        // Claims the back key alone; other keys still reach the rest of the game. closeOverlay
        // removes this listener again.
        s.keyListener = input().addKeyListener([](const KeyEvent& e) { return e.keyName == "back"; });
    }
    double start = runtime().now();
    // The timer holds the counter weakly, so it does not keep the text alive once the overlay is
    // gone.
    std::weak_ptr<Text> weakCounter = counter;
    s.countdown = timers().performWithDelay(
        100,
        [start, weakCounter](const TimerEvent&) {
            // Time left comes from the clock, not from counting ticks, so late ticks do not
            // lengthen the video. Rounding up shows 5 at 4900 ms left and 1 at 900 ms; zero is
            // never shown, as the overlay closes first.
            double left = kVideoMs - (runtime().now() - start);
            if (left <= 0) {
                closeOverlay(true);
                return;
            }
            if (auto c = weakCounter.lock()) c->setText(std::to_string(static_cast<int>(std::ceil(left / 1000.0))));
        },
        0);
}

} // namespace

void setAnswer(Answer a) { st().answer = a; }
Answer answer() { return st().answer; }

void init(const std::string& provider, const std::string& appId, AdListener listener) {
    auto& s = st();
    s.provider = provider;
    s.listener = std::move(listener);
    s.initialised = true;
    s.requests.videoInits += 1;
    s.requests.videoProvider = provider;
    s.requests.videoAppId = appId;
    std::cout << "ads: rewarded video initialised (" << provider << ", app id " << masked(appId) << ")" << std::endl;
    // With the answer none, no cached event is sent, as when a service has no video to offer.
    if (s.answer != Answer::none) emitLater({AdEvent::Type::cached, false, false, {}});
}

bool isInitialised() { return st().initialised; }
bool isShowing() { return static_cast<bool>(st().overlay); }

void show(bool backButtonDisabled) {
    auto& s = st();
    // Counted ahead of the checks below, so requests() also shows calls that put up nothing:
    // before init, or while an overlay is already up.
    s.requests.shows += 1;
    s.requests.backButtonDisabled = backButtonDisabled;
    if (!s.initialised || s.overlay) return;
    switch (s.answer) {
    case Answer::none: return;
    case Answer::complete:
    case Answer::abort: {
        // Read before the first event, since the listener runs inside emit and could change the
        // answer. All three events arrive before show returns.
        bool complete = s.answer == Answer::complete;
        emit({AdEvent::Type::adStart, false, false, {}});
        emit({AdEvent::Type::adView, complete, false, {}});
        emit({AdEvent::Type::adEnd, false, false, {}});
        return;
    }
    case Answer::interactive:
        emit({AdEvent::Type::adStart, false, false, {}});
        showOverlay(backButtonDisabled);
        return;
    }
}

void interstitialInit(const std::string& appId, const std::string& signature, AdListener listener) {
    st().requests.interstitialAppId = appId;
    st().requests.interstitialSignature = signature;
    st().interstitialListener = std::move(listener);
    std::cout << "ads: interstitial initialised (app id " << masked(appId) << ")" << std::endl;
}

// The signature is accepted but not kept; only the session count changes.
void interstitialStartSession(const std::string& appId, const std::string& signature) {
    (void)signature;
    st().sessions += 1;
    std::cout << "ads: interstitial session " << st().sessions << " started (app id " << masked(appId) << ")"
              << std::endl;
}

void interstitialCache(const std::string& location) {
    st().requests.interstitialCaches += 1;
    std::cout << "ads: interstitial cached for '" << location << "'" << std::endl;
}

int interstitialSessionCount() { return st().sessions; }
const Requests& requests() { return st().requests; }

void reset() {
    auto& s = st();
    if (s.overlay) s.overlay->removeSelf();
    // A fresh State also takes the answer back to interactive, drops both listeners and zeroes the
    // session and request counts.
    s = State{};
}

} // namespace engine::ads
