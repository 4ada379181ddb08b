#include "code/Bot.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "code/Game.h"
#include "code/ScreenMain.h"
#include "engine/Context.h"
#include "engine/Input.h"
#include "engine/Scene.h"

namespace code {

namespace {

constexpr float kBallRadius = 12;
constexpr float kHomeX = 160, kHomeY = 390;
constexpr float kLeft = 16, kRight = 304, kTop = 150, kBottom = 466;
constexpr int kLookahead = 6;
constexpr float kEnough = 70; // room beyond which more room is worth nothing

struct Obstacle {
    float x, y, hw, hh, vx, vy;
};

struct BotState {
    bool playing = false;
    std::unordered_map<const engine::DisplayObject*, engine::Point> previous;
};

BotState& state() { return engine::context().local<BotState>(); }

void collect(const engine::DisplayObject& o, std::vector<const engine::DisplayObject*>& out) {
    if (!o.isVisible) return;
    if (auto* g = dynamic_cast<const engine::Group*>(&o)) {
        for (const auto& c : g->children()) collect(*c, out);
        return;
    }
    // Monsters are sprites and blocks are rectangles; dots and lines do no harm.
    if (o.kind() == "sprite" || o.kind() == "rect") out.push_back(&o);
}

// Room between the ball at p and the box: the gap between their edges.
float room(engine::Point p, const Obstacle& o, int t) {
    const float cx = o.x + o.vx * static_cast<float>(t), cy = o.y + o.vy * static_cast<float>(t);
    const float dx = std::max(0.0f, std::fabs(p.x - cx) - o.hw), dy = std::max(0.0f, std::fabs(p.y - cy) - o.hh);
    return std::sqrt(dx * dx + dy * dy) - kBallRadius;
}

} // namespace

bool botStep() {
    BotState& s = state();
    auto* screen = dynamic_cast<ScreenMain*>(engine::composer().findScene("ScreenMain"));
    if (!screen || engine::composer().currentSceneName() != "ScreenMain" || !screen->game()) return false;
    Game& field = *screen->game();
    if (field.isgameOver) {
        if (s.playing) {
            s.playing = false;
            return false;
        }
        return false;
    }
    const engine::Rect ballBox = field.circle->contentBounds();
    const engine::Point ball{ballBox.x + ballBox.w / 2, ballBox.y + ballBox.h / 2};
    auto& in = engine::input();
    if (!field.runTouch()) {
        if (s.playing) return false; // its touch went elsewhere: the run is over
        in.queueTouch(engine::TouchPhase::began, ball.x, ball.y, 0);
        s.playing = true;
        return true;
    }
    s.playing = true;

    std::vector<const engine::DisplayObject*> objects;
    for (int i = 6; i <= field.numChildren(); ++i) collect(*field.child(i), objects);
    std::vector<Obstacle> obstacles;
    std::unordered_map<const engine::DisplayObject*, engine::Point> now;
    obstacles.reserve(objects.size());
    for (const auto* o : objects) {
        const engine::Rect b = o->contentBounds();
        const engine::Point c{b.x + b.w / 2, b.y + b.h / 2};
        if (c.y < -120 || c.y > 600) continue;
        now[o] = c;
        auto it = s.previous.find(o);
        const float vx = it != s.previous.end() ? c.x - it->second.x : 0;
        const float vy = it != s.previous.end() ? c.y - it->second.y : 0;
        // The drawn box is a little larger than the outline.
        obstacles.push_back(
            {c.x, c.y, b.w * 0.5f, b.h * 0.5f, std::clamp(vx, -40.0f, 40.0f), std::clamp(vy, -40.0f, 40.0f)});
    }
    s.previous = std::move(now);

    engine::Point best = ball;
    float bestValue = -1e9f;
    static constexpr float kSteps[] = {0, 5, 10, 18, 28, 40, 56};
    for (float r : kSteps) {
        const int directions = r == 0 ? 1 : 16;
        for (int k = 0; k < directions; ++k) {
            const float a = static_cast<float>(k) * 0.39269908f; // 2 pi / 16
            engine::Point p{std::clamp(ball.x + r * std::cos(a), kLeft, kRight),
                            std::clamp(ball.y + r * std::sin(a), kTop, kBottom)};
            float value = 0;
            float nearest = kEnough;
            for (int t = 1; t <= kLookahead; ++t) {
                float m = kEnough;
                for (const auto& o : obstacles) m = std::min(m, room(p, o, t));
                nearest = std::min(nearest, m);
                value += m * (t == 1 ? 4.0f : 1.0f);
            }
            // A touch now is the end; near misses count far more than distant room.
            if (nearest <= 0) value -= 10000;
            value -= 0.08f * std::hypot(p.x - kHomeX, p.y - kHomeY) + 0.05f * r;
            if (value > bestValue) {
                bestValue = value;
                best = p;
            }
        }
    }
    // On a grid of quarter units, as a screen of four pixels a unit would give.
    in.queueTouch(engine::TouchPhase::moved, std::round(best.x * 4) / 4, std::round(best.y * 4) / 4, *field.runTouch());
    return true;
}

} // namespace code
