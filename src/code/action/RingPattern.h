#pragma once
// Monsters that circle one ring track around the anchor by wrap stepping.
//
// A ring pattern is a row of numbers (RingNumbers): the ring's points and radius,
// which of its points carry dots, the runners (kind, start index, where each is
// made and its start rotation), how much every runner turns per step, whether
// runners are anchored at the middle of their left edge, and fixed monsters
// that stand still at the anchor's height. Building it: the ring and its dots,
// the dots group into the field, the monsters in the row's order, then the
// ticker. A step puts each runner on its point, turns it, then advances every
// index by one, back to 1 past the last point. A runner whose turn per step is
// minus the ring's angle step keeps one attitude to the ring.
#include <optional>
#include <vector>

#include "code/action/Pattern.h"

namespace code::action {

struct RingRunner {
    int kind = 1;
    int start = 1;                         // index on the ring, from 1
    std::optional<engine::Point> madeAt{}; // offset from the anchor; the start point when absent
    float rotation = 0;                    // at creation
};

struct RingFixed {
    int kind = 3;
    std::optional<float> screenX{}; // from the screen's left edge; the anchor's x when absent
};

struct RingNumbers {
    int points = 50;
    float radius = 100;
    int dotEvery = 5; // 0: no dots on the ring
    std::vector<RingRunner> runners{};
    float turnPerStep = 0;
    bool leftEdgeAnchor = false;
    std::vector<RingFixed> fixed{}; // at (x, Y)
    bool fixedFirst = true;         // made before the runners
    double periodMs = 1;
    double lifetime = 230;
    const char* endLine = "";
    const char* afterFirstRunner = ""; // a console line once the first runner is made
};

// The row of ring pattern `pattern` (9, 10, 11, 12, 16, 17, 19, 20, 28, 29);
// nullptr for any other number.
const RingNumbers* ringNumbers(int pattern);

class RingPattern : public Pattern {
public:
    const RingNumbers& numbers() const { return numbers_; }
    const PointList& pointGroup() const { return pointGroups[0]; }
    // Runners in the row's order, and each one's current index.
    const std::vector<SpritePtr>& runners() const { return runners_; }
    int index(std::size_t runner) const { return indices_[runner]; }

protected:
    RingPattern(float x, float y, engine::Group& field, const RingNumbers& numbers)
        : Pattern(x, y, field), numbers_(numbers) {}

    void start();
    void step() override;
    const char* endLine() const override { return numbers_.endLine; }

    // What a pattern adds after its monsters, before the ticker starts.
    virtual void buildMore() {}
    // What a pattern moves after the runners are turned, before the indices advance.
    virtual void stepMore() {}

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    void makeFixed();
    void makeRunners();

    RingNumbers numbers_;
    std::vector<SpritePtr> runners_;
    std::vector<int> indices_;
};

// A ring pattern that is its row and nothing more.
template <int N> class PlainRingPattern : public RingPattern {
public:
    static std::shared_ptr<PlainRingPattern> create(float x, float y, engine::Group& field) {
        return makePattern<PlainRingPattern>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    PlainRingPattern(float x, float y, engine::Group& field) : RingPattern(x, y, field, *ringNumbers(N)) {}
};

} // namespace code::action
