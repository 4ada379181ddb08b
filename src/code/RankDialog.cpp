#include "code/RankDialog.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "code/Constant.h"
#include "vokLib/FitText.h"
#include "code/SheetButton.h"
#include "engine/Services.h"
#include "vokLib/vokNotifition.h"

namespace code {

namespace {

constexpr const char* kNotifications[] = {"playRank", "myRank", "totalPlay"};

// The card's rows: each value between its label and the row's right end (the
// rank's medal). The bold face is the one the card's labels are lettered in.
struct CardRow {
    float x, y, left, right;
};
constexpr CardRow kRankRow{170, 157, 100, 266}, kBestRow{180, 200, 98, 290}, kLastRow{180, 230, 98, 290},
    kPlayersRow{180, 312, 114, 290};

std::shared_ptr<engine::Text> blackText(engine::Group& parent, const std::string& text, const CardRow& row) {
    auto t = engine::newText(&parent, {.text = text, .x = row.x, .y = row.y, .fontSize = 25, .bold = true});
    t->setFillColor(0, 0, 0);
    FitText::fitBetween(*t, 1, row.left, row.right);
    return t;
}

void setCardText(engine::Text& t, const std::string& text, const CardRow& row) {
    t.setText(text);
    FitText::fitBetween(t, 1, row.left, row.right);
}

// A row's number: the rank left of the row's middle, the score about x 200,
// clear of the row's right end.
constexpr float kRowTextSize = 14;
constexpr float kScoreLeft = 120, kScoreRight = 217, kScoreCondense = 0.5f;

// Gold, silver and bronze chips behind the first three ranks, a pale one behind the rest.
engine::Color chipColor(int rank) {
    switch (rank) {
    case 1: return {1.0f, 0.82f, 0.25f, 1};
    case 2: return {0.85f, 0.87f, 0.92f, 1};
    case 3: return {0.90f, 0.62f, 0.38f, 1};
    default: return {1, 1, 1, 0.45f};
    }
}

// A decimal number as text: an optional sign, digits, an optional fraction.
bool isDecimal(const std::string& s) {
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.' && !point) point = true;
        else return false;
    }
    return digits > 0;
}

} // namespace

std::optional<std::string> RankDialog::scoreLabel(const engine::Json& score) {
    if (score.isString()) {
        // Bounded: a score is a short number, never a page of text.
        const std::string& s = score.asString();
        if (s.size() > 32 || !isDecimal(s)) return std::nullopt;
        return s;
    }
    if (!score.isNumber()) return std::nullopt;
    double v = score.asNumber();
    if (!std::isfinite(v)) return std::nullopt;
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return std::string(buf);
    }
    return score.dump();
}

std::vector<RankDialog::Entry> RankDialog::entriesFor(const std::optional<std::vector<RankRecord>>& playRank) {
    std::vector<Entry> out;
    if (!playRank) return out;
    int position = 0;
    for (const auto& rec : *playRank) {
        ++position;
        // A record without a usable score is left out; the others keep their ranks.
        if (auto label = scoreLabel(rec.score)) out.push_back({position, rec.did, *label});
    }
    return out;
}

void RankDialog::create() {
    auto& v = view();
    const auto& sheet = myImageSheet();
    if (auto bg = engine::newImage(&v, sheet, frameIndex("Ranking_bg"))) {
        bg->x = 160;
        bg->y = 240;
        bg->xScale = bg->yScale = 0.8f;
    }
    rankText_ = blackText(v, "none", kRankRow);
    blackText(v, std::to_string(constant().getBestScore()), kBestRow);
    blackText(v, std::to_string(constant().getCurrentScore()), kLastRow);
    totalText_ = blackText(v, "100", kPlayersRow);

    auto& k = constant();
    k.getMyRank();
    k.getTotalPlay();
    k.getPlayRank();

    // The listeners hold the dialog's parts weakly: they are removed once it has
    // been hidden, and nothing of a discarded dialog may be reached.
    auto& n = vokNotification();
    std::weak_ptr<engine::Text> rank = rankText_, total = totalText_;
    std::weak_ptr<engine::Group> weakView = std::static_pointer_cast<engine::Group>(viewPtr());
    std::weak_ptr<ListState> weakState = state_;
    n.on("myRank", [rank, weakView, weakState] {
        if (auto t = rank.lock(); t && run().myRank) setCardText(*t, *run().myRank, kRankRow);
        // The answers come in any order: a rank after the list marks the
        // player's row in it, without listing the scores on the console again.
        auto g = weakView.lock();
        auto state = weakState.lock();
        if (g && state && !g->removed() && !state->records.empty()) buildList(*g, state, false);
    });
    n.on("totalPlay", [total] {
        if (auto t = total.lock(); t && run().totalPlay) setCardText(*t, *run().totalPlay, kPlayersRow);
    });
    n.on("playRank", [weakView, weakState] {
        auto g = weakView.lock();
        auto state = weakState.lock();
        if (g && state && !g->removed()) buildList(*g, state);
    });

    // The close button's top-left corner on the content area's.
    int closeFrame = frameIndex("button_del");
    const engine::SheetFrame* f = sheet ? sheet->frame(closeFrame) : nullptr;
    float half = f ? static_cast<float>(f->drawWidth()) / 2 : 0,
          halfH = f ? static_cast<float>(f->drawHeight()) / 2 : 0;
    newSheetButton(&v, {.rest = "button_del", .pressed = "button_del_1", .x = half, .y = halfH, .onRelease = [] {
                            engine::composer().hideOverlay(engine::SceneEffect::fade);
                        }});
    addBadges();
}

