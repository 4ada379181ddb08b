#include "engine/Context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/Audio.h"
#include "engine/Display.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Storage.h"
#include "engine/Timer.h"
#include "engine/Tween.h"

namespace engine {
namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "engine: %s\n", what);
    std::abort();
}

template <class T> T& made(std::unique_ptr<T>& p, const char* what) {
    if (!p) fail(what);
    return *p;
}

} // namespace

Context* detail::currentContext = nullptr;

void detail::noContext() { fail("no runtime context is current"); }

int detail::nextLocalId() {
    static std::atomic<int> next{0};
    return next++;
}

Context::Context(const Backend& backend, ContextOptions options) : backend_(&backend), options_(std::move(options)) {
    // Everything made here may reach the current context (storage reports on
    // the console, the stage's first group asks for the composer's).
    ContextScope scope(*this);
    runtime_ = std::make_unique<Runtime>(*this);
    random_ = std::make_unique<Random>(options_.seed ? *options_.seed : clockSeed());
    if (!options_.dataDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options_.dataDir, ec);
        storage_ = std::make_unique<Storage>(options_.dataDir, StorageOptions{.sync = backend_->syncFile});
    }
    // The sound device is opened at start, as a console line about a missing
    // one belongs before the game's own.
    if (!backend_->makeMixer) fail("the backend makes no mixer");
    mixer_ = backend_->makeMixer();
    timers_ = std::make_unique<TimerService>();
    tweens_ = std::make_unique<TweenService>();
    input_ = std::make_unique<InputService>();
    stage_ = detail::makeStage();
    composer_ = std::make_unique<Composer>();
}

Context::~Context() {
    Context* before = detail::currentContext;
    detail::currentContext = this;
    // Destructors may make or reach other locals: go until none is left.
    while (!made_.empty()) {
        const std::size_t id = made_.back();
        made_.pop_back();
        auto keep = std::move(locals_[id]);
        keep.reset();
    }
    locals_.clear();
    composer_->reset();
    composer_.reset();
    while (stage_->numChildren() > 0) stage_->remove(1);
    stage_.reset();
    input_.reset();
    // Released while the services still stand: what the listeners kept alive
    // may cancel timers on its way out.
    tweens_->clear();
    timers_->clear();
    tweens_.reset();
    timers_.reset();
    physics_.reset();
    mixer_.reset();
    http_.reset();
    storage_.reset();
    detail::currentContext = before == this ? nullptr : before;
}

PhysicsWorld& Context::physics() {
    if (!physics_) {
        if (!backend_->makeWorld) fail("the backend makes no physics world");
        physics_ = backend_->makeWorld();
    }
    return *physics_;
}

audio::Mixer& Context::mixer() { return made(mixer_, "no mixer"); }

HttpClient& Context::http() {
    if (!http_) {
        if (!backend_->makeHttp) fail("the backend makes no HTTP client");
        HttpOptions o;
        if (!options_.dataDir.empty()) o.downloadDirectory = options_.dataDir + "/cache";
        if (options_.httpTimeout) o.totalTimeout = *options_.httpTimeout;
        o.waitForStart = backend_->httpAfterFirstFrame && !firstFrameShown_;
        http_ = backend_->makeHttp(o);
    }
    return *http_;
}

void Context::firstFrameShown() {
    firstFrameShown_ = true;
    if (http_) http_->start();
}

Storage& Context::storage() { return made(storage_, "storage used in a context without a data directory"); }

ContextScope::ContextScope(Context& c) : previous_(detail::currentContext) { detail::currentContext = &c; }
ContextScope::~ContextScope() { detail::currentContext = previous_; }

// The free functions of each facility reach the current context.
Runtime& runtime() { return context().runtime(); }
TimerService& timers() { return context().timers(); }
TweenService& transition() { return context().tweens(); }
InputService& input() { return context().input(); }
Group& stage() { return context().stage(); }
Composer& composer() { return context().composer(); }
Random& random() { return context().random(); }
PhysicsWorld& physics() { return context().physics(); }

} // namespace engine
