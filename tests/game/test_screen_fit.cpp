// Every screen that shows numbers, with numbers of every length, at window
// scales 1 and 2: the game runs a script that reaches each screen, shoots it
// and dumps it, and every visible text's bounds must lie on the screen, inside
// the panel its screen draws for it, and inside its row in the top list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "LoopbackServer.h"
#include "engine/Json.h"

namespace {

namespace fs = std::filesystem;
using engine::Json;

struct Box {
    double x0, y0, x1, y1;
    bool contains(const Box& b) const { return b.x0 >= x0 && b.y0 >= y0 && b.x1 <= x1 && b.y1 <= y1; }
};

std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << "[" << b.x0 << ", " << b.y0 << " .. " << b.x1 << ", " << b.y1 << "]";
}

constexpr Box kScreen{0, 0, 320, 480};

struct Text {
    std::string name;
    double x, y; // content position of its anchor
    Box bounds;
    std::optional<Box> row; // the top-list row it is drawn in
};

Box boundsOf(const Json& n) {
    const auto& b = n.find("bounds")->asArray();
    return {b[0].asNumber(), b[1].asNumber(), b[0].asNumber() + b[2].asNumber(), b[1].asNumber() + b[3].asNumber()};
}

// The visible texts of a dump's display tree. A list's rows are the groups in
// its content group; each row's first child is its background.
void collect(const Json& n, std::optional<Box> row, std::vector<Text>& out) {
    if (!n.find("isVisible")->asBool() || n.find("alpha")->asNumber() <= 0) return;
    const std::string kind = n.find("kind")->asString();
    if ((kind == "text" || kind == "bitmapText") && n.find("bounds"))
        out.push_back({n.find("name") ? n.find("name")->asString() : "", n.find("contentX")->asNumber(),
                       n.find("contentY")->asNumber(), boundsOf(n), row});
    const Json* children = n.find("children");
    if (!children) return;
    for (const auto& c : children->asArray()) {
        const Json* rows = c.find("children");
        if (kind != "tableView" || c.find("kind")->asString() != "group" || !rows) {
            collect(c, row, out);
            continue;
        }
        if (!c.find("isVisible")->asBool()) continue;
        for (const auto& r : rows->asArray()) {
            const Json* parts = r.find("children");
            std::optional<Box> background;
            if (parts && !parts->asArray().empty() && parts->asArray()[0].find("bounds"))
                background = boundsOf(parts->asArray()[0]);
            collect(r, background, out);
        }
    }
}

// A number of the case's length, as the game shows it.
std::string numberOf(int digits) {
    if (digits >= 16) return "9007199254740992"; // the largest count a saved value holds
    return std::string(static_cast<std::size_t>(digits), '9');
}

// A text that must be there: anchored at (x, y), inside the panel.
struct Placed {
    const char* what;
    double x, y;
    Box panel;
};

