// The tool dialog, the bank and the ranking dialog: prices, refunds and
// refusals, the videos in both dialogs, the bank's way back, the coin text's
// place, touches pressed while the tool dialog closes, and the ranking dialog
// against a real holdfast-server (and canned answers it never gives).
#include "GameFixture.h"
#include "LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "code/PayDialog.h"
#include "code/RankDialog.h"
#include "code/ToolDialog.h"
#include "engine/Ads.h"
#include "engine/App.h"
#include "server/ServerProcess.h"
#include "server/TempDir.h"

namespace {

using code::constant;
using code::run;
using engine::composer;
using hftest::step;
using hftest::stepThrough;
using hftest::World;

// Switch centres (x 5 + 75k, y 240) and the buttons.
float switchX(int k) { return 5 + 75.0f * static_cast<float>(k); }
constexpr float kSwitchY = 240;
// Centre of the go button, which closes the tool dialog.
constexpr float kGoX = 160, kGoY = 310;

// ---- tool dialog and bank --------------------------------------------------

class ToolDialogTest : public hftest::GameTest {
protected:
    // Videos answer at once as watched to the end; tests that need another outcome set it
    // themselves after opening the dialog.
    void SetUp() override {
        GameTest::SetUp();
        engine::ads::setAnswer(engine::ads::Answer::complete);
    }
    // The answer is a global setting of the ads module, so it would otherwise carry over into
    // later tests.
    void TearDown() override { engine::ads::setAnswer(engine::ads::Answer::interactive); }

