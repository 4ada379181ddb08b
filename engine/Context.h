#pragma once
// The runtime context: everything one running game owns. The clock and its
// frame hooks, timers, tweens, input, the stage and the composer, the physics
// world, the mixer, the HTTP client, storage, the random source, and the state
// that the layers above keep for the game (local<T>()).
//
// One context is current at a time; the free functions the game calls
// (runtime(), timers(), composer(), mixer(), preference(), …) reach the current
// one. A test makes a fresh context and gets a fresh world.
//
// The mixer, the physics world and the HTTP client are made from the backend on
// first use, so a context that never plays a sound opens no sound device.
// Teardown runs in reverse: the layers' state (newest first), then particles,
// scenes and the stage, input, tweens and timers, and last the services they
// may still call on their way out. The context is current while it is torn
// down.
//
// Errors: reaching a service the context cannot have (context() with none
// current, storage without a data directory) is a programming error: one
// console line and abort.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Backend.h"
#include "engine/Settings.h"
#include "engine/SystemInfo.h"

namespace engine {

class Runtime;
class TimerService;
class TweenService;
class InputService;
class Group;
class Composer;
class Storage;
class Random;

struct ContextOptions {
    // Where storage and downloads live; made when missing. Empty: storage and
    // downloads are unavailable (preference() aborts).
    std::string dataDir;
    Settings settings;
    SystemInfo system;
    // Seed of the random source; absent: from the clock.
    std::optional<std::uint64_t> seed;
    // Longest a request may take, start to last byte; absent: the client's
    // default (15 s).
    std::optional<std::chrono::milliseconds> httpTimeout;
};

namespace detail {
int nextLocalId();
template <class T> int localId() {
    static const int id = nextLocalId();
    return id;
}
} // namespace detail

class Context {
public:
    explicit Context(const Backend& backend, ContextOptions options = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const Backend& backend() const { return *backend_; }
    const ContextOptions& options() const { return options_; }

    Runtime& runtime() { return *runtime_; }
    TimerService& timers() { return *timers_; }
    TweenService& tweens() { return *tweens_; }
    InputService& input() { return *input_; }
    Group& stage() { return *stage_; }
    Composer& composer() { return *composer_; }
    Random& random() { return *random_; }
    PhysicsWorld& physics();
    audio::Mixer& mixer();
    HttpClient& http();
    // Aborts when the context has no data directory.
    Storage& storage();

    // Made yet? (The frame polls the network and updates the mixer only then.)
    HttpClient* httpIfMade() { return http_.get(); }
    audio::Mixer* mixerIfMade() { return mixer_.get(); }

    // The window calls this once its first frame is presented: a backend
    // that asks for it (Backend::httpAfterFirstFrame) sends nothing before.
    void firstFrameShown();

    // This context's one T, made on first use (default-constructed) and
    // destroyed with the context, newest first. For the state a layer keeps for
    // the whole game: the notification centre, the run state, the audio manager.
    template <class T> T& local() {
        const auto id = static_cast<std::size_t>(detail::localId<T>());
        if (id >= locals_.size()) locals_.resize(id + 1);
        if (!locals_[id]) {
            locals_[id] = std::make_shared<T>();
            made_.push_back(id);
        }
        return *static_cast<T*>(locals_[id].get());
    }

private:
    const Backend* backend_;
    ContextOptions options_;
    // Declared in the order of need: later members are destroyed first.
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<Random> random_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<audio::Mixer> mixer_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<TimerService> timers_;
    std::unique_ptr<TweenService> tweens_;
    std::unique_ptr<InputService> input_;
    std::shared_ptr<Group> stage_;
    std::unique_ptr<Composer> composer_;
    std::vector<std::shared_ptr<void>> locals_;
    std::vector<std::size_t> made_;
    bool firstFrameShown_ = false;
};

namespace detail {
extern Context* currentContext;
[[noreturn]] void noContext();
} // namespace detail

// The current context; aborts with a console line when there is none. Inline:
// the game reaches it several times in every pattern tick.
inline Context& context() {
    if (!detail::currentContext) [[unlikely]]
        detail::noContext();
    return *detail::currentContext;
}
inline bool hasContext() { return detail::currentContext != nullptr; }

// Makes a context current for its lifetime, then restores the one before.
class ContextScope {
public:
    explicit ContextScope(Context& c);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    Context* previous_;
};

} // namespace engine
