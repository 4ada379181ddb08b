#pragma once
// The 2048 board: a display group with the background, the board box, 16 cells
// with their invisible markers, and the tiles. It turns swipes on the box into
// moves of BoardRules, animates them, keeps the score and ends a game when a new
// tile fills the board and no two neighbours are equal.
//
// Input is closed while a move runs: from the swipe until the new tile is
// placed (200 ms later) and every slide of the move has ended, so that a swipe
// never meets a tile whose merge is still under way.
#include <array>
#include <memory>
#include <optional>

#include "engine/Display.h"
#include "engine/Input.h"
#include "smallgame/2048/BoardRules.h"
#include "smallgame/2048/Tile.h"
#include "vokLib/vokTimer.h"

namespace smallgame {

class Game : public engine::Group {
public:
    static constexpr float kBoxX = 160, kBoxY = 180;
    static constexpr float kMargin = 8; // across the box, half on each side
    static constexpr double kNewTileDelayMs = 200;

    std::string dumpName() const override { return "Game"; }

    struct Cell {
        std::shared_ptr<engine::Image> baseTile; // invisible marker at the cell's centre
        std::shared_ptr<Tile> hasTile;           // the tile on the cell, if any
    };

    std::shared_ptr<engine::Image> background;
    std::shared_ptr<engine::Sprite> gridBox;
    bool gameIsActive = true;
    float touchSensitivity = 16;

    // Makes the 16 cells, every one free. Once, after newGame().
    void createGrid();
    // A tile on a free cell drawn at random, of the value given or else 2 or 4
    // with equal chance. Nothing when no cell is free.
    void addNewTile(std::optional<int> value = std::nullopt);
    // A tile of the value on a free cell, popping in; nothing on a taken cell.
    // Does not test for the end of the game.
    void placeTile(CellPos c, int value);
    // Removes every tile at once and frees every cell; also drops a move still
    // under way. The score stays.
    void restGame();
    // True while a move is still possible.
    bool checkGameOver() const { return rules_.canContinue(); }
    // Runs a move as a swipe in that direction does.
    void move(Direction d);
    // Forgets the new tile a move still owes; its slides finish as they are.
    // For leaving the scene: a game must not end behind another screen.
    void dropPendingTile();

    int score() const { return score_; }
    void resetScore() { score_ = 0; }

    const Cell& cell(CellPos c) const { return cells_[index(c)]; }
    // The centre of a cell in the board's group.
    engine::Point cellCentre(CellPos c) const;
    const BoardRules& rules() const { return rules_; }
    // Slides of the current move that have not ended.
    int slidesRunning() const { return slidesRunning_; }

private:
    friend std::shared_ptr<Game> newGame();
    static int index(CellPos c) { return (c.i - 1) * kRows + (c.j - 1); }
    bool onTouch(const engine::TouchEvent& e);
    void startSlide(const Slide& s);
    void onSlideEnded(unsigned moveId);
    void placeMoveTile(unsigned moveId);
    void reopenWhenSettled();
    void endGame();

    BoardRules rules_;
    std::array<Cell, kColumns * kRows> cells_{};
    int score_ = 0;

    // The touch being tracked for a swipe, if any.
    std::optional<int> tracking_;
    float startX_ = 0, startY_ = 0;

    // Each move has an id; what a move left pending is ignored once restGame ran.
    unsigned moveId_ = 0;
    int slidesRunning_ = 0;
    bool newTilePlaced_ = true;
    vokTimer::TimerHandle newTileTimer_;
};

// The board group (added to a scene by the caller): background, box, input open.
std::shared_ptr<Game> newGame();

} // namespace smallgame