class ScreenFit : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        dir_ = fs::temp_directory_path() / ("hf-fit-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string shots = std::getenv("HF_FIT_SHOTS") ? std::getenv("HF_FIT_SHOTS") : "";
        shots_ = shots.empty() ? dir_ : fs::path(shots);
        fs::create_directories(shots_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the game on a script with these saved values; false when it failed.
    bool play(const std::string& script, const std::string& saved, const std::string& leaderboard, int scale,
              const std::string& tag) {
        const fs::path data = dir_ / ("data-" + tag), file = dir_ / ("script-" + tag + ".txt");
        fs::create_directories(data);
        std::ofstream(data / "preferences.json") << saved;
        std::ofstream(file) << script;
        const std::string cmd = std::string(HF_TEST_BIN_DIR "/holdfast") + " --headless --seed 7 --script " +
                                file.string() + " --data-dir " + data.string() + " --resources " HF_TEST_RES_DIR +
                                " --shot-scale " + std::to_string(scale) + " --leaderboard-url " + leaderboard +
                                " --promo-url http://127.0.0.1:1 > " + (dir_ / ("game-" + tag + ".log")).string() +
                                " 2>&1";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
    }

    fs::path dir_, shots_;
};

// Saved values: best, last, balance and 2048 best all of the case's number.
std::string savedValues(const std::string& n) {
    auto num = [](const char* k, const std::string& v) {
        return std::string("\"") + k + "\":{\"type\":\"number\",\"value\":" + v + "}";
    };
    return "{\"v\":1,\"values\":{\"deviceId\":{\"type\":\"string\",\"value\":\"me\"}," + num("bestScore", n) + "," +
           num("confirmedBestScore", n) + "," + num("currentScore", n) + "," + num("totalCoin", n) + "," +
           num("badgePassNum", "4") + "," + num("current2048Best", n) + "}}";
}

// Swipes on the 2048 board (up, left, up, right, down, left, ...) until well
// past the end of a game on seed 7; the later ones fall on the game-over overlay.
std::string swipesToTheEnd() {
    const int moves[][2] = {{0, -30}, {-30, 0}, {0, -30}, {30, 0}, {0, 30}, {-30, 0}};
    std::ostringstream s;
    for (int i = 0; i < 400; ++i) {
        const auto& m = moves[i % 6];
        s << "down 160 180\nmove " << 160 + m[0] / 2 << " " << 180 + m[1] / 2 << "\nmove " << 160 + m[0] << " "
          << 180 + m[1] << "\nup " << 160 + m[0] << " " << 180 + m[1] << "\nframes 6\n";
    }
    return s.str();
}

TEST_F(ScreenFit, EveryTextStaysOnItsPanelAtEveryLengthAndScale) {
    const int digitCases[] = {1, 5, 7, 10, 16};
    for (int digits : digitCases) {
        const std::string n = numberOf(digits);
        // A full top list of scores of this length; rank and players too.
        std::string top = "[";
        for (int i = 1; i <= 50; ++i)
            top += std::string(i > 1 ? "," : "") + "{\"did\":\"p" + std::to_string(i) + "\",\"score\":" + n + "}";
        top += "]";
        hftest::CannedServer service({{"/api/pj.php?app_id=zorbity&score=" + n, {200, n}},
                                      {"/api/num.php?app_id=zorbity", {200, n}},
                                      {"/api/top.php?app_id=zorbity&start=1&len=50", {200, top}}});
        const bool cheap = n.size() == 1; // the balance cannot pay the shield: the bank opens
        for (int scale : {1, 2}) {
            const std::string tag = std::to_string(digits) + "d-x" + std::to_string(scale);
            SCOPED_TRACE("numbers of " + std::to_string(digits) + " digits, scale " + std::to_string(scale));
            auto at = [&](const std::string& screen) { return (shots_ / (screen + "-" + tag)).string(); };
            std::string script = "net 3000\nwait 1500\nshot " + at("menu") + ".png\ndump " + at("menu") + ".json\n";
            // The ranking dialog, then its list scrolled to the end.
            script += "down 210 375\nup 210 375\nwait 600\nnet 5000\nframes 2\nshot " + at("rank") + ".png\ndump " +
                      at("rank") + ".json\n";
            for (int i = 0; i < 12; ++i) script += "down 165 460\nmove 165 420\nmove 165 360\nup 165 360\nframes 3\n";
            script += "wait 1000\nshot " + at("rankend") + ".png\ndump " + at("rankend") + ".json\n";
            script += "down 20 20\nup 20 20\nwait 800\n";
            // 2048 to its game over, then back to the menu by its close button.
            script += "down 100 325\nup 100 325\nwait 800\ndown 160 270\nup 160 270\nwait 800\n" + swipesToTheEnd() +
                      "wait 800\nshot " + at("over") + ".png\ndump " + at("over") + ".json\n";
            script += "down 265 125\nup 265 125\nwait 800\n";
            // The tool dialog; the shield bought (or the bank, when the balance is short).
            script += "down 160 300\nup 160 300\nwait 1000\nshot " + at("tool") + ".png\ndump " + at("tool") +
                      ".json\n";
            script += "down 155 240\nup 155 240\nwait 800\nshot " + at("toolnext") + ".png\ndump " + at("toolnext") +
                      ".json\nquit\n";
            ASSERT_TRUE(play(script, savedValues(n), service.base(), scale, tag)) << "the game failed: " << tag;

            // Anchors as the screens place them; panels as their art draws them.
            // The balance (the case's number and the 2048 game's coins) is
            // centred by its length when the dialog is made (checked elsewhere).
            constexpr double kAnyX = -1;
            const struct Screen {
                const char* name;
                const char* scene;
                const char* overlay; // "" for none
                std::vector<Placed> placed;
            } screens[] = {
                {"menu",
                 "ScreenMenu",
                 "",
                 {{"best score", 170, 122, {78, 68, 246, 174}}, {"last score", 160, 115, {78, 68, 240, 174}}}},
                {"rank",
                 "ScreenMenu",
                 "RankDialog",
                 {{"rank", 170, 157, {98, 141, 268, 173}},
                  {"best", 180, 200, {96, 184, 292, 216}},
                  {"last", 180, 230, {96, 214, 292, 246}},
                  {"players", 180, 312, {112, 296, 292, 328}}}},
                {"rankend", "ScreenMenu", "RankDialog", {}},
                {"over",
                 "MainGame",
                 "GameOver",
                 {{"2048 best", 180, 170, {110, 158, 268, 182}},
                  {"2048 score", 180, 200, {110, 188, 268, 212}},
                  {"coins won", 130, 235, {108, 223, 169, 247}}}},
                {"tool", "ScreenMain", "ToolDialog", {{"balance", kAnyX, 180, {50, 167, 259, 193}}}},
                {"toolnext", "ScreenMain", cheap ? "PayDialog" : "ToolDialog",
                 cheap ? std::vector<Placed>{}
                       : std::vector<Placed>{{"balance after the shield", kAnyX, 180, {50, 167, 259, 193}}}},
            };
            for (const auto& s : screens) {
                SCOPED_TRACE(std::string("screen ") + s.name);
                const auto dump = Json::parseFile(at(s.name) + ".json");
                ASSERT_TRUE(dump) << "no dump " << at(s.name);
                EXPECT_EQ(dump->find("scene")->asString(), s.scene);
                const Json* overlay = dump->find("overlay");
                EXPECT_EQ(overlay && overlay->isString() ? overlay->asString() : "", s.overlay);
                std::vector<Text> texts;
                collect(*dump->find("display"), std::nullopt, texts);
                int rows = 0;
                for (const auto& t : texts) {
                    EXPECT_NE(t.name, "Network error") << "the service's answers did not arrive";
                    EXPECT_TRUE(kScreen.contains(t.bounds))
                        << "'" << t.name << "' at " << t.bounds << " leaves the screen";
                    if (!t.row) continue;
                    ++rows;
                    EXPECT_TRUE(t.row->contains(t.bounds))
                        << "'" << t.name << "' at " << t.bounds << " leaves its row " << *t.row;
                }
                if (std::string(s.overlay) == "RankDialog") {
                    EXPECT_GE(rows, 8) << "the list's rows were not drawn";
                }
                for (const auto& p : s.placed) {
                    const Text* found = nullptr;
                    for (const auto& t : texts)
                        if ((p.x == kAnyX || std::abs(t.x - p.x) < 0.5) && std::abs(t.y - p.y) < 0.5 && !t.row)
                            found = &t;
                    ASSERT_NE(found, nullptr) << "no " << p.what << " at (" << p.x << ", " << p.y << ")";
                    EXPECT_TRUE(p.panel.contains(found->bounds))
                        << p.what << " '" << found->name << "' at " << found->bounds << ", its panel " << p.panel;
                }
            }
        }
    }
}

} // namespace
