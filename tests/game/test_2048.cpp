// The 2048 mini-game: the board rules as tables, then the board, its scene and
// overlays driven by touches as a player drives them.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "code/Constant.h"
#include "code/RunState.h"
#include "smallgame/2048/AudioConfig.h"
#include "smallgame/2048/BoardRules.h"
#include "smallgame/2048/Game.h"
#include "smallgame/2048/GameOver.h"
#include "smallgame/2048/MainGame.h"
#include "smallgame/2048/Scores.h"

namespace {

using hftest::step;
using hftest::stepUntil;
using smallgame::BoardRules;
using smallgame::CellPos;
using smallgame::Direction;

// Rows top to bottom, columns left to right; 0 is an empty cell.
using Grid = std::array<std::array<int, 4>, 4>;

// Starts each row on a new line and writes an empty cell as "_", so the expected and the actual
// board line up one above the other in a failure message.
std::string show(const Grid& g) {
    std::ostringstream out;
    for (const auto& row : g) {
        out << "\n  ";
        for (int v : row) out << (v ? std::to_string(v) : std::string("_")) << ' ';
    }
    return out.str();
}

// A CellPos is 1-based with the column first, a Grid 0-based with the row first, so the cell {4,
// 1} is g[0][3], the right end of the top row. rulesOf() maps the other way.
Grid gridOf(const BoardRules& b) {
    Grid g{};
    for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 4; ++i) g[j - 1][i - 1] = b.at({i, j});
    return g;
}

// Zeros are skipped rather than placed, so those cells stay on the free list of the new board.
BoardRules rulesOf(const Grid& g) {
    BoardRules b;
    for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 4; ++i)
            if (g[j - 1][i - 1]) b.place({i, j}, g[j - 1][i - 1]);
    return b;
}

// One move in both test forms: straight on the rules, and as a swipe on the board. Whether the
// move changes anything is not stored; the tests derive it from before != after.
struct MoveCase {
    const char* what;
    Grid before;
    Direction direction;
    Grid after;
    // The sum of the tiles made by merging, not of the tiles that went in twice: 2 2 4 4 makes a 4
    // and an 8, so 12.
    int gained;
};

// A tile made by a merge does not merge again in the same move: 4 4 8 to the left gives 8 8, not
// 16. With three equal tiles the pair nearest the edge merges, so _ 2 2 2 to the right gives _ _ 2
// 4. Rows left out of an initializer are zero, that is, empty.
const MoveCase kMoves[] = {
    {"2 2 2 2 left", {{{2, 2, 2, 2}}}, Direction::left, {{{4, 4, 0, 0}}}, 8},
    {"2 _ 2 4 right", {{{2, 0, 2, 4}}}, Direction::right, {{{0, 0, 4, 4}}}, 4},
    {"2 2 4 4 left", {{{2, 2, 4, 4}}}, Direction::left, {{{4, 8, 0, 0}}}, 12},
    {"4 4 8 left", {{{4, 4, 8, 0}}}, Direction::left, {{{8, 8, 0, 0}}}, 8},
    {"2 2 2 right", {{{0, 2, 2, 2}}}, Direction::right, {{{0, 0, 2, 4}}}, 4},
    {"column 2 2 down", {{{2, 0, 0, 0}, {2, 0, 0, 0}}}, Direction::down, {{{}, {}, {}, {4, 0, 0, 0}}}, 4},
    {"column 2 2 4 4 up",
     {{{0, 8, 0, 0}, {0, 8, 0, 0}, {0, 4, 0, 0}, {0, 4, 0, 0}}},
     Direction::up,
     {{{0, 16, 0, 0}, {0, 8, 0, 0}}},
     24},
    {"unequal tiles only slide", {{{0, 2, 0, 4}, {8, 0, 0, 0}}}, Direction::left, {{{2, 4, 0, 0}, {8, 0, 0, 0}}}, 0},
    {"nothing moves", {{{2, 4, 0, 0}, {4, 2, 0, 0}}}, Direction::left, {{{2, 4, 0, 0}, {4, 2, 0, 0}}}, 0},
    {"2048 2048 makes 4096", {{{2048, 2048, 0, 0}}}, Direction::left, {{{4096, 0, 0, 0}}}, 4096},
    {"every row at once",
     {{{2, 2, 0, 0}, {0, 4, 0, 4}, {8, 16, 8, 16}, {0, 0, 0, 2}}},
     Direction::right,
     {{{0, 0, 0, 4}, {0, 0, 0, 8}, {8, 16, 8, 16}, {0, 0, 0, 2}}},
     12},
};