    // Opens the dialog as the run screen does, on the given balance.
    code::ToolDialog& open(int balance) {
        // The balance goes in before the dialog opens, because the coin text is placed for the
        // number found at that moment. settle() then lets the 400 ms zoom finish, so that taps
        // reach the switches.
        constant().setTotalCoin(balance);
        composer().showOverlay("ToolDialog", {.isModal = true, .effect = engine::SceneEffect::zoomOutIn, .time = 400});
        World::settle();
        return dialog();
    }
    static code::ToolDialog& dialog() {
        // A cast of a null overlay also gives null, so no overlay and a wrong overlay both end in
        // the throw. Call this again after the bank has been open instead of keeping the
        // reference.
        auto* d = dynamic_cast<code::ToolDialog*>(composer().overlay());
        if (!d) throw std::runtime_error("no tool dialog but '" + composer().overlayName() + "'");
        return *d;
    }
    // Returns after the effects have run out, so the caller sees the final overlay, be it the tool
    // dialog or the bank.
    static void press(int k) {
        World::tap(switchX(k), kSwitchY);
        World::settle();
    }
    // "film" and "time" as the flags stand, and the three switches as shown.
    static std::string tools() {
        return std::string("film ") + (code::isSet(run().useTool_film) ? "on" : "off") + ", time " +
               (code::isSet(run().useTool_time) ? "on" : "off");
    }
    // One digit per switch from left to right, so "010" means that the middle one, the shield,
    // shows on. This reads the widgets while tools() reads the run's flags; the tests check both,
    // as they can drift apart.
    static std::string switches() {
        std::string s;
        for (int k = 1; k <= 3; ++k) s += dialog().toolSwitch(k)->isOn() ? '1' : '0';
        return s;
    }
};

TEST_F(ToolDialogTest, PricesAreTakenRefusedAndRefunded) {
    // A press and the whole state expected after it. Steps of one case build on each other.
    struct Step {
        int press;
        int balance;
        const char* tools;
        const char* overlay;
        const char* switches; // of the tool dialog, when it is the overlay
    };
    // The shield costs 50 and the slow-down 60. From 500 the last case goes 450, 500, 450, then
    // 390 with both bought, and back to 450 when the slow-down is returned.
    const struct Case {
        const char* what;
        int balance;
        std::vector<Step> steps;
    } cases[] = {
        {"50 buys the shield down to 0", 50, {{2, 0, "film on, time off", "ToolDialog", "010"}}},
        {"40 cannot buy the shield", 40, {{2, 40, "film off, time off", "PayDialog", ""}}},
        {"60 buys the slow-down", 60, {{3, 0, "film off, time on", "ToolDialog", "001"}}},
        {"100: the shield, then the slow-down is refused",
         100,
         {{2, 50, "film on, time off", "ToolDialog", "010"}, {3, 50, "film on, time off", "PayDialog", ""}}},
        {"refund and buy again",
         500,
         {{2, 450, "film on, time off", "ToolDialog", "010"},
          {2, 500, "film off, time off", "ToolDialog", "000"},
          {2, 450, "film on, time off", "ToolDialog", "010"},
          {3, 390, "film on, time on", "ToolDialog", "011"},
          {3, 450, "film on, time off", "ToolDialog", "010"}}},
    };
    for (const auto& c : cases) {
        // Starts each case from a fresh run, so that tools bought in the case before do not count.
        World::get().ready();
        open(c.balance);
        int n = 0;
        for (const auto& s : c.steps) {
            SCOPED_TRACE(std::string(c.what) + ", press " + std::to_string(++n) + " on switch " +
                         std::to_string(s.press));
            // A new capture per press, so the item line found was printed by this press and not by
            // an earlier one.
            CoutCapture out;
            press(s.press);
            // The line is expected for refused presses as well, since it reports the press and not
            // the purchase.
            EXPECT_NE(out.text().find(s.press == 2 ? "item2\n" : "item3\n"), std::string::npos) << out.text();
            EXPECT_EQ(constant().getTotalCoin(), s.balance);
            EXPECT_EQ(tools(), s.tools);
            // An ASSERT, because dialog() below throws when the bank is open.
            ASSERT_EQ(composer().overlayName(), s.overlay);
            if (std::string(s.overlay) == "ToolDialog") {
                EXPECT_EQ(switches(), s.switches);
                EXPECT_EQ(dialog().myText()->text(), std::to_string(s.balance));
            }
        }
    }
}

TEST_F(ToolDialogTest, SwitchesStartFromTheFlagsAndTheCoinTextIsPlacedOnce) {
    const struct Case {
        bool doubleCoin, film, time;
        int balance;
        const char* switches;
        // The expected places fit 260 minus 10 per digit: "0" stands at 250, "500" at 230 and
        // "99999" at 210.
        float textX;
    } cases[] = {
        {false, false, false, 500, "000", 230},
        {true, false, true, 1000, "101", 220},
        {false, true, false, 0, "010", 250},
        {true, true, true, 99999, "111", 210},
    };
    for (const auto& c : cases) {
        World::get().ready();
        // The flags are set before open(), since the switches take their first position from them.
        run().doubleCoin = c.doubleCoin;
        run().useTool_film = c.film;
        run().useTool_time = c.time;
        auto& d = open(c.balance);
        SCOPED_TRACE("balance " + std::to_string(c.balance) + ", switches " + c.switches);
        EXPECT_EQ(switches(), c.switches);
        EXPECT_EQ(d.myText()->text(), std::to_string(c.balance));
        EXPECT_FLOAT_EQ(d.myText()->x, c.textX);
        EXPECT_FLOAT_EQ(d.myText()->y, 180);
        // A refund or a purchase changes the number, not where it stands.
        press(2);
        ASSERT_EQ(composer().overlayName(), "ToolDialog");
        EXPECT_NE(dialog().myText()->text(), std::to_string(c.balance));
        EXPECT_FLOAT_EQ(dialog().myText()->x, c.textX);
    }
}

TEST_F(ToolDialogTest, DoubleCoinsOnlyForAVideoWatchedToTheEnd) {
    using A = engine::ads::Answer;
    const struct Case {
        A answer;
        bool before;
        // What the switch shows and what the run's flag holds, listed apart because they differ
        // when a video is broken off with the flag already set: the switch shows off, the flag
        // stays on.
        bool shown, flag;
    } cases[] = {
        {A::complete, false, true, true},
        {A::abort, false, false, false},
        {A::none, false, false, false},
        // The dialog never takes double coins back.
        {A::abort, true, false, true},
        {A::complete, true, true, true},
    };
    for (const auto& c : cases) {
        World::get().ready();
        run().doubleCoin = c.before;
        open(500);
        engine::ads::setAnswer(c.answer);
        // The counter runs on across cases, so only its growth is compared.
        const int shows = engine::ads::requests().shows;
        press(1);
        SCOPED_TRACE("answer " + std::to_string(static_cast<int>(c.answer)) + ", set before " +
                     std::to_string(c.before));
        // Holds for all five cases, including those where double coins were already set.
        EXPECT_EQ(engine::ads::requests().shows, shows + 1) << "one video asked for";
        EXPECT_EQ(dialog().toolSwitch(1)->isOn(), c.shown);
        EXPECT_EQ(code::isSet(run().doubleCoin), c.flag);
        EXPECT_EQ(constant().getTotalCoin(), 500) << "double coins cost no coins";
    }
}

// The balance goes from 100 to 50 with the shield; the slow-down at 60 is refused and opens the
// bank. A full video adds 100, making 150, while a broken-off or missing one leaves 50 and the
// bank open.
TEST_F(ToolDialogTest, TheBanksVideoPaysAndBringsTheDialogBackWithTheBoughtTools) {
    using A = engine::ads::Answer;
    const struct Case {
        A answer;
        int balance;
        const char* overlay;
    } cases[] = {
        {A::complete, 150, "ToolDialog"},
        {A::abort, 50, "PayDialog"},
        {A::none, 50, "PayDialog"},
    };
    for (const auto& c : cases) {
        World::get().ready();
        SCOPED_TRACE("answer " + std::to_string(static_cast<int>(c.answer)));
        open(100);
        press(2); // 50 left
        press(3); // refused: the bank
        ASSERT_EQ(composer().overlayName(), "PayDialog");
        engine::ads::setAnswer(c.answer);
        // The bank's video button. The answer has to be set before this tap.
        World::tap(160, 270);
        World::settle();
        EXPECT_EQ(constant().getTotalCoin(), c.balance);
        ASSERT_EQ(composer().overlayName(), c.overlay);
        // The switches have to follow the run's flags here, or the player would see the shield off
        // and pay for it again.
        if (c.answer == A::complete) {
            EXPECT_EQ(dialog().myText()->text(), "150");
            EXPECT_EQ(switches(), "010") << "the shield bought with coins shows on";
            EXPECT_EQ(tools(), "film on, time off");
        }
    }
}

TEST_F(ToolDialogTest, ClosingTheBankLeavesTheRunScreenReadyWithTheToolsChosen) {
    open(100);
    press(2);
    press(3);
    ASSERT_EQ(composer().overlayName(), "PayDialog");
    World::tap(290, 80);
    // Checked before settle(), while the closing effect is still running; afterwards its name
    // would be gone.
    EXPECT_EQ(composer().runningEffect(), "hide PayDialog");
    World::settle();
    EXPECT_EQ(composer().overlayName(), "");
    EXPECT_EQ(tools(), "film on, time off");
    // The press has to reach the field itself: no tool dialog comes back in between, and the
    // shield bought earlier must still apply.
    down();
    EXPECT_EQ(field->circle->sequence(), "collision2") << "the run started with the shield";
    up();
}

TEST_F(ToolDialogTest, BackGoesToTheMenuAndTheNextDialogShowsTheToolsStillBought) {
    open(500);
    press(2);
    // The back button of the tool dialog.
    World::tap(25, 160);
    World::settle();
    EXPECT_EQ(composer().currentSceneName(), "ScreenMenu");
    EXPECT_TRUE(field->isgameOver) << "the field ignores touches behind other screens";
    // Starts a game from the menu, which leads to the run screen with the dialog open again.
    World::tap(160, 300);
    World::settle();
    ASSERT_EQ(composer().overlayName(), "ToolDialog");
    EXPECT_EQ(switches(), "010");
    // The purchase outlived the trip to the menu, so its refund does too: 450 goes back to 500.
    press(2);
    EXPECT_EQ(constant().getTotalCoin(), 500) << "switching it off gives the price back";
}

// A finger pressed while the go button's 400 ms zoom runs belongs to the zoom's
// blocker: its moves and its lift must not steer the ball or end a run that
// never started. From 400 ms on the press is the field's and starts a run.
TEST_F(ToolDialogTest, APressWhileTheDialogClosesStartsNothing) {
    // The press time counts from the lift on the go button. 399 and 400 pin the boundary to the
    // millisecond.
    const struct Case {
        double afterGoMs;
        bool starts;
    } cases[] = {{0, false}, {200, false}, {399, false}, {400, true}};
    for (const auto& c : cases) {
        World::get().ready();
        SCOPED_TRACE("pressed " + std::to_string(static_cast<int>(c.afterGoMs)) + " ms after go");
        open(500);
        // Double coins and a score of 77 act as markers: settling a run would spend the one and
        // overwrite the other.
        run().doubleCoin = true;
        constant().setCurrentScore(77);
        const float ballX = field->circle->x, ballY = field->circle->y;
        const bool titleShown = screen->titleLetGo()->isVisible;
        // Declared before the listeners, which hold a reference to it.
        std::vector<std::string> heard;
        // Keeps each listener with its name, since deregister() needs both.
        std::vector<std::pair<std::string, vokNotifition::Listener>> ears;
        for (const char* name : {"gameStart", "stopScoreTime", "gameOver2", "gameOver"})
            ears.emplace_back(name, vokNotification().on(name, [&heard, name] { heard.push_back(name); }));

        CoutCapture out;
        auto& in = engine::input();
        in.queueTouch(engine::TouchPhase::began, kGoX, kGoY);
        step();
        in.queueTouch(engine::TouchPhase::ended, kGoX, kGoY);
        // The lift is queued but no frame has run yet. The 0 ms case adds its press to the queue
        // now, so one frame delivers the lift and the new press together.
        const double go = hftest::now();
        if (c.afterGoMs == 0) {
            in.queueTouch(engine::TouchPhase::began, 200, 400);
            step();
            // Proves that the zoom was already running in the frame that took the press, so the
            // case tests what it claims to.
            EXPECT_EQ(engine::dumpRuntime().find("effect")->asString(), "hide ToolDialog");
        } else {
            stepThrough(go + c.afterGoMs);
            in.queueTouch(engine::TouchPhase::began, 200, 400);
            step();
        }
        // The finger stays down while the zoom runs out. Its move and lift arrive when nothing
        // covers the field any more, so they are ignored only if the touch still belongs to
        // whoever took its press.
        World::settle();
        touch(engine::TouchPhase::moved, 120, 300);
        touch(engine::TouchPhase::ended, 120, 300);
        World::settle();
        // Has to happen within this pass: the listeners refer to heard, which ends with it.
        for (auto& [name, ear] : ears) vokNotification().deregister(name, ear);

        if (c.starts) {
            // Sorted because the order is not tested here, only that the four notifications came
            // once each.
            std::sort(heard.begin(), heard.end());
            EXPECT_EQ(heard, (std::vector<std::string>{"gameOver", "gameOver2", "gameStart", "stopScoreTime"}));
            // This run was played and settled, so the checks for an untouched state below do not
            // apply.
            continue;
        }
        // The message is built only when the check fails, so front() is not reached on an empty
        // list.
        EXPECT_TRUE(heard.empty()) << heard.front();
        // A steered ball would have left its place with the move to 120, 300.
        EXPECT_FLOAT_EQ(field->circle->x, ballX);
        EXPECT_FLOAT_EQ(field->circle->y, ballY);
        EXPECT_EQ(screen->titleLetGo()->isVisible, titleShown) << "the let-go title changed";
        EXPECT_FALSE(hftest::cuePlaying(code::AudioConfig().releaseMusic));
        EXPECT_EQ(constant().getCurrentScore(), 77) << "a run that never started was settled";
        EXPECT_TRUE(code::isSet(run().doubleCoin)) << "the double coins were spent";
        // Ending a run whose timer was not started would print this line.
        EXPECT_EQ(out.text().find("timer.cancel a nil value"), std::string::npos) << out.text();
        // The next press is the field's.
        down();
        EXPECT_TRUE(code::isSet(run().gameStart));
        EXPECT_FALSE(field->isgameOver);
        up();
    }
}

// A second finger's press is refused while a run is going; its moves and its
// lift steer nothing and end nothing. The run's own finger still does both.
TEST_F(ToolDialogTest, TheFieldFollowsOnlyTheTouchThatStartedItsRun) {
    // A touch can end in two ways, and a stray cancel must be ignored just like a stray lift.
    const engine::TouchPhase lasts[] = {engine::TouchPhase::ended, engine::TouchPhase::cancelled};
    for (auto last : lasts) {
        World::get().ready();
        SCOPED_TRACE(engine::toString(last));
        auto& in = engine::input();
        down();
        // The last argument is the touch's id. down(), move() and up() pass none, so they act as
        // the run's own finger.
        in.queueTouch(engine::TouchPhase::began, 200, 200, 1);
        in.queueTouch(engine::TouchPhase::moved, 250, 100, 1);
        in.queueTouch(last, 250, 100, 1);
        // Press, move and last phase of the second finger all arrive in this one frame.
        step();
        EXPECT_FALSE(field->isgameOver) << "another finger ended the run";
        EXPECT_FLOAT_EQ(field->circle->x, kSafeX) << "another finger moved the ball";
        // The ball moves by as much as the finger, so 5 further right proves that the run still
        // listens to its own touch.
        move(kSafeX + 5, kSafeY);
        EXPECT_FLOAT_EQ(field->circle->x, kSafeX + 5);
        up(kSafeX + 5, kSafeY);
        EXPECT_TRUE(screen->titleLetGo()->isVisible) << "the run's own lift did not end it";
    }
}

// ---- ranking dialog --------------------------------------------------------

// Safety limit for answers that never come, not a measured time.
// A guard against a hung request, not a time limit: a loaded machine may take
// long over 50 durable posts.
constexpr auto kPatience = std::chrono::seconds(60);

// Looks at groups standing directly on the stage and compares the whole wording, so other toasts
// are not counted.
int networkErrorToasts() {
    int n = 0;
    for (const auto& child : engine::stage().children())
        if (auto* g = dynamic_cast<const engine::Group*>(child.get()))
            for (const auto& part : g->children())
                if (auto* t = dynamic_cast<const engine::Text*>(part.get()); t && t->text() == "Network error") ++n;
    return n;
}

// Every text under the group, depth first.
void textsOf(const engine::Group& g, std::vector<std::string>& out) {
    for (const auto& c : g.children()) {
        if (auto* t = dynamic_cast<const engine::Text*>(c.get())) out.push_back(t->text());
        if (auto* sub = dynamic_cast<const engine::Group*>(c.get())) textsOf(*sub, out);
    }
}

// Not built on GameTest: each test starts its own game, because the leaderboard address and the
// device model are given at start.
class RankDialogTest : public ::testing::Test {
protected:
    // A proxy set in the environment would otherwise receive the loopback requests. Programs
    // differ in which spelling they read, so both are set.
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }

    void startGame(const std::string& url, const std::string& model = "test machine") {
        World::start({.leaderboardUrl = url, .deviceModel = model});
        // Waiting here keeps start-up traffic out of the later counts and lets a test hold back
        // just the dialog's own requests.
        awaitAnswers(); // what start-up sent
        // Set after the start, as the values belong to the new game. 450 is also the score in the
        // canned rank addresses below, so changing it here means changing it there.
        constant().setBestScore(450);
        constant().setCurrentScore(120);
    }
    // A real service with n players, player i scoring 37·i.
    void startService(int players) {
        // Port 0 lets the system pick a free port, which is read back below. The counter gives
        // each service its own database, so players of an earlier case are not counted.
        server_ = std::make_unique<hf::server::test::ServerProcess>(hf::server::test::ServerLaunch{
            {"--bind", "127.0.0.1", "--port", "0", "--db",
             (dir_.path() / ("scores-" + std::to_string(++services_) + ".sqlite")).string()},
            {},
            dir_.path() / "server.log"});
        startGame("http://127.0.0.1:" + std::to_string(server_->port()));
        for (int i = 1; i <= players; ++i) {
            // The id changes before each post so that the service sees separate players instead of
            // one improving.
            engine::preference().set("deviceId", "player-" + std::to_string(i));
            constant().postScore(37 * i);
        }
        awaitAnswers();
        // Nothing is posted as "me", so the totals stay at the number of players made here.
        engine::preference().set("deviceId", "me");
    }