void RankDialog::addBadges() {
    const auto& badges = seqData_badge();
    int won = constant().getBadgePassNum();
    for (int i = 1; i <= static_cast<int>(badges.size()); ++i) {
        const auto& b = badges[static_cast<std::size_t>(i - 1)];
        auto s = engine::newSprite(&view(), myImageSheet(), {b.pass, b.unpass});
        if (!s) continue;
        s->setSequence(i <= won ? "pass" : "unpass");
        s->xScale = s->yScale = 0.9f;
        s->x = 65.0f * static_cast<float>(i);
        s->y = 50;
    }
}

void RankDialog::buildList(engine::Group& view, const std::shared_ptr<ListState>& state, bool echo) {
    state->records.clear();
    if (auto old = state->list.lock()) old->removeSelf();
    const bool iPad = engine::systemInfo().model == "iPad";
    std::weak_ptr<ListState> weak = state;
    auto table = engine::newTableView(&view,
                                      {
                                          .left = kListLeft,
                                          .top = iPad ? kListTopIPad : kListTop,
                                          .width = kListWidth,
                                          .height = kListHeight,
                                          .backgroundColor = {0.8f, 0.8f, 0.8f, 0.1f},
                                          .hideBackground = false,
                                          .onRowRender =
                                              [weak](engine::TableRow& row) {
                                                  auto st = weak.lock();
                                                  if (!st || st->records.empty() || row.index < 1 ||
                                                      row.index > static_cast<int>(st->records.size()))
                                                      return;
                                                  const Entry& e = st->records[static_cast<std::size_t>(row.index - 1)];
                                                  drawRow(row, e, isOwnRow(e));
                                              },
                                      });
    state->list = table;
    const float grey = 220.0f / 255;
    for (auto& e : entriesFor(run().playRank)) {
        if (echo) std::cout << e.score << std::endl;
        state->records.push_back(e);
        table->insertRow({.rowHeight = kRowHeight,
                          .rowColor = {0.5f, 0.5f, 0.5f, 0.5f},
                          .overColor = {30.0f / 255, 144.0f / 255, 1, 1},
                          .lineColor = {grey, grey, grey, 1}});
    }
}

bool RankDialog::isOwnRow(const Entry& e) {
    // The list names players by the service's pseudonyms, which the game does
    // not know; its rank is the place of its best score, so the row there
    // with that score is the player's (or one tied with it).
    const auto& mine = run().myRank;
    return mine && *mine == std::to_string(e.rank) && e.score == std::to_string(constant().getBestScore());
}

void RankDialog::drawRow(engine::TableRow& row, const Entry& e, bool own) {
    engine::Group* g = row.view.get();
    const float mid = row.height / 2;
    if (own) {
        // The player's row: a gold frame inside the row and a "YOU" tag.
        auto frame = engine::newRoundedRect(g, kListWidth / 2, mid, kListWidth - 6, row.height - 6, 8);
        frame->setFillColor(1.0f, 0.95f, 0.75f, 0.55f);
        frame->setStrokeColor(1.0f, 0.69f, 0.13f, 1);
        frame->strokeWidth = 2;
        auto you = engine::newText(g, {.text = "YOU", .x = 90, .y = mid, .fontSize = 10, .bold = true});
        you->setFillColor(0.54f, 0.35f, 0.06f, 1);
    }
    // The chip goes under the rank, which is made first to measure it.
    auto chip = engine::newRoundedRect(g, 0, mid, 1, 22, 11);
    chip->setFillColor(chipColor(e.rank));
    auto rank = engine::newText(
        g, {.text = std::to_string(e.rank), .x = 20, .y = mid, .fontSize = kRowTextSize, .bold = true});
    rank->anchorX = 0;
    rank->setFillColor(0, 0, 0, 0.6f);
    chip->w = rank->width() + 14;
    chip->x = 20 + rank->width() / 2;
    auto score = engine::newText(g, {.text = e.score, .x = 200, .y = mid, .fontSize = kRowTextSize, .bold = true});
    score->setFillColor(0, 0, 0);
    FitText::fitBetween(*score, 1, kScoreLeft, kScoreRight, kScoreCondense);
}

void RankDialog::hide(engine::ScenePhase phase) {
    if (phase != engine::ScenePhase::did) return;
    for (const char* name : kNotifications) vokNotification().deregister(name);
    constant().cancleAll();
}

} // namespace code
