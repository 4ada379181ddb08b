/*
 * Writes the shared run state out as a JSON object, one key per value. Optional values pass
 * through put, which drops absent ones, while plain flags and the file list are written even when
 * false or empty. It only reads the state.
 */
#include "code/RunState.h"
#include "engine/Context.h"

namespace code {

namespace {
template <class T> void put(engine::Json& j, const char* name, const std::optional<T>& v) {
    if (v) j[name] = engine::Json(*v);
}
} // namespace

engine::Json dumpRunState() {
    const RunState& r = run();
    engine::Json j = engine::Json::object();
    put(j, "currentShow", r.currentShow);
    j["isFirstLogin"] = engine::Json(r.isFirstLogin);
    put(j, "gameStart", r.gameStart);
    put(j, "gameRest", r.gameRest);
    put(j, "gameSpeed", r.gameSpeed);
    put(j, "actionSpeed", r.actionSpeed);
    put(j, "actionRunTotalTime", r.actionRunTotalTime);
    put(j, "useTool_film", r.useTool_film);
    put(j, "useTool_time", r.useTool_time);
    put(j, "doubleCoin", r.doubleCoin);
    put(j, "myRank", r.myRank);
    put(j, "totalPlay", r.totalPlay);
    // An absent ranking leaves the key out, whereas an empty one gives an empty array, so the two
    // can be told apart.
    if (r.playRank) {
        engine::Json list = engine::Json::array();
        for (const auto& rec : *r.playRank) {
            engine::Json o = engine::Json::object();
            o["did"] = engine::Json(rec.did);
            // The score is JSON already and is copied as it is, number or text.
            o["score"] = rec.score;
            list.push(std::move(o));
        }
        j["playRank"] = std::move(list);
    }
    j["adsLib_videoIsCached"] = engine::Json(r.adsLib_videoIsCached);
    engine::Json files = engine::Json::array();
    for (const auto& f : r.fileQORB) {
        engine::Json o = engine::Json::object();
        o["filename"] = engine::Json(f.filename);
        o["filedirectory"] = engine::Json(f.filedirectory);
        o["appurl"] = engine::Json(f.appurl);
        files.push(std::move(o));
    }
    j["fileQORB"] = std::move(files);
    put(j, "filename", r.filename);
    put(j, "filedirectory", r.filedirectory);
    return j;
}

} // namespace code
