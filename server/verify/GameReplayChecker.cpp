/*
 * Decodes replay bytes and answers at two depths: read returns the score the replay claims without
 * playing it, while play runs it through checkReplay and returns what the run reached. Bytes that
 * do not decode end both with the decoder's error. Each play builds its own context over a new
 * temporary directory, with the console silenced, and removes the directory afterwards.
 */
#include "server/verify/GameReplayChecker.h"

#include <stdlib.h>

#include <iostream>
#include <streambuf>

#include "ReplayCheck.h"
#include "code/Replay.h"
#include "engine/Context.h"
#include "engine/Resources.h"
#include "engine/backends/Backends.h"

namespace hf::server {

namespace {

// The game's console lines are no part of the service's output.
class Quiet {
public:
    // The swap covers the whole process, so output from other threads is dropped too while an
    // instance lives. Instances have to end in reverse order of creation, since each puts back the
    // buffer it found.
    Quiet() : out_(std::cout.rdbuf(&null_)), err_(std::cerr.rdbuf(&null_)) {}
    ~Quiet() {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }

private:
    struct Null : std::streambuf {
        // Returning c instead of eof counts as a successful write, so the streams do not enter a
        // failed state.
        int overflow(int c) override { return c; }
    } null_;
    std::streambuf* out_;
    std::streambuf* err_;
};

} // namespace

GameReplayChecker::GameReplayChecker(std::filesystem::path resources) : resources_(std::move(resources)) {
    engine::setResourceRoot(resources_.string());
}

ReplayClaim GameReplayChecker::read(std::string_view bytes) const {
    auto r = code::decodeReplay(bytes);
    if (!r.replay) {
        return {false, r.error, 0};
    }
    return {true, {}, r.replay->score};
}

ReplayDecision GameReplayChecker::play(std::string_view bytes, const std::function<bool()>& outOfTime) const {
    auto r = code::decodeReplay(bytes);
    if (!r.replay) {
        return {false, r.error, 0};
    }
    namespace fs = std::filesystem;
    // mkdtemp replaces the X letters in place, so dir has to be writable and holds the real name
    // afterwards.
    std::string dir = (fs::temp_directory_path() / "holdfast-replay-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        return {false, "no room to play the replay", 0};
    }
    ReplayVerdict v;
    {
        // Declared first and so destroyed last: what the context prints while closing is swallowed
        // too. The block ends before the directory is removed, so no context is still using it.
        Quiet quiet;
        engine::ContextOptions options;
        options.dataDir = dir;
        options.seed = 1;
        engine::Context context(engine::backends::headless(), std::move(options));
        engine::ContextScope scope(context);
        v = checkReplay(*r.replay, outOfTime);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return {v.verified, v.reason, v.score};
}

std::filesystem::path defaultGameResources() {
    std::error_code ec;
    // A failed read leaves ec set, and the installed resources are used.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && std::filesystem::is_directory(exe.parent_path() / "res", ec)) {
        return exe.parent_path() / "res";
    }
    return HF_INSTALLED_GAME_RESOURCES;
}

} // namespace hf::server
