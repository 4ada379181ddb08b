/*
 * Queues touches and keys, then hands them out in order from dispatchQueued(). A touch goes first
 * to its focus object; otherwise a began is offered to display objects from the top down, then to
 * the runtime listeners, and whoever takes it owns the later phases. The record in active_ carries
 * start point, focus and owner from one phase to the next. Listeners may change these lists while
 * they run, so dispatch works on copies.
 */
#include "engine/Input.h"

#include <algorithm>

#include "engine/Display.h"
#include "engine/Runtime.h"

namespace engine {

const char* toString(TouchPhase p) {
    switch (p) {
    case TouchPhase::began: return "began";
    case TouchPhase::moved: return "moved";
    case TouchPhase::ended: return "ended";
    case TouchPhase::cancelled: return "cancelled";
    }
    return "?";
}

void InputService::queueTouch(TouchPhase phase, float x, float y, int id) {
    Queued q;
    q.touch.phase = phase;
    q.touch.x = x;
    q.touch.y = y;
    q.touch.id = id;
    queue_.push_back(q);
}

void InputService::queueKey(std::string name, KeyEvent::Phase phase) {
    Queued q;
    q.isKey = true;
    q.key.keyName = std::move(name);
    q.key.phase = phase;
    queue_.push_back(std::move(q));
}

int InputService::addTouchListener(RuntimeTouchListener listener) {
    // Touch and key listeners draw from one counter, so an id is not shared between the two lists.
    int id = nextId_++;
    touchListeners_.emplace_back(id, std::move(listener));
    return id;
}

void InputService::removeTouchListener(int id) {
    std::erase_if(touchListeners_, [id](auto& p) { return p.first == id; });
}

int InputService::addKeyListener(KeyListener listener) {
    int id = nextId_++;
    keyListeners_.emplace_back(id, std::move(listener));
    return id;
}

int InputService::prependKeyListener(KeyListener listener) {
    int id = nextId_++;
    // At the front, this listener is asked before those already added and can keep a key from
    // them.
    keyListeners_.emplace(keyListeners_.begin(), id, std::move(listener));
    return id;
}

void InputService::removeKeyListener(int id) {
    std::erase_if(keyListeners_, [id](auto& p) { return p.first == id; });
}

// The pointer goes into active_, so adding or erasing a record can invalidate it; look it up again
// after calling listeners.
InputService::Active* InputService::active(int id) {
    for (auto& a : active_)
        if (a.id == id) return &a;
    return nullptr;
}

void InputService::setFocus(DisplayObject* object, int touchId) {
    Active* a = active(touchId);
    if (!a) {
        // Without a record there is no focus to clear.
        if (!object) return;
        active_.push_back(Active{.id = touchId, .xStart = 0, .yStart = 0});
        a = &active_.back();
    }
    // Held weakly: focus does not keep a display object alive.
    a->focus = object ? object->weak_from_this() : std::weak_ptr<DisplayObject>();
}

DisplayObject* InputService::focus(int touchId) const {
    for (auto& a : active_)
        if (a.id == touchId) {
            auto f = a.focus.lock();
            return f && !f->removed() ? f.get() : nullptr;
        }
    return nullptr;
}

std::vector<int> InputService::activeTouches() const {
    std::vector<int> ids;
    for (auto& a : active_) ids.push_back(a.id);
    return ids;
}

namespace {

bool hittable(const DisplayObject& o) {
    if (o.removed()) return false;
    if (o.isHitTestable) return true;
    return o.isVisible && o.alpha > 0;
}

// Top-down candidates: later children before earlier ones, children before their group.
void collect(const DisplayObject& o, Point p, std::vector<DisplayObjectPtr>& out) {
    if (o.removed()) return;
    // An invisible group that is not hit-testable hides its whole subtree. Alpha 0 does not stop
    // the walk here; hittable() then rules out only the object itself.
    if (!o.isVisible && !o.isHitTestable) return;
    if (auto g = dynamic_cast<const Group*>(&o)) {
        const auto& ch = g->children();
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) collect(**it, p, out);
    }
    if (o.hasTouchListener() && hittable(o) && o.hitTest(p))
        out.push_back(const_cast<DisplayObject&>(o).shared_from_this());
}

} // namespace

