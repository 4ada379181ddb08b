// App-wide events and bounded JSON decoding of outside text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/AppEvents.h"
#include "engine/Json.h"

namespace {

// Checks dispatch on the shared event object, then the limits of the JSON parser. The first
// listener removes the second while the dispatch is running, so the count returned is 2, for the
// first and third, and a name without listeners gives 0.
TEST(AppEvents, ListenersOfTheNameRunInOrderAndOneRemovedMeanwhileDoesNot) {
    engine::AppEvents& events = engine::appEvents();
    std::vector<std::string> ran;
    // The first listener holds this by reference, so it reads the id assigned below and not the 0.
    int second = 0;
    events.addListener("feed", [&] {
        ran.push_back("first");
        events.removeListener(second);
    });
    second = events.addListener("feed", [&] { ran.push_back("second"); });
    events.addListener("other", [&] { ran.push_back("other"); });
    events.addListener("feed", [&] { ran.push_back("third"); });
    EXPECT_EQ(events.dispatch("feed"), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(events.dispatch("nobody"), 0u);
}

TEST(JsonLimits, DepthAndSizeBoundTheDecodedText) {
    // Three nested arrays pass and four fail; 70 spaces and two brackets make 72 bytes, over the
    // 64.
    const engine::JsonLimits limits{.maxBytes = 64, .maxDepth = 3};
    struct Case {
        std::string text;
        bool decodes;
    } cases[] = {
        {"[[[1]]]", true},
        {"[[[[1]]]]", false},
        {R"(["[[[[[[", {"a": "}}}}"}])", true}, // brackets inside strings do not nest
        {R"(["\"[[[["])", true},
        {"[" + std::string(70, ' ') + "]", false},
        {"[[[1]]", false}, // malformed stays malformed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::Json::parse(c.text, limits).has_value(), c.decodes) << c.text;
    }
}

} // namespace
