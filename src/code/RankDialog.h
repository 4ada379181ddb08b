#pragma once
// The ranking overlay: the player's rank, best and last score, the number of
// players, the four badges and the top list, fetched afresh at each showing.
// The back key is left to the game's own rule, which ignores it here.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "code/RunState.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace code {

class RankDialog : public engine::Scene {
public:
    static constexpr float kListTop = 350, kListTopIPad = 340;
    static constexpr float kListLeft = 55, kListWidth = 220, kListHeight = 120;
    static constexpr float kRowHeight = 32;

    // One row of the top list: its rank (position in the answer, from 1) and
    // the score as it is shown.
    struct Entry {
        int rank = 0;
        std::string did;
        std::string score;
    };

    // The score's text, or nothing for a score that is missing or not a number.
    static std::optional<std::string> scoreLabel(const engine::Json& score);
    // The rows for an answer; an absent answer has none.
    static std::vector<Entry> entriesFor(const std::optional<std::vector<RankRecord>>& playRank);

    void create() override;
    void hide(engine::ScenePhase phase) override;

    const std::shared_ptr<engine::Text>& rankText() const { return rankText_; }
    const std::shared_ptr<engine::Text>& totalText() const { return totalText_; }
    // The top list, once its answer came, and its rows.
    std::shared_ptr<engine::TableView> list() const { return state_->list.lock(); }
    const std::vector<Entry>& records() const { return state_->records; }

private:
    struct ListState {
        std::vector<Entry> records;
        std::weak_ptr<engine::TableView> list;
    };
    // echo: print each score as it is listed (the list's first build only).
    static void buildList(engine::Group& view, const std::shared_ptr<ListState>& state, bool echo = true);
    static bool isOwnRow(const Entry& e);
    static void drawRow(engine::TableRow& row, const Entry& e, bool own);
    void addBadges();

    std::shared_ptr<engine::Text> rankText_, totalText_;
    std::shared_ptr<ListState> state_ = std::make_shared<ListState>();
};

} // namespace code