void InputService::dispatchTouch(TouchEvent e) {
    // The time is that of dispatch, not of queueing.
    e.time = runtime().now();
    Active* a = active(e.id);
    if (e.phase == TouchPhase::began) {
        if (!a) {
            active_.emplace_back();
            a = &active_.back();
        }
        *a = Active{.id = e.id, .xStart = e.x, .yStart = e.y};
    } else if (!a) {
        // A move or end without a began (the press started outside the window).
        return;
    }
    e.xStart = a->xStart;
    e.yStart = a->yStart;
    bool last = e.phase == TouchPhase::ended || e.phase == TouchPhase::cancelled;
    // Copied out: the record goes with the last phase, and listeners may add touches.
    Active record = *a;
    if (last) {
        int id = e.id;
        std::erase_if(active_, [id](const Active& x) { return x.id == id; });
    }

    auto focused = record.focus.lock();
    if (focused && !focused->removed()) {
        e.target = focused.get();
        focused->dispatchTouch(e);
        return;
    }
    if (e.phase == TouchPhase::began) {
        dispatchToTaker(e, &record);
        // Looked up again, since listeners may have moved or erased the record. Only the owner
        // fields are copied back, so a focus set by a listener during this began is kept.
        if (Active* still = active(e.id)) {
            still->owned = record.owned;
            still->owner = record.owner;
            still->ownerListener = record.ownerListener;
        }
        return;
    }
    // A touch nobody took is offered afresh at each later phase; the null record means that taking
    // one of these does not make an owner.
    if (record.owned) dispatchToOwner(e, record);
    else dispatchToTaker(e, nullptr);
}

void InputService::dispatchToTaker(TouchEvent& e, Active* record) {
    std::vector<DisplayObjectPtr> candidates;
    collect(stage(), {e.x, e.y}, candidates);
    for (auto& c : candidates) {
        // The shared pointers keep candidates alive, but an earlier candidate's listener may have
        // removed this one or its listener since the list was made.
        if (c->removed() || !c->hasTouchListener()) continue;
        e.target = c.get();
        if (c->dispatchTouch(e)) {
            if (record) {
                record->owned = true;
                record->owner = c;
            }
            return;
        }
    }
    e.target = nullptr;
    // The loop runs over a copy, so listeners may add or remove others; one removed during the
    // pass can still be called in it.
    auto listeners = touchListeners_;
    for (auto& [lid, fn] : listeners)
        if (fn && fn(e)) {
            if (record) {
                record->owned = true;
                record->ownerListener = lid;
            }
            return;
        }
}

void InputService::dispatchToOwner(TouchEvent& e, const Active& record) {
    if (record.ownerListener) {
        e.target = nullptr;
        // If the owning listener has been removed, the phase is dropped and not offered to others.
        for (auto& [lid, fn] : touchListeners_)
            if (lid == record.ownerListener) {
                // The copy keeps the function alive if it removes itself while running, and
                // returning at once leaves the changed vector untouched.
                auto keep = fn;
                if (keep) keep(e);
                return;
            }
        return;
    }
    auto owner = record.owner.lock();
    if (!owner || owner->removed() || !owner->hasTouchListener()) return;
    e.target = owner.get();
    owner->dispatchTouch(e);
}

bool InputService::dispatchKey(const KeyEvent& e) {
    auto listeners = keyListeners_;
    bool handled = false;
    // The first listener to return true ends the pass. Only when none does can a "back" press ask
    // the runtime to quit.
    for (auto& [id, fn] : listeners)
        if (fn && fn(e)) {
            handled = true;
            break;
        }
    if (!handled && e.keyName == "back" && e.phase == KeyEvent::Phase::down) runtime().requestQuit();
    return handled;
}

void InputService::dispatchQueued() {
    // Events that listeners queue during this pass go into the emptied queue_ and wait for the
    // next call.
    auto q = std::move(queue_);
    queue_.clear();
    for (auto& ev : q) {
        if (ev.isKey) dispatchKey(ev.key);
        else dispatchTouch(ev.touch);
    }
}

// nextId_ runs on, so an id handed out earlier will not match a listener added after this.
void InputService::clear() {
    queue_.clear();
    active_.clear();
    touchListeners_.clear();
    keyListeners_.clear();
}

} // namespace engine
