/*
 * Posts the saved best replay to the leaderboard service when its score is above the last one
 * decided and no higher than the confirmed best. The file is decoded only to check it and read its
 * score; its bytes then go out unchanged. A flag in the engine context lets one request run at a
 * time, and the answer's handler clears it and saves the score once decided.
 */
#include "code/ReplayUpload.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "code/Constant.h"
#include "code/Replay.h"
#include "code/RunReplay.h"
#include "engine/Context.h"
#include "engine/Console.h"
#include "engine/Http.h"
#include "engine/Json.h"
#include "engine/Services.h"
#include "engine/Storage.h"
#include "vokLib/vokDevices.h"

namespace code {

namespace {

constexpr const char* kConfirmedReplay = "confirmedReplayScore";

struct Upload {
    bool inFlight = false;
};

// A missing or non-numeric saved value counts as 0, so a first replay with a positive score can
// qualify.
std::int64_t confirmedReplayScore() {
    auto v = engine::preference().get(kConfirmedReplay);
    const double* d = v ? std::get_if<double>(&*v) : nullptr;
    return d ? static_cast<std::int64_t>(*d) : 0;
}

// The service decided (verified or not): a JSON object that says so.
bool decided(const engine::HttpResponse& r) {
    if (r.isError || r.status != 200) return false;
    auto json = engine::Json::parse(r.body);
    // The key's presence counts, not its value: a "verified" of false is a decision too and ends
    // the resending.
    return json && json->isObject() && json->find("verified") != nullptr;
}

} // namespace

void uploadUnconfirmedReplay() {
    Upload& u = engine::context().local<Upload>();
    if (u.inFlight) return;
    const std::string path = engine::dataDirectory() + "/" + kBestReplayFolder + "/" + kBestReplayFile;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto read = decodeReplay(bytes.str());
    if (!read.replay) {
        std::cout << "replay: " << path << " cannot be sent: " << read.error << std::endl;
        return;
    }
    // With 300 decided and 450 confirmed, a replay of 450 is sent, one of 300 is done, and one of
    // 500 waits.
    const std::int64_t score = read.replay->score;
    // The service checks a replay against the score it has confirmed.
    if (score <= confirmedReplayScore() || score > constant().getConfirmedBest()) return;
    const std::string url = engine::settings().leaderboardUrl + "/api/replay.php?app_id=" + Constant::kAppId +
                            "&did=" + encodeQueryValue(vokDevices::savedDeviceId(engine::preference()).value_or(""));
    u.inFlight = true;
    engine::http().post(url, bytes.str(), [score](const engine::HttpResponse& r) {
        // Cleared before the answer is judged, so a failed request leaves the next call free to
        // try again.
        engine::context().local<Upload>().inFlight = false;
        if (!decided(r)) return;
        std::cout << "replay: " << engine::consoleText(r.body) << std::endl;
        if (score > confirmedReplayScore()) engine::preference().set(kConfirmedReplay, static_cast<double>(score));
    });
}

} // namespace code
