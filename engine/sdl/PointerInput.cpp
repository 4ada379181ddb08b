/*
 * Turns SDL events into queued touches and back-key events. handle() maps a position from the
 * window into content coordinates through the runtime's viewport, then queues it with an id and
 * phase. mouseDown_ and finger_ record which pointer owns the single touch: a press is accepted
 * only while both are clear, and moves and lifts count only for the owner. cancel() clears both
 * and ends whatever touches are active.
 */
#include "engine/sdl/PointerInput.h"

#include <SDL.h>

#include "engine/Geometry.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Services.h"

namespace engine::sdl {
namespace {

const char* keyName(SDL_Keycode k) {
    switch (k) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return "back";
    default: return nullptr;
    }
}

// Undoes the viewport's offset and scale: with an offset of 100 and a scale of 2, x = 300 becomes
// 100.
Point toContent(const Viewport& v, float wx, float wy) {
    return {(wx - v.offsetX) / v.scale, (wy - v.offsetY) / v.scale};
}

} // namespace

float PointerInput::pixelRatio() const {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    // A window 800 points wide with 1600 output pixels gives 2. The horizontal ratio serves both
    // axes, and a zero width gives 1 to avoid dividing by zero.
    return ww > 0 ? static_cast<float>(ow) / static_cast<float>(ww) : 1.0f;
}

void PointerInput::cancel() {
    if (mouseDown_) {
        mouseDown_ = false;
        SDL_CaptureMouse(SDL_FALSE);
    }
    // With no owner left, late moves or the lift of this finger are ignored, so nothing follows
    // the cancelled phase.
    finger_.reset();
    for (int id : input().activeTouches()) input().queueTouch(TouchPhase::cancelled, -1000, -1000, id);
}

bool PointerInput::handle(const SDL_Event& e) {
    const Viewport& v = runtime().viewport();
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
        // SDL also reports fingers as mouse events under SDL_TOUCH_MOUSEID; taking those too would
        // queue each touch twice.
        if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID && !finger_) {
            float r = pixelRatio();
            Point p = toContent(v, static_cast<float>(e.button.x) * r, static_cast<float>(e.button.y) * r);
            mouseDown_ = true;
            // Capture keeps motion and the release coming when the pointer leaves the window
            // during a drag.
            SDL_CaptureMouse(SDL_TRUE);
            input().queueTouch(TouchPhase::began, p.x, p.y, 0);
        }
        return true;
    case SDL_MOUSEMOTION:
        if (mouseDown_ && e.motion.which != SDL_TOUCH_MOUSEID) {
            float r = pixelRatio();
            Point p = toContent(v, static_cast<float>(e.motion.x) * r, static_cast<float>(e.motion.y) * r);
            input().queueTouch(TouchPhase::moved, p.x, p.y, 0);
        }
        return true;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && mouseDown_ && e.button.which != SDL_TOUCH_MOUSEID) {
            float r = pixelRatio();
            Point p = toContent(v, static_cast<float>(e.button.x) * r, static_cast<float>(e.button.y) * r);
            mouseDown_ = false;
            SDL_CaptureMouse(SDL_FALSE);
            input().queueTouch(TouchPhase::ended, p.x, p.y, 0);
        }
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        Point p = toContent(v, e.tfinger.x * static_cast<float>(v.windowWidth),
                            e.tfinger.y * static_cast<float>(v.windowHeight));
        // The mask keeps the id positive and adding 1 from overflowing, and the 1 keeps fingers
        // apart from the mouse's id 0.
        int id = 1 + static_cast<int>(e.tfinger.fingerId & 0x3fffffff);
        TouchPhase ph = e.type == SDL_FINGERDOWN ? TouchPhase::began
                        : e.type == SDL_FINGERUP ? TouchPhase::ended
                                                 : TouchPhase::moved;
        if (ph == TouchPhase::began) {
            if (finger_ || mouseDown_) return true;
            finger_ = e.tfinger.fingerId;
            // GCC 12 at -O3 thinks the finger's value may be read unset; it is read only when set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
        } else if (!finger_ || *finger_ != e.tfinger.fingerId) {
#pragma GCC diagnostic pop
            return true;
        }
        if (ph == TouchPhase::ended) finger_.reset();
        input().queueTouch(ph, p.x, p.y, id);
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (const char* name = keyName(e.key.keysym.sym)) {
            // A held key queues one down, not a stream of repeats.
            if (e.type == SDL_KEYDOWN && e.key.repeat) return true;
            input().queueKey(name, e.type == SDL_KEYDOWN ? KeyEvent::Phase::down : KeyEvent::Phase::up);
        }
        return true;
    default: return false;
    }
}

} // namespace engine::sdl