TEST(BoardRules2048, MovesSlideAndMergeOncePerMove) {
    for (const MoveCase& c : kMoves) {
        BoardRules b = rulesOf(c.before);
        const auto result = b.move(c.direction);
        EXPECT_EQ(gridOf(b), c.after) << c.what << " " << toString(c.direction) << ": expected" << show(c.after)
                                      << "\ngot" << show(gridOf(b));
        EXPECT_EQ(result.gained, c.gained) << c.what;
        EXPECT_EQ(result.changed, c.before != c.after) << c.what;
        // The free list is exactly the empty cells.
        int empty = 0;
        // The empty cells are counted in the expected grid, not in the board's own, so the free
        // list is checked against the table. The loop below then checks that each listed cell
        // really reads 0.
        for (const auto& row : c.after)
            for (int v : row) empty += v == 0;
        EXPECT_EQ(static_cast<int>(b.freeCells().size()), empty) << c.what;
        for (CellPos p : b.freeCells()) EXPECT_EQ(b.at(p), 0) << c.what << " free cell " << p.i << "," << p.j;
    }
}

// A tile has to be dealt with after the tiles between it and the edge it moves towards. One order
// serves two directions: starting at {4, 4} and going up each column, from the right column to the
// left, suits both right and down; left and up use the reverse.
TEST(BoardRules2048, VisitingOrderStartsAtTheEdgeMovedTowards) {
    auto firstFour = [](Direction d) {
        auto order = BoardRules::visitingOrder(d);
        return std::vector<CellPos>(order.begin(), order.begin() + 4);
    };
    struct Case {
        Direction d;
        std::vector<CellPos> first;
        CellPos last;
    };
    const Case cases[] = {
        {Direction::right, {{4, 4}, {4, 3}, {4, 2}, {4, 1}}, {1, 1}},
        {Direction::down, {{4, 4}, {4, 3}, {4, 2}, {4, 1}}, {1, 1}},
        {Direction::left, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}, {4, 4}},
        {Direction::up, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}, {4, 4}},
    };
    for (const Case& c : cases) {
        auto order = BoardRules::visitingOrder(c.d);
        // Must stay an ASSERT ahead of firstFour(), which takes begin() + 4 and so needs at least
        // four entries.
        ASSERT_EQ(order.size(), 16u);
        EXPECT_EQ(firstFour(c.d), c.first) << toString(c.d);
        EXPECT_EQ(order.back(), c.last) << toString(c.d);
        // With 16 entries in all, finding each of the 16 cells exactly once means that none is
        // skipped or visited twice.
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j)
                EXPECT_EQ(std::count(order.begin(), order.end(), CellPos{i, j}), 1) << toString(c.d);
    }
}

TEST(BoardRules2048, SwipeThresholdAndTestOrder) {
    // dx, dy are start minus current, as the board measures them.
    struct Case {
        float dx, dy;
        std::optional<Direction> expected;
    };
    // A distance of 16 counts and 15 does not. The horizontal distance is tested first, so (-20,
    // -20) is right although the vertical one would do too, and (15, 40) is up because 15 across
    // is too short. A finger going right gives a negative dx.
    const Case cases[] = {
        {-15, 0, {}},
        {15, 0, {}},
        {0, -15, {}},
        {0, 15, {}},
        {-15, -15, {}},
        {-16, 0, Direction::right},
        {16, 0, Direction::left},
        {0, -16, Direction::down},
        {0, 16, Direction::up},
        {-20, -20, Direction::right},
        {20, 20, Direction::left},
        {-15, -16, Direction::down},
        {15, 40, Direction::up},
    };
    for (const Case& c : cases) {
        auto got = smallgame::swipeDirection(c.dx, c.dy, 16);
        EXPECT_EQ(got, c.expected) << "dx " << c.dx << " dy " << c.dy << ": got " << (got ? toString(*got) : "none");
    }
}

