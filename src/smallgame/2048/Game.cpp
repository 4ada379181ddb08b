/*
 * Connects the board rules to what is seen on screen. A swipe closes input and is applied to the
 * rules at once; the reported slides are then animated while a timer waits to place the new tile.
 * The cell table changes as the slides start, ahead of the picture. Slide and timer callbacks
 * carry the id of their move and do nothing once it is out of date. Input reopens when both the
 * slides and the new tile are done, and a tile that leaves no move possible stores the scores and
 * announces the end.
 */
#include "smallgame/2048/Game.h"

#include <utility>
#include <variant>

#include "engine/Random.h"
#include "engine/Services.h"
#include "smallgame/2048/Art.h"
#include "smallgame/2048/AudioConfig.h"
#include "smallgame/2048/Scores.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokLib.h"
#include "vokLib/vokNotifition.h"

namespace smallgame {

namespace {
constexpr const char* kBestKey = "current2048Best";
constexpr const char* kMarkerFile = "assets/smallgame/2048/block1.png";

// A missing entry, or one stored as another type than double, counts as 0.
double savedBest() {
    auto v = engine::preference().get(kBestKey);
    if (!v) return 0;
    if (auto d = std::get_if<double>(&*v)) return *d;
    return 0;
}
} // namespace

std::shared_ptr<Game> newGame() {
    auto g = std::make_shared<Game>();
    const auto& m = screen();
    g->background = engine::newImageRect(g.get(), sheet(), frame("bg_1"), m.totalWidth, m.totalHeight);
    if (g->background) {
        g->background->x = 160;
        g->background->y = 240;
    }
    const int box = frame("square_bg_1");
    g->gridBox = engine::newSprite(g.get(), sheet(), {engine::SpriteSequence{"square_bg_1", {box}, 0, 1}});
    g->gridBox->x = Game::kBoxX;
    g->gridBox->y = Game::kBoxY;
    // The box's listener lives in the board's own child, so the raw pointer is safe.
    Game* self = g.get();
    g->gridBox->setTouchListener([self](const engine::TouchEvent& e) { return self->onTouch(e); });
    return g;
}

// The box is positioned by its centre, so its corner is found first. For a box 264 wide and high,
// the pitch is (264 - 8) / 4 = 64, and cell (1, 1) lies 4 + 32 = 36 from the left and top edges.
engine::Point Game::cellCentre(CellPos c) const {
    const float w = gridBox->width(), h = gridBox->height();
    const float xMin = gridBox->x - w / 2, yMin = gridBox->y - h / 2;
    const float p = (w - kMargin) / kColumns, q = (h - kMargin) / kRows;
    const float half = kMargin / 2;
    return {xMin + half + p * (static_cast<float>(c.i) - 0.5f), yMin + half - q / 2 + p * static_cast<float>(c.j)};
}

void Game::createGrid() {
    for (int i = 1; i <= kColumns; ++i)
        for (int j = 1; j <= kRows; ++j) {
            Cell& cell = cells_[index({i, j})];
            if (cell.baseTile) cell.baseTile->removeSelf();
            cell.baseTile = engine::newImageRect(this, kMarkerFile, Tile::kSize, Tile::kSize);
            if (cell.baseTile) {
                const engine::Point at = cellCentre({i, j});
                cell.baseTile->x = at.x;
                cell.baseTile->y = at.y;
                cell.baseTile->setFillColor(1, 1, 1, 0);
            }
            cell.hasTile.reset();
        }
    rules_.clear();
}

void Game::addNewTile(std::optional<int> value) {
    const auto& free = rules_.freeCells();
    if (free.empty()) return;
    // Taken as a copy, because placeTile removes the cell from the list that free refers to.
    const CellPos at = free[static_cast<std::size_t>(engine::random().range(0, static_cast<int>(free.size()) - 1))];
    placeTile(at, value ? *value : 2 * engine::random().range(1, 2));
    // checkGameOver returns true while a move is still possible, hence the negation. Only a tile
    // that fills the board can end the game.
    if (rules_.freeCells().empty() && !checkGameOver()) endGame();
}

void Game::placeTile(CellPos c, int value) {
    if (rules_.at(c) != 0) return;
    rules_.place(c, value);
    const engine::Point centre = cellCentre(c);
    auto tile = newTile(*this, value, centre.x, centre.y);
    cells_[index(c)].hasTile = tile;
    applyPopInAnimation(*tile);
}

// Raising the id first makes the callbacks of running slides do nothing. Those slides then cannot
// reopen input either, so the caller sets gameIsActive, as MainGame::start does.
void Game::restGame() {
    ++moveId_;
    dropPendingTile();
    slidesRunning_ = 0;
    // Tiles still being merged have left their cells already: remove every tile
    // in the group, not only those on cells.
    std::vector<engine::DisplayObject*> tiles;
    // Collected before removal, since removing a child changes the list being walked.
    for (const auto& child : children())
        if (dynamic_cast<Tile*>(child.get())) tiles.push_back(child.get());
    for (auto* t : tiles) t->removeSelf();
    for (Cell& c : cells_) c.hasTile.reset();
    rules_.clear();
}

bool Game::onTouch(const engine::TouchEvent& e) {
    auto& in = engine::input();
    switch (e.phase) {
    case engine::TouchPhase::began:
        if (!gameIsActive) return false;
        in.setFocus(gridBox.get(), e.id);
        // A second finger that begins while input is open takes over the tracking.
        tracking_ = e.id;
        startX_ = e.x;
        startY_ = e.y;
        return true;
    case engine::TouchPhase::moved:
        if (tracking_ != e.id) return false;
        if (auto d = swipeDirection(startX_ - e.x, startY_ - e.y, touchSensitivity)) {
            // One move per touch.
            tracking_.reset();
            move(*d);
        }
        return true;
    case engine::TouchPhase::ended:
    case engine::TouchPhase::cancelled: {
        // Tests the focus and not tracking_, which a completed swipe has already cleared while the
        // box still holds the touch.
        const bool ours = in.focus(e.id) == gridBox.get();
        if (ours) in.setFocus(nullptr, e.id);
        if (tracking_ == e.id) tracking_.reset();
        return ours;
    }
    }
    return false;
}

// Does not test gameIsActive; onTouch does that when the touch begins. The board must be owned by
// a shared_ptr, as shared_from_this is used. A move that changes nothing brings no tile, sound or
// new id.
void Game::move(Direction d) {
    gameIsActive = false;
    const MoveResult result = rules_.move(d);
    if (!result.changed) {
        gameIsActive = true;
        return;
    }
    ++moveId_;
    slidesRunning_ = 0;
    // Cleared before the slides start, so that slides ending ahead of the timer do not reopen
    // input.
    newTilePlaced_ = false;
    for (const Slide& s : result.slides) startSlide(s);
    score_ += result.gained;
    myAudio().playSound(AudioConfig().squareMsc);
    const unsigned id = moveId_;
    // Weak, so a waiting timer does not keep a discarded board alive.
    std::weak_ptr<Game> weak = std::static_pointer_cast<Game>(shared_from_this());
    newTileTimer_ = vokTimer::performWithDelay(kNewTileDelayMs, [weak, id](const engine::TimerEvent&) {
        if (auto g = weak.lock()) g->placeMoveTile(id);
    });
}

// Slides must start in the order reported, because each one updates the cell table for the next.
// Row 0 2 2 0 moved left: the first 2 is entered in column 1, and the second then finds it there
// as the tile to join, though it is still moving on screen. When the second slide ends, both are
// removed and a new tile of 4 takes the cell.
void Game::startSlide(const Slide& s) {
    Cell& from = cells_[index(s.from)];
    Cell& to = cells_[index(s.to)];
    std::shared_ptr<Tile> tile = std::exchange(from.hasTile, nullptr);
    if (!tile) return;
    std::shared_ptr<Tile> joined;
    if (s.merges) {
        // The callback holds this pointer, which keeps the joined tile alive after the cell has
        // passed to the arriving one.
        joined = to.hasTile;
        tile->value.reset();
        if (joined) joined->value.reset();
    }
    to.hasTile = tile;
    const engine::Point target = cellCentre(s.to);
    const unsigned id = moveId_;
    // Counted before the animation starts, so that its end always finds the slide counted.
    ++slidesRunning_;
    std::weak_ptr<Tile> weakTile = tile;
    std::weak_ptr<Game> weak = std::static_pointer_cast<Game>(shared_from_this());
    const CellPos at = s.to;
    const int value = s.value;
    const bool merges = s.merges;
    applyMoveToPointAnimation(*tile, target.x, target.y, [weak, weakTile, joined, id, at, value, merges] {
        auto g = weak.lock();
        if (!g || g->moveId_ != id) return;
        if (merges) {
            // The joined tile's own slide, if it had one, has ended: it went at
            // least a cell less far at the same speed, so no slide is left counted.
            if (joined) joined->removeSelf();
            if (auto t = weakTile.lock()) t->removeSelf();
            const engine::Point c = g->cellCentre(at);
            auto merged = newTile(*g, value, c.x, c.y);
            g->cells_[index(at)].hasTile = merged;
            applyBounceAnimation(*merged);
        }
        g->onSlideEnded(id);
    });
}

void Game::onSlideEnded(unsigned moveId) {
    if (moveId != moveId_) return;
    --slidesRunning_;
    reopenWhenSettled();
}

void Game::placeMoveTile(unsigned moveId) {
    if (moveId != moveId_) return;
    newTileTimer_.reset();
    newTilePlaced_ = true;
    // A move that changed the board leaves at least the starting cell of its last slide free, so
    // there is a cell to draw.
    addNewTile();
    reopenWhenSettled();
}

void Game::dropPendingTile() {
    if (newTileTimer_) vokTimer::cancelOwn(newTileTimer_);
    newTileTimer_.reset();
    // Counts as placed, so that the last running slide can still reopen input.
    newTilePlaced_ = true;
}

// Called from both the slide and the tile side, since either may finish last.
void Game::reopenWhenSettled() {
    if (newTilePlaced_ && slidesRunning_ == 0) gameIsActive = true;
}

void Game::endGame() {
    double best = savedBest();
    if (best < score_) {
        best = score_;
        engine::preference().set(kBestKey, best);
    }
    // The scores must be filled in before the notification, because the overlay it opens reads
    // them while being built.
    auto& r = scores();
    r.current2048Best = best;
    r.current2048Score = score_;
    vokNotification().notify("show2048GameOver");
}

} // namespace smallgame
