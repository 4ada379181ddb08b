// The HTTP layer's own rules, without sockets: request targets, connection
// caps and the post rate.
#include "server/ConnectionTable.h"
#include "server/PostRateLimit.h"
#include "server/QueryString.h"

#include <gtest/gtest.h>

#include <vector>

namespace hf::server {
namespace {

// Exercises three parts of the HTTP layer as plain objects: parseTarget splits and decodes a
// request target, ConnectionTable decides who is admitted and who is closed for it, and
// PostRateLimit keeps a token bucket per address. Connections are only ids here, moved between
// states by the mark calls, and admit() reports the new id together with the ids it evicted. Time
// is passed to take() as an argument, so the rate tests step through minutes and hours without
// sleeping.
TEST(QueryString, DecodesAndKeepsEveryRepeat) {
    struct Case {
        const char* target;
        const char* path;
        QueryParams params;
    };
    // Escapes are decoded in names as well as values, so %64id=%41 becomes did = A. A plus turns
    // into a space in the query but stays a plus in the path. Empty pieces between & are skipped,
    // a name without = gets an empty value, and a broken escape such as %zz is kept as written.
    // The last value holds a NUL byte, hence the explicit length 3; its literal is split because
    // \02 would be read as one octal escape.
    const std::vector<Case> cases = {
        {"/api/num.php", "/api/num.php", {}},
        {"/api/u.php?did=x&did=x", "/api/u.php", {{"did", "x"}, {"did", "x"}}},
        {"/a?k=a%20b+c&%64id=%41", "/a", {{"k", "a b c"}, {"did", "A"}}},
        {"/p%2Fq?x&&y=", "/p/q", {{"x", ""}, {"y", ""}}},
        {"/a?v=%zz%4&w=%", "/a", {{"v", "%zz%4"}, {"w", "%"}}},
        {"/a+b?v=1%002",
         "/a+b",
         {{"v", std::string("1\0"
                            "2",
                            3)}}},
    };
    for (const auto& c : cases) {
        Target t = parseTarget(c.target);
        EXPECT_EQ(t.path, c.path) << c.target;
        EXPECT_EQ(t.params, c.params) << c.target;
    }
}

TEST(ConnectionTable, OverTheAddressCapTheOldestIdleOfThatAddressMakesRoom) {
    // The total of 100 is out of reach, so only the cap of 3 per address can force an eviction.
    ConnectionTable table({.total = 100, .perAddress = 3});
    const auto a1 = *table.admit("a").id;
    const auto a2 = *table.admit("a").id;
    const auto a3 = *table.admit("a").id;
    const auto b1 = *table.admit("b").id;
    table.markBusy(a1);
    table.markBusy(a2);
    table.markIdle(a2); // idle again: now newer idle than a3
    // a1 is busy, and a2 went idle again after a3 did, so the idle order for this address is a3,
    // a2.
    auto fourth = table.admit("a");
    ASSERT_TRUE(fourth.id);
    EXPECT_EQ(fourth.evicted, std::vector<ConnectionTable::Id>{a3});
    auto fifth = table.admit("a");
    EXPECT_EQ(fifth.evicted, std::vector<ConnectionTable::Id>{a2});
    EXPECT_EQ(table.countFor("a"), 3u);
    EXPECT_EQ(table.countFor("b"), 1u);
    // Released ids and evicted ones are ignored from then on.
    table.release(a3);
    table.markIdle(a3);
    // Three connections of a (a1, the fourth and the fifth) plus b1.
    EXPECT_EQ(table.size(), 4u);
    (void)b1;
}

TEST(ConnectionTable, RefusesWhenOnlyBusyConnectionsAreInTheWay) {
    ConnectionTable table({.total = 2, .perAddress = 2});
    const auto a = *table.admit("a").id;
    const auto b = *table.admit("b").id;
    table.markBusy(a);
    table.markBusy(b);
    // The table is full and neither connection is idle. The refusal must leave no trace: nothing
    // evicted and nothing counted for c.
    auto refused = table.admit("c");
    EXPECT_FALSE(refused.id);
    EXPECT_TRUE(refused.evicted.empty());
    EXPECT_EQ(table.countFor("c"), 0u);
    // The total cap takes the oldest idle connection of any address.
    table.markIdle(b);
    auto admitted = table.admit("c");
    ASSERT_TRUE(admitted.id);
    EXPECT_EQ(admitted.evicted, std::vector<ConnectionTable::Id>{b});
    // Releasing a busy connection frees its place, so the next admission needs no eviction.
    table.release(a);
    EXPECT_TRUE(table.admit("a").id);
    EXPECT_EQ(table.size(), 2u);
}

// Over a cap, the connection that has been idle or reading its request the
// longest makes room; answering ones are never in the way.
TEST(ConnectionTable, TheLongestIdleOrReadingMakesRoomNeverAnAnsweringOne) {
    // A connection is idle straight after admit(), so that state needs no mark call below.
    enum class Then { idle, reading, busy };
    struct Case {
        const char* what;
        ConnectionCaps caps;
        std::vector<Then> first; // the states of "a"'s connections, in order
        const char* newcomer;
        int evicted; // index into first, or -1: refused
    };
    // The two mixed rows show that idle and reading connections share one order by age: whichever
    // came first goes, whatever its state.
    const Case cases[] = {
        {"total cap, all reading",
         {.total = 3, .perAddress = 10},
         {Then::reading, Then::reading, Then::reading},
         "b",
         0},
        {"total cap, the first answering",
         {.total = 3, .perAddress = 10},
         {Then::busy, Then::reading, Then::reading},
         "b",
         1},
        {"total cap, all answering", {.total = 2, .perAddress = 10}, {Then::busy, Then::busy}, "b", -1},
        {"address cap, all reading", {.total = 10, .perAddress = 2}, {Then::reading, Then::reading}, "a", 0},
        {"address cap, all answering", {.total = 10, .perAddress = 2}, {Then::busy, Then::busy}, "a", -1},
        {"total cap, reading longer than idle", {.total = 2, .perAddress = 10}, {Then::reading, Then::idle}, "b", 0},
        {"total cap, idle longer than reading", {.total = 2, .perAddress = 10}, {Then::idle, Then::reading}, "b", 0},
    };
    for (const auto& c : cases) {
        ConnectionTable table(c.caps);
        std::vector<ConnectionTable::Id> ids;
        for (Then then : c.first) {
            // Each connection gets its state before the next is admitted, so index 0 has been
            // waiting the longest unless it is busy.
            ids.push_back(*table.admit("a").id);
            if (then == Then::reading) table.markReading(ids.back());
            if (then == Then::busy) table.markBusy(ids.back());
        }
        auto admission = table.admit(c.newcomer);
        if (c.evicted < 0) {
            EXPECT_FALSE(admission.id) << c.what;
            EXPECT_TRUE(admission.evicted.empty()) << c.what;
        } else {
            EXPECT_TRUE(admission.id) << c.what;
            EXPECT_EQ(admission.evicted, std::vector<ConnectionTable::Id>{ids[static_cast<std::size_t>(c.evicted)]})
                << c.what;
        }
    }
}

TEST(PostRateLimit, ABurstThenOneTokenPerIntervalForEachAddress) {
    PostRateLimit limit({.perMinute = 6, .burst = 2}); // a token every 10 s
    const auto t0 = PostRateLimit::Clock::time_point{} + std::chrono::hours(1);
    // A false result means the post is accepted; otherwise the result is the number of seconds
    // until the next token.
    EXPECT_FALSE(limit.take("a", t0));
    EXPECT_FALSE(limit.take("a", t0));
    EXPECT_EQ(limit.take("a", t0), 10);
    EXPECT_FALSE(limit.take("b", t0)) << "another address has its own bucket";
    // After 4 s the bucket holds 0.4 of a token, and the missing 0.6 takes 6 s more. The refused
    // posts cost nothing, so a whole token is there at 10 s.
    EXPECT_EQ(limit.take("a", t0 + std::chrono::seconds(4)), 6);
    EXPECT_FALSE(limit.take("a", t0 + std::chrono::seconds(10)));
    EXPECT_EQ(limit.take("a", t0 + std::chrono::seconds(10)), 10);
    // A long pause refills up to the burst, no further.
    const auto later = t0 + std::chrono::hours(1);
    // 3590 s have passed since the last accepted post, enough for 359 tokens, yet only the burst
    // of 2 is available.
    EXPECT_FALSE(limit.take("a", later));
    EXPECT_FALSE(limit.take("a", later));
    EXPECT_TRUE(limit.take("a", later));
}

TEST(PostRateLimit, ForgetsRefilledAddressesWhenManyAreTracked) {
    PostRateLimit limit({.perMinute = 60, .burst = 1});
    const auto t0 = PostRateLimit::Clock::time_point{} + std::chrono::hours(1);
    // All posts share one instant, so no bucket refills during the loop and all 10,000 stay
    // tracked.
    for (int i = 0; i < 10'000; ++i) {
        limit.take("10.0." + std::to_string(i), t0);
    }
    EXPECT_EQ(limit.trackedAddresses(), 10'000u);
    // A refilled bucket is no different from that of an unknown address, so dropping it loses
    // nothing. After 5 minutes all the old ones are full, and this call leaves only the newcomer.
    limit.take("newcomer", t0 + std::chrono::minutes(5));
    EXPECT_EQ(limit.trackedAddresses(), 1u);
}

TEST(PostRateLimit, ForgetsRefilledAddressesHoweverFewAreTracked) {
    PostRateLimit limit({.perMinute = 60, .burst = 1}); // full again after 1 s
    const auto t0 = PostRateLimit::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 5; ++i) {
        limit.take("10.0.0." + std::to_string(i), t0 + std::chrono::milliseconds(i));
    }
    // At 500 ms the oldest bucket is only half full, so none may be forgotten yet.
    limit.take("10.0.0.9", t0 + std::chrono::milliseconds(500));
    EXPECT_EQ(limit.trackedAddresses(), 6u);
    limit.take("newcomer", t0 + std::chrono::milliseconds(1200));
    EXPECT_EQ(limit.trackedAddresses(), 2u) << "the five refilled ones went; 10.0.0.9 and the newcomer stay";
    EXPECT_TRUE(limit.take("10.0.0.9", t0 + std::chrono::milliseconds(1300))) << "still counted";
}

TEST(PostRateLimit, KeepsAtMostItsNumberOfAddressesDroppingTheLongestUnused) {
    // The second argument caps the number of tracked addresses. No time passes in this test, so
    // addresses can leave only through that cap, not by refilling.
    PostRateLimit limit({.perMinute = 1, .burst = 2}, 100);
    const auto t0 = PostRateLimit::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 150; ++i) {
        const std::string address = "10.1." + std::to_string(i);
        limit.take(address, t0);
        limit.take(address, t0); // empty now, for a minute
    }
    // Of the 150 addresses, 10.1.50 to 10.1.149 remain; the first 50 were dropped to make room.
    EXPECT_EQ(limit.trackedAddresses(), 100u);
    EXPECT_TRUE(limit.take("10.1.149", t0)) << "recent: still limited";
    EXPECT_FALSE(limit.take("10.1.0", t0)) << "dropped: a full bucket again";
}

} // namespace
} // namespace hf::server