TEST(BoardRules2048, EndTestOnFullBoards) {
    // In a checkerboard of 2s and 4s no neighbours are equal, and giving one cell the other value
    // makes it equal to its neighbours. The board with the hole still has no pair, so there the
    // free cell alone lets the game go on.
    const Grid noPair{{{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {4, 2, 4, 2}}};
    struct Case {
        const char* what;
        Grid g;
        bool canContinue;
    };
    Grid across = noPair, down = noPair, corner = noPair, hole = noPair;
    across[1][2] = 2; // next to the 2 on its left
    down[3][3] = 4;   // below the 4 above it
    corner[0][1] = 2; // top row: 2 2
    hole[2][1] = 0;
    const Case cases[] = {{"no equal neighbours", noPair, false},
                          {"equal across", across, true},
                          {"equal down in the last column", down, true},
                          {"equal in the top row", corner, true},
                          {"one free cell", hole, true}};
    for (const Case& c : cases) EXPECT_EQ(rulesOf(c.g).canContinue(), c.canContinue) << c.what << show(c.g);
}

// ---- the board on its scene ------------------------------------------------------

class Board2048 : public ::testing::Test {
protected:
    // Takes the way a player takes: the scene comes up with the help over it, and the help's play
    // button opens the board for input. Each transition must settle before the next tap, or the
    // tap would meet a screen that is still changing.
    void SetUp() override {
        hftest::World::get();
        engine::composer().gotoScene("MainGame");
        hftest::World::settle();
        scene = dynamic_cast<smallgame::MainGame*>(engine::composer().findScene("MainGame"));
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(engine::composer().overlayName(), "GameHelp");
        tap(160, 270); // the help's play
        hftest::World::settle();
        // A borrowed pointer. Tests that leave for the menu and come back go on using it, so they
        // rely on the scene keeping the same Game between visits.
        game = scene->game().get();
        ASSERT_TRUE(game->gameIsActive);
    }

    static void tap(float x, float y) { hftest::World::tap(x, y); }

    // A fresh board holding exactly these tiles, input open.
    void setBoard(const Grid& g) {
        // restGame() leaves the board empty, without starting tiles, so the tiles placed next are
        // the only ones.
        game->restGame();
        for (int j = 1; j <= 4; ++j)
            for (int i = 1; i <= 4; ++i)
                if (g[j - 1][i - 1]) game->placeTile({i, j}, g[j - 1][i - 1]);
        // Input is opened by hand, since no play button is pressed here. The 8 frames that follow
        // are about 267 ms of game time.
        game->gameIsActive = true;
        step(8); // pop-ins over
    }

    // A finger down on the box and moved by (dx, dy), then lifted.
    void swipe(float dx, float dy) {
        // Each phase gets a frame of its own, so a swipe takes 100 ms, and the move it starts may
        // still be running on return; callers wait for it. The distances are current minus start,
        // the opposite sign of what swipeDirection() takes.
        auto& in = engine::input();
        in.queueTouch(engine::TouchPhase::began, 160, 180);
        step();
        in.queueTouch(engine::TouchPhase::moved, 160 + dx, 180 + dy);
        step();
        in.queueTouch(engine::TouchPhase::ended, 160 + dx, 180 + dy);
        step();
    }

    // Both conditions are needed: a board is at rest when it takes input again and no tile is
    // still sliding.
    bool settled() const { return game->gameIsActive && game->slidesRunning() == 0; }
    void waitSettled() {
        // Allows 30 frames, one second of game time. A failed ASSERT leaves only this helper; the
        // calling test goes on.
        ASSERT_TRUE(stepUntil([&] { return settled(); }, 30));
    }

    // The values the tiles on the cells show; -1 for a tile still merging.
    Grid shown() const {
        // Reads the tile objects on the cells, not the rules, so comparing it with
        // gridOf(game->rules()) shows whether the display and the rules agree. The -1 of a merging
        // tile matches no value in the rules.
        Grid g{};
        for (int j = 1; j <= 4; ++j)
            for (int i = 1; i <= 4; ++i)
                if (const auto& t = game->cell({i, j}).hasTile) g[j - 1][i - 1] = t->value.value_or(-1);
        return g;
    }
    int countOf(int value) const {
        int n = 0;
        for (const auto& row : shown())
            for (int v : row) n += v == value;
        return n;
    }
    // Counts the tile objects in the display group, whether or not a cell refers to them. A tile
    // left behind by a merge or a restart would make this larger than the number of occupied
    // cells.
    int tilesInGroup() const {
        int n = 0;
        for (const auto& c : game->children()) n += dynamic_cast<smallgame::Tile*>(c.get()) != nullptr;
        return n;
    }
    // Looks for the cue in the channel map and does not ask whether the channel is still sounding.
    // Call stopAll() beforehand, so that an earlier move's cue is not taken for a new one.
    static bool squarePlayed() {
        for (const auto& [channel, cue] : myAudio().channelMap())
            if (cue == smallgame::AudioConfig().squareMsc) return true;
        return false;
    }

    // Up to the game-over overlay: a left swipe merges two 64s in the top row and
    // the new tile (2 or 4) fills the board with no equal neighbours. Score 128.
    void playToGameOver() {
        // The top row becomes 128 8 32 _, and the other rows are full and cannot move. The new
        // tile must land at {4, 1}, next to 32 and above 128, so neither a 2 nor a 4 finds an
        // equal neighbour.
        setBoard({{{64, 64, 8, 32}, {2, 4, 2, 128}, {4, 2, 4, 2}, {2, 4, 2, 4}}});
        swipe(-30, 0);
        hftest::World::settle();
        // Waiting for the transition as well lets the caller tap the overlay's buttons straight
        // away.
        ASSERT_TRUE(stepUntil(
            [] { return engine::composer().overlayName() == "GameOver" && !engine::composer().transitioning(); }, 60));
    }

    smallgame::MainGame* scene = nullptr;
    smallgame::Game* game = nullptr;
};

TEST_F(Board2048, MovesOnTheBoardShowWhatTheRulesSay) {
    for (const MoveCase& c : kMoves) {
        setBoard(c.before);
        const int before = game->score();
        const Direction d = c.direction;
        // 30 is well past the threshold of 16, and the other axis stays at 0, so each direction is
        // unambiguous.
        swipe(d == Direction::right  ? 30.0f
              : d == Direction::left ? -30.0f
                                     : 0.0f,
              d == Direction::down ? 30.0f
              : d == Direction::up ? -30.0f
                                   : 0.0f);
        waitSettled();
        Grid got = shown();
        // The new tile (a 2 or a 4 on a cell the move left free) is not in the table.
        int added = 0;
        // Takes the new tile out before comparing: after 2 2 2 2 to the left the board may show 4
        // 4 2 _, and the 2 is cleared because the table has that cell empty. Any other difference
        // stays and fails the comparison. A move that changes nothing must add no tile.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                if (got[j][i] != c.after[j][i] && c.after[j][i] == 0 && (got[j][i] == 2 || got[j][i] == 4)) {
                    got[j][i] = 0;
                    ++added;
                }
        EXPECT_EQ(got, c.after) << c.what << ": expected" << show(c.after) << "\ngot" << show(shown());
        EXPECT_EQ(added, c.before != c.after ? 1 : 0) << c.what;
        EXPECT_EQ(game->score() - before, c.gained) << c.what;
        EXPECT_EQ(gridOf(game->rules()), shown()) << c.what;
        // Each occupied cell has one tile object, so tiles that merged away must have left the
        // group by now.
        EXPECT_EQ(tilesInGroup(), 16 - static_cast<int>(game->rules().freeCells().size())) << c.what;
    }
}