    // Delivers answers as they come until no request is left.
    static void awaitAnswers() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!engine::http().idle()) {
            // The ASSERT leaves only this helper: on a timeout the test is marked failed, but the
            // caller goes on.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "requests never ended";
            // Frames run only when an answer is ready. Waiting for the network therefore costs no
            // game time, and toasts do not expire meanwhile.
            if (engine::http().readyCount() > 0) step();
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        step();
    }

    static code::RankDialog& openRanks() {
        // The ranking button on the run screen.
        World::tap(210, 375);
        World::settle();
        auto* d = dynamic_cast<code::RankDialog*>(composer().overlay());
        if (!d) throw std::runtime_error("no ranking dialog but '" + composer().overlayName() + "'");
        return *d;
    }
    static std::vector<std::string> texts(const engine::Group& g) {
        std::vector<std::string> out;
        textsOf(g, out);
        return out;
    }
    // The rendered rows' texts, "rank score", in row order.
    static std::vector<std::string> renderedRows(const engine::TableView& list) {
        std::vector<std::string> out;
        // Rows are numbered from 1.
        for (int i = 1; i <= list.numRows(); ++i) {
            const engine::TableRow* r = list.row(i);
            // Rows out of sight are not drawn, so their view is not touched.
            if (!r->rendered) continue;
            auto t = texts(*r->view);
            std::string line;
            for (auto& s : t) line += (line.empty() ? "" : " ") + s;
            out.push_back(line);
        }
        return out;
    }

    // Declared before server_ and so destroyed after it: the process ends before its folder is
    // removed.
    hf::server::test::TempDir dir_;
    std::unique_ptr<hf::server::test::ServerProcess> server_;
    int services_ = 0;
};

