/*
 * Keeps the player's saved numbers and talks to the leaderboard service. Getters and setters go
 * straight to the preference store, so no number is cached here. Answers to the rank and count
 * requests land in the run state and are announced by a notification. A posted score instead moves
 * a saved confirmed or refused mark, and postUnconfirmedBest compares the best with these marks to
 * decide whether to send it again. The image sheet and badge sequences are loaded once per
 * context, on first use.
 */
#include "code/Constant.h"
#include "code/ReplayUpload.h"
#include "engine/Console.h"
#include "engine/Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <variant>

#include "code/RunState.h"
#include "engine/Json.h"
#include "engine/Services.h"
#include "mySheet.h"
#include "vokLib/Toast.h"
#include "vokLib/vokDevices.h"
#include "vokLib/vokNotifition.h"

namespace code {

namespace {

// Every whole number up to this is exact in the double a JSON number is read as.
constexpr double kMaxCount = 9007199254740992.0; // 2^53

// A missing key returns the fallback without storing it. A stored 12 is returned as 12, while
// 12.5, a NaN or a text counts as damage; negative whole numbers pass.
std::int64_t readCount(const char* key, std::int64_t fallback) {
    auto& store = engine::preference();
    auto v = store.get(key);
    if (!v) return fallback;
    const double* d = std::get_if<double>(&*v);
    // The range is tested before the cast, because converting a double that does not fit into an
    // integer is undefined. A null d means the value is of another type.
    if (d && std::isfinite(*d) && *d == std::floor(*d) && std::fabs(*d) <= kMaxCount)
        return static_cast<std::int64_t>(*d);
    // Damaged: said once, the file kept as it was, the default from now on.
    const auto aside = store.keepCopyAside();
    std::cerr << "storage: " << key << " is not a whole number in range; "
              << (aside ? "kept the file as " + *aside + "; " : std::string()) << "using " << fallback << std::endl;
    // Has to follow the copy, since it replaces the damaged value. The next read then finds a
    // whole number and the message is not repeated.
    store.set(key, static_cast<double>(fallback));
    return fallback;
}

struct SaveFailureTold {
    bool told = false;
};

void writeNumber(const char* key, std::int64_t value) {
    // Clamped to the range readCount accepts, so a number written here is not taken for damage
    // when it is read back.
    const double d = static_cast<double>(std::clamp<std::int64_t>(value, -9007199254740992LL, 9007199254740992LL));
    // A failed save keeps the value in memory and the next save takes it along;
    // the player hears of it once per game.
    if (!engine::preference().set(key, d)) {
        auto& said = engine::context().local<SaveFailureTold>();
        if (!said.told) {
            said.told = true;
            Toast::show("Progress not saved");
        }
    }
}

struct Loaded {
    std::shared_ptr<engine::ImageSheet> sheet;
    std::vector<BadgeSequences> badges;
    bool done = false;
};

Loaded& loaded() { return engine::context().local<Loaded>(); }

// A failed request: one toast, nothing else changes.
bool failed(const engine::HttpResponse& r) {
    if (r.isError || r.status < 200 || r.status > 299) {
        Toast::show("Network error");
        return true;
    }
    return false;
}

// A refusal that asking again cannot change (a best the service will never
// take); not a time-out or "too many requests".
bool refusedForGood(const engine::HttpResponse& r) {
    // For example 400 or 404 is final, while 408, 429, 503 or a lost connection leaves the score
    // open for a later attempt.
    return !r.isError && r.status >= 400 && r.status <= 499 && r.status != 408 && r.status != 429;
}

// Only the service answers a post this way: 200, "ok" or "unchanged", and the
// posted score sent back as stored.
bool confirms(const engine::HttpResponse& r, std::int64_t score) {
    // The header may be absent, so the pointer is tested before it is read. The score is compared
    // as text: "0120" does not confirm 120.
    const std::string* stored = r.header("X-Holdfast-Stored");
    return !r.isError && r.status == 200 && (r.body == "ok" || r.body == "unchanged") && stored &&
           *stored == std::to_string(score);
}

// A rank or a count: digits only, as the service sends them.
bool isCount(const std::string& body) {
    // Rejects an empty body or an error page. The digits are stored as text and not converted, so
    // the length limit alone bounds them.
    return !body.empty() && body.size() <= 19 &&
           std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::int64_t Constant::getBestScore() const { return readCount("bestScore", 0); }
std::int64_t Constant::getCurrentScore() const { return readCount("currentScore", 0); }
// The starting coins are also what a damaged total falls back to.
std::int64_t Constant::getTotalCoin() const { return readCount("totalCoin", kStartingCoins); }
std::int64_t Constant::getBadgePassNum() const { return readCount("badgePassNum", 0); }

// A missing value or one of another type reads as false, without the repair that readCount makes.
bool Constant::getIsCollision() const {
    auto v = engine::preference().get("collision");
    if (!v) return false;
    if (auto b = std::get_if<bool>(&*v)) return *b;
    return false;
}

void Constant::setBestScore(std::int64_t value) { writeNumber("bestScore", value); }
void Constant::setCurrentScore(std::int64_t value) { writeNumber("currentScore", value); }
void Constant::setTotalCoin(std::int64_t value) { writeNumber("totalCoin", value); }
void Constant::setBadgePassNum(std::int64_t value) { writeNumber("badgePassNum", value); }
void Constant::setIsCollision(bool value) { engine::preference().set("collision", value); }

// One for every 10 points up to 100, one for every 5 up to 200, then one for every 3. The added
// constants make the pieces meet: 99 gives 9, 100 gives 10, 200 gives 30 and 203 gives 31. Pass
// the whole score, not parts of it: 150 gives 20, but 75 taken twice gives only 14.
int Constant::countScore(int s) {
    if (s < 100) return s / 10;
    if (s <= 200) return 10 + (s - 100) / 5;
    return 30 + (s - 200) / 3;
}

std::string encodeQueryValue(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would shift to a negative index into hex. Each
    // byte is encoded by itself, so the two UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : value) {
        // ASCII ranges, not std::isalnum: under a single-byte locale that would
        // let bytes of non-ASCII text through unencoded.
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only the device id needs encoding, as the score is written as plain digits.
std::string Constant::postScoreUrl(const std::string& base, const std::string& deviceId, std::int64_t score) {
    return base + "/api/u.php?app_id=" + kAppId + "&did=" + encodeQueryValue(deviceId) +
           "&score=" + std::to_string(score);
}

std::string Constant::myRankUrl(const std::string& base, std::int64_t bestScore) {
    return base + "/api/pj.php?app_id=" + kAppId + "&score=" + std::to_string(bestScore);
}

std::string Constant::totalPlayUrl(const std::string& base) { return base + "/api/num.php?app_id=" + kAppId; }

std::string Constant::playRankUrl(const std::string& base) {
    return base + "/api/top.php?app_id=" + kAppId + "&start=1&len=50";
}

// The callback captures the score and not this; it reaches the saved marks through readCount and
// writeNumber. Without a saved device id, did is sent empty.
void Constant::postScore(std::int64_t score) {
    postScoreId = engine::http().get(postScoreUrl(engine::settings().leaderboardUrl,
                                                  vokDevices::savedDeviceId(engine::preference()).value_or(""), score),
                                     [score](const engine::HttpResponse& r) {
                                         if (failed(r)) {
                                             // The mark only rises here, so a late refusal of a
                                             // lower score does not replace a higher one.
                                             if (refusedForGood(r) && score > readCount("refusedBestScore", 0))
                                                 writeNumber("refusedBestScore", score);
                                             return;
                                         }
                                         std::cout << "postScore: " << engine::consoleText(r.body) << std::endl;
                                         // The service keeps the higher of what it had and this.
                                         if (!confirms(r, score)) return;
                                         // Replies may arrive out of order: once 500 is confirmed,
                                         // a late reply for 300 leaves the mark at 500.
                                         if (score > readCount("confirmedBestScore", 0))
                                             writeNumber("confirmedBestScore", score);
                                         // Reached on each confirmed reply, even when the mark did
                                         // not move.
                                         uploadUnconfirmedReplay();
                                     });
}

std::int64_t Constant::getConfirmedBest() const { return readCount("confirmedBestScore", 0); }

// Returns true only when a request was sent. With a best of 120 and 100 confirmed it posts; if 120
// was also refused it does not, until a new best such as 130 differs from the refused mark.
bool Constant::postUnconfirmedBest() {
    const std::int64_t best = getBestScore();
    if (best <= getConfirmedBest() || best == readCount("refusedBestScore", 0)) return false;
    postScore(best);
    return true;
}

// Asks for the rank of the saved best. On a failed or malformed reply the previous rank stays and
// nobody is notified.
void Constant::getMyRank() {
    getMyRankId = engine::http().get(myRankUrl(engine::settings().leaderboardUrl, getBestScore()),
                                     [](const engine::HttpResponse& r) {
                                         if (failed(r)) return;
                                         std::cout << "getMyRank: " << engine::consoleText(r.body) << std::endl;
                                         if (!isCount(r.body)) return; // not the service's: no rank
                                         run().myRank = r.body;
                                         vokNotification().notify("myRank");
                                     });
}

void Constant::getTotalPlay() {
    getTotalPlayId = engine::http().get(totalPlayUrl(engine::settings().leaderboardUrl),
                                        [](const engine::HttpResponse& r) {
                                            if (failed(r)) return;
                                            std::cout << "getTotalPlay: " << engine::consoleText(r.body) << std::endl;
                                            if (!isCount(r.body)) return; // not the service's: no count
                                            // Stored before the notification, so that a listener
                                            // reading the run state finds the new count.
                                            run().totalPlay = r.body;
                                            vokNotification().notify("totalPlay");
                                        });
}

void Constant::getPlayRank() {
    getPlayRankId = engine::http().get(playRankUrl(engine::settings().leaderboardUrl),
                                       [](const engine::HttpResponse& r) {
                                           if (failed(r)) return;
                                           std::cout << "getPlayRank: " << engine::consoleText(r.body) << std::endl;
                                           auto doc = engine::Json::parse(r.body);
                                           if (!doc || !doc->isArray()) {
                                               // No list at all, as opposed to the empty list that
                                               // an empty array gives. Listeners are notified in
                                               // both cases.
                                               run().playRank.reset();
                                           } else {
                                               std::vector<RankRecord> list;
                                               for (const auto& e : doc->asArray()) {
                                                   RankRecord rec;
                                                   // An id sent as something other than a string is
                                                   // kept as its JSON text. A missing field leaves the
                                                   // record's default.
                                                   if (auto d = e.find("did"))
                                                       rec.did = d->isString() ? d->asString() : d->dump();
                                                   if (auto s = e.find("score")) rec.score = *s;
                                                   list.push_back(std::move(rec));
                                               }
                                               run().playRank = std::move(list);
                                           }
                                           vokNotification().notify("playRank");
                                       });
}

// An id of 0 means that the request was not made. Ids are not cleared when a reply arrives, so
// cancel is also called for requests already answered.
void Constant::cancleAll() {
    auto& h = engine::http();
    if (getPlayRankId) h.cancel(getPlayRankId);
    if (getTotalPlayId) h.cancel(getTotalPlayId);
    if (getMyRankId) h.cancel(getMyRankId);
    if (postScoreId) h.cancel(postScoreId);
}

Constant& constant() { return engine::context().local<Constant>(); }

// An unknown name yields frame 0 instead of an error, so a misspelt name shows up as a wrong
// picture.
int frameIndex(std::string_view name) { return mySheet::getFrameIndex(name).value_or(0); }

void loadConstant() {
    auto& l = loaded();
    if (l.done) return;
    // Set before the work, so a call made during loading returns at once instead of starting over.
    l.done = true;
    // json: the runtime's decoder (engine::Json) needs no set-up.
    // sheetInfo and myImageSheet
    l.sheet = engine::newImageSheet(mySheet::imageFile, mySheet::getSheet(), mySheet::frameNames());
    // seqData_badge
    const char* frames[4][2] = {
        {"badge_3_1", "badge_3_2"}, {"badge_4_1", "badge_4_2"}, {"badge_5_1", "badge_5_2"}, {"badge_6_1", "badge_6_2"}};
    // The order of the rows is the order of the result: entry 0 holds badge_3, entry 3 holds
    // badge_6. In each row the first name is the passed picture and the second the one not yet
    // passed.
    for (auto& f : frames) {
        BadgeSequences b;
        b.pass = engine::SpriteSequence{"pass", {frameIndex(f[0])}, 0, 1};
        b.unpass = engine::SpriteSequence{"unpass", {frameIndex(f[1])}, 0, 1};
        l.badges.push_back(std::move(b));
    }
    (void)constant();
}

// Loads on demand, so callers need not call loadConstant first. The reference points into the
// context's own data and must not be kept beyond that context.
const std::shared_ptr<engine::ImageSheet>& myImageSheet() {
    loadConstant();
    return loaded().sheet;
}

const std::vector<BadgeSequences>& seqData_badge() {
    loadConstant();
    return loaded().badges;
}

} // namespace code