TEST_F(Board2048, FingerThresholdOnTheBox) {
    struct Case {
        float dx, dy;                      // how far the finger goes (current minus start)
        std::optional<CellPos> tileEndsAt; // the lone tile starts at (2, 2)
    };
    const Case cases[] = {
        {15, 0, {}},
        {-15, 0, {}},
        {0, 15, {}},
        {15, 15, {}},
        {16, 0, CellPos{4, 2}},
        {-16, 0, CellPos{1, 2}},
        {0, 16, CellPos{2, 4}},
        {0, -16, CellPos{2, 1}},
        {20, 20, CellPos{4, 2}},
    };
    for (const Case& c : cases) {
        setBoard({{{}, {0, 8, 0, 0}}});
        swipe(c.dx, c.dy);
        // A fixed wait of 400 ms rather than waitSettled(), which would return at once after a
        // swipe that was ignored and so miss a move that started late.
        step(12);
        const CellPos expected = c.tileEndsAt.value_or(CellPos{2, 2});
        EXPECT_EQ(game->rules().at(expected), 8) << "finger " << c.dx << "," << c.dy;
        // The lone tile leaves 15 cells free. A swipe that moves it also brings a new tile,
        // leaving 14.
        EXPECT_EQ(game->rules().freeCells().size(), c.tileEndsAt ? 14u : 15u) << "finger " << c.dx << "," << c.dy;
        EXPECT_TRUE(game->gameIsActive);
    }
}