TEST_F(RankDialogTest, ShowsRankPlayersAndTheTopListFromTheService) {
    // With 3 players the highest score is 111, so 450 ranks 1. With 50, players 13 to 50 score 481
    // or more; these 38 stand ahead and make the rank 39.
    const struct Case {
        int players;
        const char* rank;
        std::vector<std::string> firstRows, lastRows; // in sight at the top, and scrolled to the end
    } cases[] = {
        {3, "1", {"1 111", "2 74", "3 37"}, {"1 111", "2 74", "3 37"}},
        {50, "39", {"1 1850", "2 1813", "3 1776", "4 1739"}, {"47 148", "48 111", "49 74", "50 37"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.players) + " players");
        startService(c.players);
        // The placeholders before the answers are checked with the service
        // down (below): a quick service may answer within the frames that
        // open the dialog.
        auto& d = openRanks();
        awaitAnswers();
        EXPECT_EQ(d.rankText()->text(), c.rank);
        EXPECT_EQ(d.totalText()->text(), std::to_string(c.players));
        auto list = d.list();
        ASSERT_TRUE(list);
        EXPECT_FLOAT_EQ(list->x, 55);
        EXPECT_FLOAT_EQ(list->y, 350);
        ASSERT_EQ(list->numRows(), c.players);
        EXPECT_EQ(list->row(1)->height, 32);
        EXPECT_EQ(renderedRows(*list), c.firstRows) << "only the rows in sight are drawn";
        // Asks for more than the list can scroll, and the last rows have to stay in sight. Three
        // rows fit without scrolling, so that case shows the same at both ends.
        list->scrollTo(list->contentHeight());
        EXPECT_EQ(renderedRows(*list), c.lastRows);
        // Ids are in the records but must not reach a text; each drawn text is searched for each
        // id.
        for (const auto& t : texts(d.view()))
            for (const auto& rec : d.records()) EXPECT_EQ(t.find(rec.did), std::string::npos) << "a device id is drawn";
        EXPECT_EQ(networkErrorToasts(), 0);
        // Best and last as saved; the badge row as won.
        auto all = texts(d.view());
        EXPECT_NE(std::find(all.begin(), all.end(), "450"), all.end());
        EXPECT_NE(std::find(all.begin(), all.end(), "120"), all.end());
        // Ends this service before the next case starts one, since the assignment in
        // startService() would build the new one first.
        server_.reset();
    }
}

