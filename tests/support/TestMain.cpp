// The tests' main: each test runs on a fresh context of the headless backend,
// made before its fixture and dropped after it, so no test sees what another
// left behind, whatever order they run in.
#include <gtest/gtest.h>

#include <optional>

#include "support/FreshContext.h"

namespace {

std::optional<testing_support::FreshContext> g_testContext;
unsigned long g_generation = 0;

class FreshContextPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testing_support::renewContext(); }
    void OnTestEnd(const ::testing::TestInfo&) override { g_testContext.reset(); }
};

} // namespace

void testing_support::renewContext(engine::ContextOptions options) {
    g_testContext.reset();
    g_testContext.emplace(std::move(options));
    ++g_generation;
}

unsigned long testing_support::contextGeneration() { return g_generation; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshContextPerTest);
    return RUN_ALL_TESTS();
}