TEST_F(Board2048, OneMovePerTouch) {
    setBoard({{{}, {0, 8, 0, 0}}});
    auto& in = engine::input();
    in.queueTouch(engine::TouchPhase::began, 160, 180);
    step();
    in.queueTouch(engine::TouchPhase::moved, 190, 180); // right
    // Long enough for the first move to finish, so the second stretch is not ignored merely
    // because input was still closed. Had it counted as a down swipe, the 8 would have left row 2.
    step(12);
    in.queueTouch(engine::TouchPhase::moved, 190, 230); // and on down: the same touch
    step(12);
    in.queueTouch(engine::TouchPhase::ended, 190, 230);
    step();
    EXPECT_EQ(game->rules().at({4, 2}), 8);
}

TEST_F(Board2048, SwipeThatChangesNothingAddsNoTileAndIsSilent) {
    setBoard({{{2, 4, 0, 0}}});
    myAudio().stopAll();
    swipe(-30, 0); // left: nothing can move
    EXPECT_TRUE(game->gameIsActive) << "input must reopen at once";
    step(12);
    EXPECT_EQ(game->rules().freeCells().size(), 14u);
    EXPECT_FALSE(squarePlayed());
    // Gives _ _ 2 4 plus a new tile, hence 13 free cells. The cue is checked before the 12 frames
    // run, because it belongs to the start of the move.
    swipe(30, 0); // the next swipe is taken at once
    EXPECT_TRUE(squarePlayed());
    step(12);
    EXPECT_EQ(game->rules().at({4, 1}), 4);
    EXPECT_EQ(game->rules().freeCells().size(), 13u);
}

TEST_F(Board2048, NoSwipeUntilTheSlidesOfAMoveHaveEnded) {
    // Left: the 2 on the right slides three cells (210.75 ms) into the 2 on the
    // left; the new tile comes at 200 ms, while that slide still runs.
    setBoard({{{2, 0, 0, 2}}});
    swipe(-30, 0);
    bool sawWindow = false;
    for (int frame = 0; frame < 12 && !settled(); ++frame) {
        // The merge leaves 15 cells free and the new tile makes it 14 again, so 14 with a slide
        // still running is the moment between the two. The window is only 10.75 ms long, less than
        // a frame, so it is checked after every step.
        if (game->rules().freeCells().size() == 14u && game->slidesRunning() > 0) {
            sawWindow = true;
            EXPECT_FALSE(game->gameIsActive) << "input opened before the merge finished";
            const Grid before = gridOf(game->rules());
            // This touch begins while input is closed, and none of it may change the rules, even
            // though frames pass while it runs.
            swipe(30, 0);
            EXPECT_EQ(gridOf(game->rules()), before) << "a swipe met an unfinished merge";
        } else {
            step();
        }
    }
    // Without this check the test would pass without having tested anything if the timings changed
    // and the window never came up.
    EXPECT_TRUE(sawWindow) << "the new tile did not come during the slide";
    waitSettled();
    EXPECT_EQ(game->cell({1, 1}).hasTile->value, 4);
    EXPECT_EQ(gridOf(game->rules()), shown());
    EXPECT_EQ(tilesInGroup(), 2);
}

TEST_F(Board2048, MergedTilesBeyond2048ShowTheirValueOnThe2048Art) {
    setBoard({{{2048, 2048, 0, 0}}});
    swipe(-30, 0);
    waitSettled();
    const auto& tile = game->cell({1, 1}).hasTile;
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->value, 4096);
    // The child names tell the picture from the text: the art stays at square_2048 while the label
    // shows the real value.
    std::vector<std::string> names;
    for (const auto& c : tile->children()) names.push_back(c->dumpName());
    EXPECT_NE(std::find(names.begin(), names.end(), "square_2048"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "4096"), names.end());
}