TEST_F(RankDialogTest, WithTheServiceDownThePlaceholdersStayAndThreeToastsShow) {
    hftest::RefusingPort closed;
    startGame("http://127.0.0.1:" + std::to_string(closed.port()));
    auto& d = openRanks();
    awaitAnswers();
    // One toast per request: the rank, the number of players and the top list.
    EXPECT_EQ(networkErrorToasts(), 3);
    EXPECT_EQ(d.rankText()->text(), "none");
    EXPECT_EQ(d.totalText()->text(), "100");
    EXPECT_FALSE(d.list()) << "no list without an answer";
}

TEST_F(RankDialogTest, ClosedBeforeTheAnswersNothingChangesAfterwards) {
    hftest::CannedServer server({{"/api/pj.php?app_id=zorbity&score=450", {200, "5"}},
                                 {"/api/num.php?app_id=zorbity", {200, "9"}},
                                 {"/api/top.php?app_id=zorbity&start=1&len=50", {200, R"([{"did":"a","score":3}])"}}});
    startGame(server.base());
    // A marker that a late rank answer would overwrite with "5".
    run().myRank = "old";
    // Held only now, after startGame() has received its own answers, so that the dialog's three
    // requests hang until they are released.
    server.hold(true);
    auto& d = openRanks();
    // Weak pointers, so the test does not keep the closed dialog's texts alive. They may be gone
    // or still exist; if they exist, they must show the placeholders.
    std::weak_ptr<engine::Text> rank = d.rankText(), total = d.totalText();
    // A tap in the corner closes the dialog.
    World::tap(10, 10);
    World::settle();
    ASSERT_EQ(composer().overlayName(), "");
    for (const char* name : {"myRank", "totalPlay", "playRank"})
        EXPECT_EQ(vokNotification().entryCount(name), 0u) << name << " still listened to";
    CoutCapture out;
    // The answers are released after the dialog has gone. The frames below give anything delayed a
    // chance to show.
    server.hold(false);
    awaitAnswers();
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(out.text().find("getMyRank"), std::string::npos) << "a cancelled fetch was answered";
    EXPECT_EQ(run().myRank, "old");
    if (auto t = rank.lock()) {
        EXPECT_EQ(t->text(), "none");
    }
    if (auto t = total.lock()) {
        EXPECT_EQ(t->text(), "100");
    }
    EXPECT_EQ(networkErrorToasts(), 0);
}

