#include "code/RankDialog.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "code/Constant.h"
#include "code/SheetButton.h"
#include "engine/Services.h"
#include "vokLib/vokNotifition.h"

namespace code {

namespace {

constexpr const char* kNotifications[] = {"playRank", "myRank", "totalPlay"};

std::shared_ptr<engine::Text> blackText(engine::Group& parent, const std::string& text, float x, float y) {
    auto t = engine::newText(&parent, {.text = text, .x = x, .y = y, .fontSize = 25});
    t->setFillColor(0, 0, 0);
    return t;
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
    rankText_ = blackText(v, "none", 170, 157);
    blackText(v, std::to_string(constant().getBestScore()), 180, 200);
    blackText(v, std::to_string(constant().getCurrentScore()), 180, 230);
    totalText_ = blackText(v, "100", 180, 312);

    auto& k = constant();
    k.getMyRank();
    k.getTotalPlay();
    k.getPlayRank();

    // The listeners hold the dialog's parts weakly: they are removed once it has
    // been hidden, and nothing of a discarded dialog may be reached.
    auto& n = vokNotification();
    std::weak_ptr<engine::Text> rank = rankText_, total = totalText_;
    n.on("myRank", [rank] {
        if (auto t = rank.lock(); t && run().myRank) t->setText(*run().myRank);
    });
    n.on("totalPlay", [total] {
        if (auto t = total.lock(); t && run().totalPlay) t->setText(*run().totalPlay);
    });
    std::weak_ptr<engine::Group> weakView = std::static_pointer_cast<engine::Group>(viewPtr());
    std::weak_ptr<ListState> weakState = state_;
    n.on("playRank", [weakView, weakState] {
        auto g = weakView.lock();
        auto state = weakState.lock();
        if (g && state && !g->removed()) buildList(*g, state);
    });

    // The close button's top-left corner on the content area's.
    int closeFrame = frameIndex("button_del");
    const engine::SheetFrame* f = sheet ? sheet->frame(closeFrame) : nullptr;
    float half = f ? static_cast<float>(f->drawWidth()) / 2 : 0, halfH = f ? static_cast<float>(f->drawHeight()) / 2 : 0;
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

void RankDialog::buildList(engine::Group& view, const std::shared_ptr<ListState>& state) {
    state->records.clear();
    if (auto old = state->list.lock()) old->removeSelf();
    const bool iPad = engine::systemInfo().model == "iPad";
    std::weak_ptr<ListState> weak = state;
    auto table = engine::newTableView(&view, {
        .left = kListLeft,
        .top = iPad ? kListTopIPad : kListTop,
        .width = kListWidth,
        .height = kListHeight,
        .backgroundColor = {0.8f, 0.8f, 0.8f, 0.1f},
        .hideBackground = false,
        .onRowRender = [weak](engine::TableRow& row) {
            auto st = weak.lock();
            if (!st || st->records.empty() || row.index < 1 || row.index > static_cast<int>(st->records.size())) return;
            const Entry& e = st->records[static_cast<std::size_t>(row.index - 1)];
            float mid = row.height / 2;
            auto rank = engine::newText(row.view.get(), {.text = std::to_string(e.rank), .x = 20, .y = mid, .fontSize = 14});
            rank->anchorX = 0;
            rank->setFillColor(0, 0, 0, 0.6f);
            auto score = engine::newText(row.view.get(), {.text = e.score, .x = 200, .y = mid, .fontSize = 14});
            score->setFillColor(0, 0, 0);
        },
    });
    state->list = table;
    const float grey = 220.0f / 255;
    for (auto& e : entriesFor(run().playRank)) {
        std::cout << e.score << std::endl;
        state->records.push_back(e);
        table->insertRow({.rowHeight = kRowHeight,
                          .rowColor = {0.5f, 0.5f, 0.5f, 0.5f},
                          .overColor = {30.0f / 255, 144.0f / 255, 1, 1},
                          .lineColor = {grey, grey, grey, 1}});
    }
}

void RankDialog::hide(engine::ScenePhase phase) {
    if (phase != engine::ScenePhase::did) return;
    for (const char* name : kNotifications) vokNotification().deregister(name);
    constant().cancleAll();
}

} // namespace code
