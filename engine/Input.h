#pragma once
// Touches and keys. Events are queued by the backend and dispatched one at a time
// at the start of a frame.
//
// A press (began) is hit-tested top-down over visible objects with touch
// listeners; the first listener that returns true takes the touch, and what no
// object takes goes to the runtime-wide touch listeners in the order added.
// Whoever took the press owns the touch: its moves, its end and its cancel go
// to the object that has the touch's focus if one was set, else to the owner,
// and never to what lies beneath, even when the owner has gone meanwhile (the
// rest of the touch is then dropped). Only a touch that nobody took is
// hit-tested again at each phase.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class DisplayObject;

enum class TouchPhase { began, moved, ended, cancelled };
const char* toString(TouchPhase p);

struct TouchEvent {
    TouchPhase phase = TouchPhase::began;
    float x = 0, y = 0;           // content coordinates
    float xStart = 0, yStart = 0; // where the touch began
    int id = 0;
    double time = 0;
    DisplayObject* target = nullptr; // the object being asked, or null for runtime listeners
};

struct KeyEvent {
    std::string keyName;
    enum class Phase { down, up } phase = Phase::down;
};

using RuntimeTouchListener = std::function<bool(const TouchEvent&)>;
using KeyListener = std::function<bool(const KeyEvent&)>;

class InputService {
public:
    void queueTouch(TouchPhase phase, float x, float y, int id = 0);
    void queueKey(std::string name, KeyEvent::Phase phase = KeyEvent::Phase::down);

    int addTouchListener(RuntimeTouchListener listener);
    void removeTouchListener(int id);
    // Key listeners are asked in the order they were added, until one handles the key.
    int addKeyListener(KeyListener listener);
    // Asked before every listener already there: a layer on top that takes keys first.
    int prependKeyListener(KeyListener listener);
    void removeKeyListener(int id);

    // Sends the rest of touch id to the object (null releases the focus).
    void setFocus(DisplayObject* object, int touchId = 0);
    DisplayObject* focus(int touchId = 0) const;

    // Touches currently down (id -> began point), so the backend can cancel them.
    std::vector<int> activeTouches() const;

    // Delivers the queued touches and keys; the runtime calls it first in a frame.
    void dispatchQueued();
    // Dispatches one event now (used by dispatchQueued and by tests).
    void dispatchTouch(TouchEvent e);
    // Returns whether a listener handled the key. An unhandled "back" asks the app to quit.
    bool dispatchKey(const KeyEvent& e);

    void clear();

private:
    struct Queued {
        bool isKey = false;
        TouchEvent touch;
        KeyEvent key;
    };
    struct Active {
        int id = 0;
        float xStart = 0, yStart = 0;
        std::weak_ptr<DisplayObject> focus{};
        // Who took the press: an object, or a runtime listener by id.
        bool owned = false;
        std::weak_ptr<DisplayObject> owner{};
        int ownerListener = 0;
    };
    Active* active(int id);
    // Hit-tests the event, then asks the runtime listeners; returns the taker.
    void dispatchToTaker(TouchEvent& e, Active* record);
    void dispatchToOwner(TouchEvent& e, const Active& owner);
    std::vector<Queued> queue_;
    std::vector<Active> active_;
    std::vector<std::pair<int, RuntimeTouchListener>> touchListeners_;
    std::vector<std::pair<int, KeyListener>> keyListeners_;
    int nextId_ = 1;
};

// The current context's input.
InputService& input();

} // namespace engine