TEST_F(RankDialogTest, TopListBodiesThatAreNotListsOfRecords) {
    // The last body keeps two of five records: "7" as text counts, while a missing score, "abc"
    // and null do not. The rows read 1 and 4, so a row keeps its place in the service's list
    // instead of closing the gap.
    const struct Case {
        const char* body;
        std::vector<std::string> rows;
    } cases[] = {
        {"not json", {}},
        {R"({"did":"a","score":1})", {}},
        {"[1, \"x\", null, []]", {}},
        {"[]", {}},
        {R"([{"did":"a","score":5},{"did":"b"},{"did":"c","score":"abc"},{"did":"d","score":"7"},{"did":"e","score":null}])",
         {"1 5", "4 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        hftest::CannedServer server({{"/api/pj.php?app_id=zorbity&score=450", {200, "5"}},
                                     {"/api/num.php?app_id=zorbity", {200, "9"}},
                                     {"/api/top.php?app_id=zorbity&start=1&len=50", {200, c.body}}});
        startGame(server.base());
        auto& d = openRanks();
        awaitAnswers();
        // The bad list must not spoil the other answers.
        EXPECT_EQ(d.rankText()->text(), "5");
        EXPECT_EQ(networkErrorToasts(), 0) << "no error for a body that is no list";
        auto list = d.list();
        // Any answer makes a list, even an empty one; with the service down there is none.
        ASSERT_TRUE(list);
        EXPECT_EQ(renderedRows(*list), c.rows);
    }
}

