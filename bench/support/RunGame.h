#pragma once
// The game brought up as it runs, for the benchmarks of a run: start-up, the
// menu's play, the tool dialog's go, a finger down at the left edge; the ball is
// then parked below the screen, since the ring patterns sweep the whole width.
// The field's own spawning is pushed out of reach, so that each benchmark makes
// exactly the patterns it wants.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "code/Game.h"
#include "code/action/Pattern.h"
#include "engine/Context.h"

namespace bench {

void step(int n = 1);
void tap(float x, float y);

class RunGame {
public:
    // One per program, on its own context, made on first use.
    static RunGame& get();
    ~RunGame();
    code::Game& field() { return *field_; }

    // Each pattern puts exactly one group, its dots, in the field.
    int livePatterns() const;
    // The five heaviest patterns (Action26, Action30, Action23, Action14,
    // Action15) made at field height y, their lifetimes stretched by factor.
    std::vector<std::shared_ptr<code::action::Pattern>> makeHeaviest(float y, double factor);
    // The next of a cycle of ring patterns 250 units above the top edge, as the field places them.
    void spawn();

private:
    RunGame();

    std::filesystem::path dir_;
    std::optional<engine::Context> context_;
    std::optional<engine::ContextScope> scope_;
    code::Game* field_ = nullptr;
    std::size_t next_ = 0;
};

} // namespace bench
