/*
 * Keeps at most one key listener registered, with its id in listener_ and 0 meaning that none is
 * held.
 */
#include "code/BackKeyHold.h"

#include "engine/Input.h"

namespace code {

void BackKeyHold::take(std::function<void()> onBack) {
    // Without this the earlier id would be overwritten and its listener could no longer be
    // removed.
    release();
    listener_ = engine::input().prependKeyListener([onBack = std::move(onBack)](const engine::KeyEvent& e) {
        if (e.keyName != "back") return false;
        // The release is used up too, but only the press runs onBack.
        if (e.phase == engine::KeyEvent::Phase::down) onBack();
        return true;
    });
}

void BackKeyHold::release() {
    if (!listener_) return;
    engine::input().removeKeyListener(listener_);
    listener_ = 0;
}

} // namespace code
