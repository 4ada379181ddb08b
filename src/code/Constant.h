#pragma once
// Saved progress (best and last score, coins, badges won, the collision flag),
// the coin rule, and the leaderboard client. Nothing is kept in memory: every
// read goes to storage and every write is saved at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Http.h"
#include "engine/ImageSheet.h"
#include "engine/Display.h"

namespace code {

// Counts are whole numbers up to 2^53 either way (saved as JSON numbers). A
// saved count that is not one (NaN, 1e300, 2.5, text) is damaged: one console
// line, a copy of the file kept aside, and the key reset to its default.
class Constant {
public:
    static constexpr const char* kAppId = "zorbity";
    static constexpr int kStartingCoins = 500;

    std::int64_t getBestScore() const;
    std::int64_t getCurrentScore() const;
    std::int64_t getTotalCoin() const;
    std::int64_t getBadgePassNum() const;
    bool getIsCollision() const;
    void setBestScore(std::int64_t value);
    void setCurrentScore(std::int64_t value);
    void setTotalCoin(std::int64_t value);
    void setBadgePassNum(std::int64_t value);
    void setIsCollision(bool value);

    // Coins a run of this score earns: 1 per 10 below 100, then 1 per 5 up to 200,
    // then 1 per 3.
    static int countScore(int score);

    // The leaderboard client. Each starts one request and returns at once. A
    // post confirms that score as the device's best only when the answer can
    // come from the service alone: 200, "ok" or "unchanged", and the score sent
    // back in X-Holdfast-Stored. A refusal that asking again cannot change (a
    // 4xx other than 408 and 429) is kept as "refusedBestScore". A rank or
    // player count that is not a whole number is no answer.
    void postScore(std::int64_t score);
    // The last best the service confirmed ("confirmedBestScore", 0 at first).
    std::int64_t getConfirmedBest() const;
    // Posts the saved best again when the service has neither confirmed it (a
    // post that failed on a train) nor refused it for good: at start-up and
    // after each run that set no new best. Returns whether it posted.
    bool postUnconfirmedBest();
    void getMyRank();
    void getTotalPlay();
    void getPlayRank();
    // Cancels the latest top-list, player-count, rank and score-post requests.
    void cancleAll();

    // Request handles of the latest request of each kind (0: none yet).
    engine::RequestId postScoreId = 0, getMyRankId = 0, getTotalPlayId = 0, getPlayRankId = 0;

    // The request URL of each kind (base address + path + query), for the device
    // id and scores given.
    static std::string postScoreUrl(const std::string& base, const std::string& deviceId, std::int64_t score);
    static std::string myRankUrl(const std::string& base, std::int64_t bestScore);
    static std::string totalPlayUrl(const std::string& base);
    static std::string playRankUrl(const std::string& base);
};

// Loads the module once: the run game's frame catalogue, its image sheet and the
// badge sequences. Returns the one instance.
Constant& constant();
void loadConstant();

// The run game's frame catalogue and image sheet.
const std::shared_ptr<engine::ImageSheet>& myImageSheet();
// Frame position by name in the run game's sheet; 0 for an unknown name.
int frameIndex(std::string_view name);

// The four badges' "pass" and "unpass" sequences.
struct BadgeSequences {
    engine::SpriteSequence pass, unpass;
};
const std::vector<BadgeSequences>& seqData_badge();

// Percent-encodes a query value (unreserved characters stay).
std::string encodeQueryValue(const std::string& value);

} // namespace code
