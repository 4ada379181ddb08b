/*
 * Keeps the blink sequences and the dot colour in a store held by the current context. Both
 * getters call loadActionUtils first, and its loaded flag turns repeat calls into a quick return,
 * so callers need no set order of calls.
 */
#include "code/action/actionUtils.h"
#include "engine/Context.h"

#include <array>

#include "code/Constant.h"

namespace code::action {
namespace {

struct Utils {
    std::array<engine::SpriteSequence, 6> roles;
    myColor::RGB dot;
    bool loaded = false;
};

Utils& utils() { return engine::context().local<Utils>(); }

} // namespace

std::string roleShapeName(int kind) { return "role" + std::to_string(kind) + "_2"; }

void loadActionUtils() {
    auto& u = utils();
    if (u.loaded) return;
    for (int k = 1; k <= 6; ++k) {
        std::string base = "role" + std::to_string(k);
        u.roles[static_cast<std::size_t>(k - 1)] = engine::SpriteSequence{
            base + "_blink", {frameIndex(base + "_2"), frameIndex(base + "_3")}, 500, 0};
    }
    u.dot = myColor::convertRGB(0, 118, 165);
    u.loaded = true;
}

const engine::SpriteSequence& sequenceData_role(int kind) {
    loadActionUtils();
    // A kind outside 1 to 6 falls back to kind 1, which keeps the index below within 0 to 5.
    if (kind < 1 || kind > 6) kind = 1;
    return utils().roles[static_cast<std::size_t>(kind - 1)];
}

const myColor::RGB& circleColor() {
    loadActionUtils();
    return utils().dot;
}

} // namespace code::action
