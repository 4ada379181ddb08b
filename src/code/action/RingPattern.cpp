/*
 * Places monsters on a ring of points described by one row of numbers and moves them one point per
 * tick. start() must run before step(), because it fills pointGroups[0] and the vectors runners_
 * and indices_, which are paired by position. Indices count from 1, so index i reads element i -
 * 1. The rows themselves are built once, when ringNumbers() is first called, and each pattern
 * keeps its own copy of its row.
 */
#include "code/action/RingPattern.h"

#include "engine/ExactMath.h"

#include <array>
#include <cmath>
#include <iostream>
#include <utility>

namespace code::action {

void RingPattern::start() {
    makeDotsGroup();
    pointGroups.push_back(ringTrack(numbers_.points, numbers_.radius, x, y));
    // Use this reference only before buildMore(), which may push more lists onto pointGroups and
    // so move the existing ones in memory.
    const PointList& ring = pointGroups[0];
    // With 50 points and a dot every 5, the dots land on elements 4, 9, ... 49, ten in all. At 0
    // the loop must be skipped, since its index would never grow.
    if (numbers_.dotEvery > 0)
        for (int i = numbers_.dotEvery; i <= numbers_.points; i += numbers_.dotEvery)
            addDot(ring[static_cast<std::size_t>(i - 1)]);
    insertDotsGroup();
    if (numbers_.fixedFirst) makeFixed();
    makeRunners();
    if (!numbers_.fixedFirst) makeFixed();
    buildMore();
    startTicker(numbers_.lifetime, numbers_.periodMs);
}

void RingPattern::makeFixed() {
    for (const RingFixed& f : numbers_.fixed) makeMonster(f.kind, f.screenX.value_or(x), y);
}

void RingPattern::makeRunners() {
    const PointList& ring = pointGroups[0];
    for (const RingRunner& r : numbers_.runners) {
        // madeAt matters only until the first step, which puts the sprite on its start point. In
        // row 17 the first runner is made 80 units from the anchor, then moves to element 0 of the
        // 90-unit ring. r.start must lie in 1 ... points.
        engine::Point at = r.madeAt ? engine::Point{x + r.madeAt->x, y + r.madeAt->y}
                                    : ring[static_cast<std::size_t>(r.start - 1)];
        SpritePtr s = numbers_.leftEdgeAnchor ? makeLeftAnchoredMonster(r.kind, at.x, at.y)
                                              : makeMonster(r.kind, at.x, at.y);
        s->rotation = r.rotation;
        runners_.push_back(s);
        indices_.push_back(r.start);
        // The size is 1 only after the first push, so the text prints once. Dereferencing it tests
        // for an empty string, so the pointer must not be null.
        if (runners_.size() == 1 && *numbers_.afterFirstRunner) std::cout << numbers_.afterFirstRunner << std::endl;
    }
}

// Indices advance last, so the first step shows every runner at its start index and not one point
// further on.
void RingPattern::step() {
    const PointList& ring = pointGroups[0];
    for (std::size_t i = 0; i < runners_.size(); ++i) {
        const engine::Point& p = ring[static_cast<std::size_t>(indices_[i] - 1)];
        runners_[i]->x = p.x;
        runners_[i]->y = p.y;
    }
    if (numbers_.turnPerStep != 0)
        for (auto& r : runners_) r->rotation += numbers_.turnPerStep;
    stepMore();
    for (int& i : indices_) i = wrapAfter(i, numbers_.points);
}

// ---- the rows ---------------------------------------------------------------------

namespace {

constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

std::vector<RingRunner> runnersAt(int kind, std::initializer_list<int> starts) {
    std::vector<RingRunner> v;
    for (int s : starts) v.push_back({.kind = kind, .start = s});
    return v;
}

// Five spokes at points 1, 20, 40, 61 and 80 of a 100-point ring, each turned
// to point away from the centre; the first gets 90 although its point lies at
// 3.6 degrees.
std::vector<RingRunner> spokes(int kind, float radius) {
    // Centred on the origin, so coordinates are offsets from the centre and the radius cancels in
    // each ratio: radii 50 and 90 give the same angles, apart from rounding.
    const PointList ring = ringTrack(100, radius, 0, 0);
    auto d = [&](int i) { return ring[static_cast<std::size_t>(i - 1)]; };
    auto deg = [](double a) { return static_cast<float>(a * kRadToDeg); };
    const std::array<std::pair<int, float>, 5> rows = {{
        {1, 90.0f},
        {20, 90.0f - deg(engine::exact::atan(d(20).x / d(20).y))},
        {40, deg(engine::exact::atan(d(40).y / d(40).x))},
        {61, 180.0f + deg(engine::exact::atan(d(61).y / d(61).x))},
        {80, 180.0f + deg(engine::exact::atan(d(80).y / d(80).x))},
    }};
    std::vector<RingRunner> v;
    for (const auto& [start, rotation] : rows) v.push_back({.kind = kind, .start = start, .rotation = rotation});
    return v;
}

// Kind-3 monsters at the centre and centred on both screen edges.
const std::vector<RingFixed> kCentreAndEdges = {
    {.kind = 3}, {.kind = 3, .screenX = 0.0f}, {.kind = 3, .screenX = 320.0f}};

struct Row {
    int pattern;
    RingNumbers numbers;
};

// Designated initialisers must follow the declaration order of RingNumbers. An omitted field keeps
// its default, such as 50 points and a dot every 5. Pattern numbers must be unique, as the lookup
// stops at the first match.
std::vector<Row> makeRows() {
    std::vector<Row> rows;
    rows.push_back({9,
                    {.radius = 100,
                     .runners = runnersAt(5, {1, 16, 33}),
                     .lifetime = 300,
                     .endLine = "action9  end",
                     .afterFirstRunner = "-------role5_1--------"}});
    rows.push_back({10,
                    {.radius = 80,
                     .runners = runnersAt(5, {1, 25}),
                     .fixed = kCentreAndEdges,
                     .lifetime = 230,
                     .endLine = "action10  end"}});
    {
        RingNumbers s{.radius = 90,
                      .runners = runnersAt(4, {1, 12, 25, 37}),
                      .leftEdgeAnchor = true,
                      .lifetime = 230,
                      .endLine = "action11  end"};
        const float turned[] = {90, 20, -60, -180};
        for (std::size_t i = 0; i < s.runners.size(); ++i) s.runners[i].rotation = turned[i];
        rows.push_back({11, std::move(s)});
    }
    {
        // Ten degrees a step completes a spin in 36 steps while a lap takes 50, so the attitude to
        // the ring keeps changing.
        RingNumbers s{.radius = 90,
                      .runners = runnersAt(4, {1, 25}),
                      .turnPerStep = 10,
                      .leftEdgeAnchor = true,
                      .lifetime = 230,
                      .endLine = "action12  end"};
        s.runners[0].rotation = 90;
        s.runners[1].rotation = -60;
        rows.push_back({12, std::move(s)});
    }
    {
        // 360 / 50 points = 7.2, so one lap turns a runner exactly once. The dots of pattern 16
        // come from its buildMore() instead.
        RingNumbers s{.radius = 95,
                      .dotEvery = 0,
                      .runners = runnersAt(1, {1, 26}),
                      .turnPerStep = -7.2f,
                      .lifetime = 230,
                      .endLine = "action16   end"};
        s.runners[0].madeAt = engine::Point{0, -80};
        s.runners[1].madeAt = engine::Point{0, 80};
        rows.push_back({16, std::move(s)});
    }
    {
        RingNumbers s{.radius = 90, .runners = runnersAt(1, {1, 26}), .lifetime = 230, .endLine = "action16   end"};
        s.runners[0].madeAt = engine::Point{0, -80};
        s.runners[1].madeAt = engine::Point{0, 80};
        rows.push_back({17, std::move(s)});
    }
    {
        RingNumbers s{.points = 80,
                      .radius = 130,
                      .runners = runnersAt(1, {1, 40, 20, 60}),
                      .turnPerStep = -4.5f,
                      .fixed = {{.kind = 5}},
                      .fixedFirst = false,
                      .lifetime = 250,
                      .endLine = "action19   end"};
        s.runners[0].madeAt = engine::Point{0, -140};
        s.runners[1].madeAt = engine::Point{0, 140};
        s.runners[2].rotation = 90;
        s.runners[3].rotation = 90;
        rows.push_back({19, std::move(s)});
    }
    rows.push_back({20,
                    {.radius = 90,
                     .runners = runnersAt(6, {1, 16, 33}),
                     .fixed = kCentreAndEdges,
                     .lifetime = 200,
                     .endLine = "action20   end"}});
    // The two spoke stars differ only in these numbers.
    struct Spokes {
        int pattern;
        float radius;
        int kind;
    };
    // The values are pattern, radius and kind. Points must stay at 100 because spokes() works out
    // its angles on a 100-point ring; 360 / 100 also gives the turn of 3.6.
    for (const Spokes& k : {Spokes{28, 50, 1}, Spokes{29, 90, 4}})
        rows.push_back({k.pattern,
                        {.points = 100,
                         .radius = k.radius,
                         .dotEvery = 10,
                         .runners = spokes(k.kind, k.radius),
                         .turnPerStep = -3.6f,
                         .leftEdgeAnchor = true,
                         .periodMs = 10,
                         .lifetime = 230,
                         .endLine = "action22   end"}});
    return rows;
}

} // namespace

// The pointer leads into the static table and stays valid until the program exits.
// PlainRingPattern<N> dereferences it at once, so N needs a row. The first call copies
// kCentreAndEdges, which must be initialised by then.
const RingNumbers* ringNumbers(int pattern) {
    // Constants of the program, the same in every game.
    static const std::vector<Row> rows = makeRows();
    for (const Row& r : rows)
        if (r.pattern == pattern) return &r.numbers;
    return nullptr;
}

} // namespace code::action