TEST_F(Board2048, NewTileThatFillsTheBoardEndsTheGameOnlyWithoutEqualNeighbours) {
    // The free cell is the top-left one; its neighbours are 4 (right) and 4 (below).
    const Grid almost{{{0, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {4, 2, 4, 2}}};
    struct Case {
        int value;
        bool ends;
    };
    const Case cases[] = {{4, false}, {2, true}, {8, true}};
    for (const Case& c : cases) {
        // Clears what the previous case left, so the overlay and the score seen below can only
        // come from this case's tile.
        engine::composer().hideOverlay(engine::SceneEffect::none, 0);
        smallgame::scores().current2048Score.reset();
        setBoard(almost);
        // With a single free cell the place is fixed, and passing the value removes the random
        // draw. A 4 equals both neighbours and the game goes on; a 2 or an 8 equals neither.
        game->addNewTile(c.value);
        step();
        EXPECT_EQ(engine::composer().overlayName() == "GameOver", c.ends) << "new tile " << c.value;
        EXPECT_EQ(smallgame::scores().current2048Score.has_value(), c.ends) << "new tile " << c.value;
    }
}

TEST_F(Board2048, BestScoreSavedAndNeverLowered) {
    struct Case {
        std::optional<double> savedBefore;
        double bestAfter;
    };
    // Each game below scores 128.
    const Case cases[] = {{{}, 128}, {100, 128}, {128, 128}, {500, 500}};
    for (const Case& c : cases) {
        if (c.savedBefore) engine::preference().set("current2048Best", *c.savedBefore);
        playToGameOver();
        auto saved = engine::preference().get("current2048Best");
        ASSERT_TRUE(saved.has_value());
        // The preference is stored as a double; std::get throws if it holds another type. The
        // overlay shows it as a whole number, "128" without decimals.
        EXPECT_EQ(std::get<double>(*saved), c.bestAfter);
        EXPECT_EQ(smallgame::scores().current2048Best, c.bestAfter);
        EXPECT_EQ(smallgame::scores().current2048Score, 128);
        auto* over = dynamic_cast<smallgame::GameOver*>(engine::composer().overlay());
        ASSERT_NE(over, nullptr);
        EXPECT_EQ(over->bestText->text(), std::to_string(static_cast<int>(c.bestAfter)));
        EXPECT_EQ(over->scoreText->text(), "128");
        tap(160, 270); // retry
        hftest::World::settle();
    }
}

TEST_F(Board2048, CoinsAreTheScoreInHundredsOncePerOverlay) {
    struct Case {
        int score, coins;
    };
    // Only full hundreds count: 99 pays nothing and 250 pays 2.
    const Case cases[] = {{99, 0}, {100, 1}, {250, 2}, {0, 0}};
    auto& k = code::constant();
    for (const Case& c : cases) {
        smallgame::scores().current2048Score = c.score;
        smallgame::scores().current2048Best = c.score;
        const int before = k.getTotalCoin();
        // Opens the overlay directly with the scores set above, so scores that no short game would
        // reach can be tested.
        vokNotification().notify("show2048GameOver");
        hftest::World::settle();
        // Another second with the overlay open, in which a repeated payment would show up in the
        // total.
        step(30);
        auto* over = dynamic_cast<smallgame::GameOver*>(engine::composer().overlay());
        ASSERT_NE(over, nullptr);
        EXPECT_EQ(over->coinText->text(), std::to_string(c.coins)) << "score " << c.score;
        EXPECT_EQ(k.getTotalCoin() - before, c.coins) << "score " << c.score;
        tap(265, 125); // close: back to the menu
        hftest::World::settle();
        ASSERT_EQ(engine::composer().currentSceneName(), "ScreenMenu");
        engine::composer().gotoScene("MainGame");
        hftest::World::settle();
    }
}

TEST_F(Board2048, RetryStartsFromScoreZero) {
    auto& k = code::constant();
    // Read before the first game, so the final difference covers both: 1 coin for each 128. If the
    // score were carried over, the second game would pay 2 and the total would be 3.
    const int coins = k.getTotalCoin();
    playToGameOver();
    tap(160, 270); // retry
    hftest::World::settle();
    EXPECT_EQ(engine::composer().overlayName(), "");
    EXPECT_EQ(game->score(), 0);
    // Together with the tile count below: a new game starts with exactly two tiles, both of them
    // 2s.
    EXPECT_EQ(countOf(2), 2);
    EXPECT_EQ(tilesInGroup(), 2);
    EXPECT_TRUE(game->gameIsActive);
    // A second game of 128 pays one coin again, not the two of 256.
    playToGameOver();
    EXPECT_EQ(smallgame::scores().current2048Score, 128);
    EXPECT_EQ(k.getTotalCoin() - coins, 2);
}

TEST_F(Board2048, HelpCloseAndReturnGoToTheMenuSilently) {
    auto& c = engine::composer();
    myAudio().stopAll();
    tap(160, 400); // the scene's return button
    hftest::World::settle();
    EXPECT_EQ(c.currentSceneName(), "ScreenMenu");
    c.gotoScene("MainGame");
    hftest::World::settle();
    EXPECT_EQ(c.overlayName(), "GameHelp") << "the help opens at every visit";
    tap(265, 125); // the help's close
    hftest::World::settle();
    EXPECT_EQ(c.currentSceneName(), "ScreenMenu");
    EXPECT_TRUE(myAudio().channelMap().empty()) << "close and return play nothing";
}

TEST_F(Board2048, LeavingDuringAMoveNeverEndsTheGameBehindTheMenu) {
    // The left swipe leaves one free cell; its new tile would end the game.
    setBoard({{{64, 64, 8, 32}, {2, 4, 2, 128}, {4, 2, 4, 2}, {2, 4, 2, 4}}});
    // The same board as in playToGameOver(), but the return button is pressed before the new tile
    // is due. The 30 frames after that give a leftover timer time to act, and the score must still
    // be unset.
    swipe(-30, 0);
    tap(160, 400); // return, before the new tile comes
    hftest::World::settle();
    step(30);
    EXPECT_EQ(engine::composer().currentSceneName(), "ScreenMenu");
    EXPECT_EQ(engine::composer().overlayName(), "");
    EXPECT_FALSE(smallgame::scores().current2048Score.has_value());
}

TEST_F(Board2048, PlayAtALaterVisitClearsTheOldTiles) {
    setBoard({{{8, 16, 32, 64}, {128, 0, 0, 0}}});
    tap(160, 400); // return, tiles kept
    hftest::World::settle();
    engine::composer().gotoScene("MainGame");
    hftest::World::settle();
    EXPECT_EQ(tilesInGroup(), 5) << "the board keeps its tiles under the help";
    // Drops the sounds of the earlier steps, so the button cue found right after the tap comes
    // from this press.
    myAudio().stopAll();
    tap(160, 270); // play
    EXPECT_TRUE(std::any_of(myAudio().channelMap().begin(), myAudio().channelMap().end(),
                            [](const auto& e) { return e.second == smallgame::AudioConfig().buttonMsc; }));
    hftest::World::settle();
    EXPECT_EQ(countOf(2), 2);
    EXPECT_EQ(tilesInGroup(), 2);
}

TEST_F(Board2048, NewTilesAreTwoOrFourEquallyOften) {
    std::map<int, int> counts;
    std::array<int, 16> cells{};
    const int draws = 4000;
    for (int n = 0; n < draws; ++n) {
        // Emptying the board before each draw keeps all 16 cells available, so every draw has the
        // same odds. No frames run in between.
        game->restGame();
        game->addNewTile();
        ASSERT_EQ(game->rules().freeCells().size(), 15u);
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j)
                if (int v = game->rules().at({i, j})) {
                    ++counts[v];
                    ++cells[(i - 1) * 4 + (j - 1)];
                }
    }
    // Checked before counts[2] and counts[4] are read, since operator[] on a map adds a missing
    // key and would change the size.
    EXPECT_EQ(counts.size(), 2u);
    // About 6 standard deviations either way.
    EXPECT_NEAR(counts[2], draws / 2, 190) << "2s " << counts[2] << ", 4s " << counts[4];
    EXPECT_EQ(counts[2] + counts[4], draws);
    // Each cell is expected 4000 / 16 = 250 times; the bound is half of that, 125, which leaves
    // ample room for chance.
    for (int c : cells) EXPECT_GT(c, draws / 32) << "every cell can be drawn";
}

} // namespace