// The list names players by pseudonyms only: the player's row is the one at
// the rank the service gave the player's best, when it shows that score.
TEST_F(RankDialogTest, ThePlayersOwnRowIsMarkedWhereItsRankAndBestMeet) {
    // In a tie only the row at the given rank is marked. In the third case rank 2 shows 451, so no
    // row is marked, although row 3 shows 450. A rank that is no number marks nothing either.
    const struct Case {
        const char* rank;
        const char* top;
        std::vector<std::string> rows;
    } cases[] = {
        {"2",
         R"([{"did":"a","score":900},{"did":"b","score":450},{"did":"c","score":300}])",
         {"1 900", "YOU 2 450", "3 300"}},
        {"1", R"([{"did":"a","score":450},{"did":"b","score":450}])", {"YOU 1 450", "2 450"}},
        {"2",
         R"([{"did":"a","score":900},{"did":"b","score":451},{"did":"c","score":450}])",
         {"1 900", "2 451", "3 450"}},
        {"<html>busy</html>", R"([{"did":"a","score":450}])", {"1 450"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("rank ") + c.rank + ", top " + c.top);
        hftest::CannedServer server({{"/api/pj.php?app_id=zorbity&score=450", {200, c.rank}},
                                     {"/api/num.php?app_id=zorbity", {200, "9"}},
                                     {"/api/top.php?app_id=zorbity&start=1&len=50", {200, c.top}}});
        startGame(server.base());
        auto& d = openRanks();
        awaitAnswers();
        auto list = d.list();
        ASSERT_TRUE(list);
        EXPECT_EQ(renderedRows(*list), c.rows);
    }
}

TEST_F(RankDialogTest, OnAnIPadTheListStandsTenHigher) {
    // The model has to be exactly "iPad": a longer name or lower case keeps the normal place at
    // 350.
    const struct Case {
        const char* model;
        float top;
    } cases[] = {{"iPad", 340}, {"iPad Pro", 350}, {"ipad", 350}};
    for (const auto& c : cases) {
        // One answer for whatever is asked; the empty list is enough to create the table.
        hftest::CannedServer server(200, "[]");
        startGame(server.base(), c.model);
        auto& d = openRanks();
        awaitAnswers();
        ASSERT_TRUE(d.list()) << c.model;
        EXPECT_FLOAT_EQ(d.list()->y, c.top) << c.model;
    }
}

// scoreLabel() is static and needs no game. An empty optional means that the record gets no row.
TEST(RankDialogScores, WhatIsShownForEachKindOfScore) {
    // Text is shown as it came if it reads as a number to its end, so "12.5" stays and "1e5x" does
    // not. Forty nines are refused even though they are all digits, and true is not taken as 1.
    const struct Case {
        engine::Json score;
        std::optional<std::string> shown;
    } cases[] = {
        {engine::Json(120.0), "120"},
        {engine::Json(0.0), "0"},
        {engine::Json(-3.0), "-3"},
        {engine::Json("120"), "120"},
        {engine::Json("12.5"), "12.5"},
        {engine::Json("abc"), std::nullopt},
        {engine::Json(""), std::nullopt},
        {engine::Json("1e5x"), std::nullopt},
        {engine::Json(), std::nullopt},
        {engine::Json(true), std::nullopt},
        {engine::Json(std::string(40, '9')), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(code::RankDialog::scoreLabel(c.score), c.shown) << "score " << c.score.dump();
}

} // namespace
