#pragma once
// Takes the device back key for a screen while it is shown, ahead of the game's
// own back-key rule, and gives it back when released or destroyed.
#include <functional>

namespace code {

class BackKeyHold {
public:
    BackKeyHold() = default;
    BackKeyHold(const BackKeyHold&) = delete;
    BackKeyHold& operator=(const BackKeyHold&) = delete;
    ~BackKeyHold() { release(); }

    // onBack runs at each back key press; a second take replaces the first.
    void take(std::function<void()> onBack);
    void release();

private:
    int listener_ = 0;
};

} // namespace code
