#pragma once
// The two score stores as type parameters of typed tests: each kind makes a
// fresh, empty store for a test and can open the same data again. The Redis
// kind shares one redis-server per test program (started on first use) and
// empties it for every test; where redis-server is missing its tests skip.
#include "server/RedisScoreStore.h"
#include "server/SqliteScoreStore.h"

#include "RedisServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace hf::server::test {

struct SqliteKind {
    static constexpr const char* kName = "sqlite";
    TempDir dir;

    static std::optional<std::string> missing() { return std::nullopt; }
    std::unique_ptr<ScoreStore> open() { return std::make_unique<SqliteScoreStore>(dir / "scores.db"); }
};

struct RedisKind {
    static constexpr const char* kName = "redis";

    static RedisServer& server() {
        static RedisServer shared;
        return shared;
    }
    static std::optional<std::string> missing() { return redisMissing(); }

    RedisKind() { server().flushAll(); }
    std::unique_ptr<ScoreStore> open() {
        // A long time-out: a busy machine may hold a round trip for seconds.
        return std::make_unique<RedisScoreStore>(
            RedisSettings{.port = server().port(), .poolSize = 4, .timeout = std::chrono::seconds(30)});
    }
};

struct StoreKindNames {
    template <class Kind> static std::string GetName(int) { return Kind::kName; }
};

using StoreKinds = ::testing::Types<SqliteKind, RedisKind>;

// Skips the test (from SetUp) when its kind cannot run here.
#define HF_SKIP_MISSING_STORE(Kind)                                                                                    \
    do {                                                                                                               \
        if (auto why = Kind::missing()) {                                                                              \
            GTEST_SKIP() << *why;                                                                                      \
        }                                                                                                              \
    } while (false)

} // namespace hf::server::test
