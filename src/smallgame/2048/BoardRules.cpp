/*
 * Keeps the board as an array of values plus a list of free cells, and the two must agree: a cell
 * is listed exactly when its value is 0. A move visits the tiles in an order that depends on its
 * direction, slides each as far as it goes, and updates both structures before the next tile is
 * looked at. Later tiles therefore meet the board as earlier ones left it.
 */
#include "smallgame/2048/BoardRules.h"

#include <algorithm>

namespace smallgame {

namespace {
// The result may lie off the board, so it needs an onBoard test before it is used as an index.
CellPos step(CellPos c, Direction d) {
    switch (d) {
    case Direction::right: return {c.i + 1, c.j};
    case Direction::left: return {c.i - 1, c.j};
    case Direction::down: return {c.i, c.j + 1};
    case Direction::up: return {c.i, c.j - 1};
    }
    return c;
}
} // namespace

const char* toString(Direction d) {
    switch (d) {
    case Direction::right: return "right";
    case Direction::left: return "left";
    case Direction::down: return "down";
    case Direction::up: return "up";
    }
    return "?";
}

// Since dx is start − current, a finger going right makes it negative: from x 100 to 120 gives
// -20, which passes a threshold of 16 and means right. Reaching the threshold exactly counts.
std::optional<Direction> swipeDirection(float dx, float dy, float threshold) {
    // Horizontal first: a finger that passes the threshold both ways moves sideways.
    if (dx <= -threshold) return Direction::right;
    if (dx >= threshold) return Direction::left;
    if (dy <= -threshold) return Direction::down;
    if (dy >= threshold) return Direction::up;
    return std::nullopt;
}

BoardRules::BoardRules() { clear(); }

void BoardRules::clear() {
    values_.fill(0);
    free_.clear();
    for (int i = 1; i <= kColumns; ++i)
        for (int j = 1; j <= kRows; ++j) free_.push_back({i, j});
}

void BoardRules::takeFree(CellPos c) {
    auto it = std::find(free_.begin(), free_.end(), c);
    if (it != free_.end()) free_.erase(it);
}

void BoardRules::addFree(CellPos c) {
    // A cell listed twice would be drawn twice as often.
    if (std::find(free_.begin(), free_.end(), c) == free_.end()) free_.push_back(c);
}

// The value must not be 0, or an empty cell would be missing from the free list.
void BoardRules::place(CellPos c, int value) {
    values_[index(c)] = value;
    takeFree(c);
}

std::vector<CellPos> BoardRules::visitingOrder(Direction d) {
    std::vector<CellPos> order;
    const bool fromFar = d == Direction::right || d == Direction::down;
    for (int a = 1; a <= kColumns; ++a) {
        const int i = fromFar ? kColumns + 1 - a : a;
        for (int b = 1; b <= kRows; ++b) order.push_back({i, fromFar ? kRows + 1 - b : b});
    }
    return order;
}

MoveResult BoardRules::move(Direction d) {
    MoveResult result;
    // Marks cells that already took a merge in this move. Row 2 2 4 0 moved left: the second 2
    // makes a 4 in column 1, then the old 4 reaches column 2 and stops, because column 1 is
    // marked. The result is 4 4 0 0 with 4 gained.
    std::array<bool, kColumns * kRows> merged{};
    for (CellPos start : visitingOrder(d)) {
        const int value = at(start);
        if (value == 0) continue;
        CellPos at_ = start;
        bool merges = false;
        for (;;) {
            CellPos next = step(at_, d);
            if (!onBoard(next)) break;
            const int there = at(next);
            if (there == 0) {
                at_ = next;
                continue;
            }
            if (there == value && !merged[index(next)]) {
                at_ = next;
                merges = true;
            }
            break;
        }
        if (at_ == start) continue;
        values_[index(start)] = 0;
        addFree(start);
        const int landed = merges ? 2 * value : value;
        values_[index(at_)] = landed;
        takeFree(at_);
        if (merges) {
            merged[index(at_)] = true;
            result.gained += landed;
        }
        result.slides.push_back({start, at_, merges, landed});
        result.changed = true;
    }
    return result;
}

bool BoardRules::canContinue() const {
    for (int i = 1; i <= kColumns; ++i)
        for (int j = 1; j <= kRows; ++j) {
            const int v = at({i, j});
            if (v == 0) return true;
            for (CellPos n : {CellPos{i, j - 1}, CellPos{i, j + 1}, CellPos{i - 1, j}, CellPos{i + 1, j}})
                if (onBoard(n) && at(n) == v) return true;
        }
    return false;
}

} // namespace smallgame
