#pragma once
// What every obstacle pattern shares.
//
// A pattern is built by its start(), which makePattern calls right after the
// constructor (the ticker holds the pattern through shared_from_this, which a
// constructor cannot give): point lists and path dots are computed once, then
// the monsters are made and the ticker starts. From then on the pattern runs on
// its own repeating timer, which alone keeps it alive. A tick steps the monsters
// when its counter is a multiple of actionSpeed (positions first, then
// rotations, then the indices advance), and tears the pattern down when its
// lifetime (base × actionRunTotalTime, fixed when the ticker starts) is used up
// or the run has ended. A tick does index arithmetic and assignments only: no
// trigonometry and no allocation.
#include <memory>
#include <string>
#include <vector>

#include "engine/Display.h"
#include "vokLib/vokTimer.h"

namespace code::action {

using PointList = std::vector<engine::Point>;
using SpritePtr = std::shared_ptr<engine::Sprite>;

// Stepping rules: the index after a step.
// Wrap after limit: 1, 2, ..., limit, 1, ...; an index already past limit also
// goes back to 1 (points past it are left behind).
inline int wrapAfter(int index, int limit) { return index + 1 > limit ? 1 : index + 1; }
// Wrap at limit: back to 1 when the index reaches limit (limit itself is never visited).
inline int wrapAt(int index, int limit) { return index + 1 >= limit ? 1 : index + 1; }
// Bounce over a..b: the index moves by dir; past b - 1 the direction turns down,
// at a or below it turns up. Each end point comes once per cycle.
inline void bounceStep(int& index, int& dir, int a, int b) {
    index += dir;
    if (index > b - 1) dir = -1;
    else if (index <= a) dir = 1;
}

// Track shapes. Point i of a ring of n points lies at the angle t = i × 360 / n:
// (cx + r sin t, cy + r cos t); point n straight below the centre.
PointList ringTrack(int n, float radius, float cx, float cy);

class Pattern : public std::enable_shared_from_this<Pattern> {
public:
    virtual ~Pattern() = default;
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    float x = 0, y = 0;                 // the anchor, in field coordinates
    engine::GroupPtr circleGroup;       // the path dots
    std::vector<PointList> pointGroups; // pointGroup, or pointGroup1..6

    int tickCounter() const { return counter_; }
    double lifetime() const { return lifetime_; }
    bool gone() const { return gone_; }
    const std::vector<SpritePtr>& monsters() const { return monsters_; }
    const vokTimer::TimerHandle& timer() const { return timer_; }

    // Runs one tick (the timer calls it; tests may too).
    void tick();

protected:
    Pattern(float x, float y, engine::Group& field);

    engine::Group& field() const { return *field_; }
    // A dots group, inserted into the field before any monster is made.
    void makeDotsGroup();
    std::shared_ptr<engine::Circle> addDot(engine::Point p);
    void insertDotsGroup();
    // A monster of kind 1..6 in the field (or in parent), playing its kind's
    // blink sequence, with the body of its kind's first frame, at (px, py).
    SpritePtr makeMonster(int kind, float px, float py, engine::Group* parent = nullptr);
    // The same, anchored at the middle of its left edge: its outline is moved
    // with the drawn box, so that it lies where the sprite is drawn and turns
    // with it about the anchor.
    SpritePtr makeLeftAnchoredMonster(int kind, float px, float py);
    // Starts the ticker: lifetime = base × actionRunTotalTime now; a repeating timer.
    void startTicker(double baseLifetime, double periodMs, bool tickAtOnce = false);

    // One step: positions, rotations, then the indices.
    virtual void step() = 0;
    // The console line written at teardown; empty for none.
    virtual const char* endLine() const { return ""; }
    // Block patterns remove their block groups' bodies and groups here.
    virtual void removeBlocks() {}

private:
    void teardown();
    SpritePtr makeMonsterAnchored(int kind, float px, float py, engine::Group* parent, float anchorX);

    std::shared_ptr<engine::Group> fieldRef_;
    engine::Group* field_;
    std::vector<SpritePtr> monsters_;
    vokTimer::TimerHandle timer_;
    int counter_ = 0;
    double lifetime_ = 0;
    bool gone_ = false;
};

// Makes a pattern and starts it; the running timer keeps it alive.
template <class T, class... Args> std::shared_ptr<T> makePattern(Args&&... args) {
    auto p = std::shared_ptr<T>(new T(std::forward<Args>(args)...));
    p->start();
    return p;
}

} // namespace code::action
