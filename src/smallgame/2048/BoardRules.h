#pragma once
// The 2048 board's rules without any display: which cells hold which values,
// the free cells, how a move slides and merges, and whether a move is still
// possible. The board group (Game) drives its tiles from what a move reports.
//
// A move visits the cells starting with those nearest the edge the tiles move
// towards. Each tile steps into empty cells until it meets the edge or a tile;
// an equal tile that has not merged in this move takes it in (double value),
// so no tile merges twice in one move: 2 2 2 2 left gives 4 4, 4 4 8 gives 8 8.
#include <array>
#include <optional>
#include <vector>

namespace smallgame {

inline constexpr int kColumns = 4;
inline constexpr int kRows = 4;

enum class Direction { right, left, down, up };
const char* toString(Direction d);

// A cell by column i (1 left to 4 right) and row j (1 top to 4 bottom).
struct CellPos {
    int i = 1, j = 1;
    bool operator==(const CellPos&) const = default;
};

// One tile of a move that changed cell.
struct Slide {
    CellPos from, to;
    bool merges = false; // joins the tile already on `to`
    int value = 0;       // the value on `to` once the move is over
};

struct MoveResult {
    std::vector<Slide> slides; // in visiting order
    int gained = 0;            // the values of the merged tiles
    bool changed = false;
};

// The first direction a finger moved by (dx, dy) = start − current asks for,
// tested right, left, down, up; nothing below the threshold.
std::optional<Direction> swipeDirection(float dx, float dy, float threshold);

class BoardRules {
public:
    // An empty board; every cell free, column by column, top to bottom.
    BoardRules();

    // 0 for an empty cell.
    int at(CellPos c) const { return values_[index(c)]; }
    // Puts a value on a cell and takes the cell off the free list.
    void place(CellPos c, int value);
    // Empties every cell; the free list back in column order.
    void clear();
    // Free cells; their order is kept as cells are taken and freed, so that a
    // seeded draw from it is repeatable.
    const std::vector<CellPos>& freeCells() const { return free_; }

    // Applies a move and reports what slid where.
    MoveResult move(Direction d);
    // True while a move is still possible: a free cell, or two equal orthogonal
    // neighbours.
    bool canContinue() const;

    // The cells in the order a move in direction d visits them.
    static std::vector<CellPos> visitingOrder(Direction d);

private:
    static int index(CellPos c) { return (c.i - 1) * kRows + (c.j - 1); }
    static bool onBoard(CellPos c) { return c.i >= 1 && c.i <= kColumns && c.j >= 1 && c.j <= kRows; }
    void takeFree(CellPos c);
    void addFree(CellPos c);

    std::array<int, kColumns * kRows> values_{};
    std::vector<CellPos> free_;
};

} // namespace smallgame
