/*
 * Drives a notification centre by registering callables under names, posting those names and
 * comparing what was called, with what arguments and which results came back. The shared fixture
 * supplies a new centre and a call log, and most checks compare that log with the expected order.
 * Deliveries work on a snapshot of the entries, and listeners are matched by handle rather than by
 * behaviour, so many tests keep a handle to remove later. Owner-bound entries hold their owner
 * weakly, and nested maps are reached by key paths. The last groups cover separate centres, the
 * global one tied to the current context, and the binding of a target and extra arguments into a
 * callable.
 */
#include "vokLib/vokNotifition.h"

#include <gtest/gtest.h>

#include "support/FreshContext.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using engine::Json;
using vokNotifition::Args;
using vokNotifition::Listener;
using vokNotifition::ListenerFn;
using vokNotifition::ListenerMap;
using vokNotifition::makeListener;
using vokNotifition::makeOwnedListener;
using vokNotifition::NotificationCentre;
using vokNotifition::NotificationError;
using vokNotifition::OwnedListener;
using vokNotifition::OwnedListenerFn;
using vokNotifition::OwnedListenerMap;
using vokNotifition::Owner;
using vokNotifition::Path;
using vokNotifition::Results;

// Ends in a space because the event name follows directly. The printed line is compared character
// for character.
const std::string kWarning = "ZQNotification :: Warning :: Invalid element registered as listener for event ";

// Makes one readable line for failure messages: the separator goes before every item but the
// first, so a and b give [a, b] and an empty list gives [].
std::string joined(const std::vector<std::string>& items) {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
    return s + "]";
}

// Shows results in their JSON form, so the text "7" and the number 7 look different in a failure
// message.
std::string dumped(const Results& results) {
    std::vector<std::string> items;
    for (const auto& r : results) items.push_back(r.dump());
    return joined(items);
}

// A centre and a log of the calls its listeners make.
class NotificationTest : public ::testing::Test {
protected:
    // Each call makes a new handle, even for the same tag. A test that wants to remove the
    // listener must keep the returned handle, because a second recorder("a") does not match the
    // first.
    Listener recorder(std::string tag) {
        return makeListener([this, tag] { calls.push_back(tag); });
    }

    // Runs fn with stdout captured and returns what it printed.
    template <class F> std::string printedBy(F fn) {
        // GoogleTest allows one stdout capture at a time, so calls of printedBy must not be
        // nested.
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    }

    NotificationCentre centre;
    std::vector<std::string> calls;
};

// ---- delivery ----------------------------------------------------------------

using Delivery = NotificationTest;

TEST_F(Delivery, UnregisteredNameReturnsEmptyAndPrintsNothing) {
    // Another name is registered, so the empty result comes from the lookup of "nobody" and not
    // from an empty centre.
    centre.on("other", [] {});
    // The sentinel proves that notify returned an empty list, rather than results never having
    // been assigned.
    Results results{Json("sentinel")};
    const std::string out = printedBy([&] { results = centre.notify("nobody"); });
    EXPECT_TRUE(results.empty()) << dumped(results);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(centre.notifyPath({"nobody", "a", "b"}).empty());
}

TEST_F(Delivery, PlainListenerGetsTheCentreAndTheArguments) {
    NotificationCentre* seenCentre = nullptr;
    Args seenArgs;
    centre.registerListener("ev", makeListener([&](NotificationCentre& c, const Args& args) {
                                seenCentre = &c;
                                seenArgs = args;
                            }));
    centre.notify("ev", {Json(1), Json("two")});
    // Addresses are compared: the listener must receive the posting centre itself, since it may
    // register or post through that reference.
    EXPECT_EQ(seenCentre, &centre);
    EXPECT_EQ(seenArgs, (Args{Json(1), Json("two")}));
}

TEST_F(Delivery, ListenersAreCalledInRegistrationOrder) {
    centre.registerListener("ev", recorder("a"));
    centre.registerListener("ev", recorder("b"));
    centre.registerListener("ev", recorder("c"));
    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
}

// A listener that returns nullopt adds nothing to the list, while Json(nullptr) is a value and
// takes a place. Results therefore cannot be matched to listeners by position.
struct ResultCase {
    std::string what;
    std::vector<vokNotifition::Result> returns; // one listener per element
    Results expected;
};

TEST_F(Delivery, ResultListHoldsFirstResultsWithoutGaps) {
    const std::vector<ResultCase> cases = {
        {"one returns, one does not", {Json(7), std::nullopt}, {Json(7)}},
        {"the one that returns comes second", {std::nullopt, Json("x")}, {Json("x")}},
        {"none returns", {std::nullopt, std::nullopt}, {}},
        {"all return, in call order", {Json(1), Json(2), Json(3)}, {Json(1), Json(2), Json(3)}},
        {"a null result is still a result", {Json(nullptr)}, {Json(nullptr)}},
    };
    for (const auto& c : cases) {
        NotificationCentre fresh;
        // The result is captured by value, so the listener does not depend on the loop variable.
        for (const auto& r : c.returns) fresh.registerListener("ev", makeListener([r] { return r; }));
        const Results actual = fresh.notify("ev");
        EXPECT_EQ(actual, c.expected) << c.what << ": expected " << dumped(c.expected) << ", got " << dumped(actual);
    }
}

// A callable returning void is accepted and leaves no gap, so 42 from the second listener is the
// first result. The int is converted to Json on the way.
TEST_F(Delivery, ListenerWithoutResultTypeAddsNothing) {
    centre.registerListener("ev", makeListener([](NotificationCentre&, const Args&) {}));
    centre.registerListener("ev", makeListener([] { return 42; }));
    EXPECT_EQ(centre.notify("ev"), (Results{Json(42)}));
}

// The registration is wrapped in a function because the cases go through different overloads,
// which one listener field could not hold.
struct InvalidCase {
    std::string what;
    std::function<void(NotificationCentre&)> registerInvalid;
};

TEST_F(Delivery, InvalidListenerIsReportedAtEachDeliveryAndSkipped) {
    // Stays alive through the whole test, so its entry is reported for its empty function and not
    // skipped for a dead owner.
    const auto owner = std::make_shared<int>(0);
    const std::vector<InvalidCase> cases = {
        {"null handle", [](NotificationCentre& c) { c.registerListener("ev", nullptr); }},
        {"empty function", [](NotificationCentre& c) { c.registerListener("ev", makeListener(ListenerFn{})); }},
        {"empty function, short form", [](NotificationCentre& c) { c.on("ev", std::function<void()>{}); }},
        {"empty function pointer",
         [](NotificationCentre& c) {
             // A null function pointer has to be recognised as empty when it is wrapped, or the
             // delivery would call through it.
             void (*none)() = nullptr;
             c.registerListener("ev", makeListener(none));
         }},
        {"empty owner-bound function, live owner",
         [owner](NotificationCentre& c) { c.registerListener("ev", owner, makeOwnedListener(OwnedListenerFn{})); }},
        {"empty owner-bound function, no owner",
         [](NotificationCentre& c) { c.registerListener("ev", nullptr, makeOwnedListener(OwnedListenerFn{})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NotificationCentre fresh;
        int good = 0;
        fresh.on("ev", [&] { ++good; });
        c.registerInvalid(fresh);
        fresh.on("ev", [&] { ++good; });
        Results results;
        // Two deliveries give two warnings, so the invalid entry stays registered after being
        // reported. The two valid listeners run in both, which makes the count of 4.
        const std::string out = printedBy([&] {
            results = fresh.notify("ev");
            fresh.notify("ev");
        });
        EXPECT_EQ(out, kWarning + "ev\n" + kWarning + "ev\n");
        EXPECT_EQ(good, 4) << "the valid listeners around it are still called";
        EXPECT_TRUE(results.empty()) << dumped(results);
    }
}

// ---- re-entrant use ----------------------------------------------------------

using Reentrancy = NotificationTest;

TEST_F(Reentrancy, ListenerAddedDuringDeliveryWaitsForTheNextOne) {
    const Listener late = recorder("late");
    // A delivery walks the entries that existed when it began. The first post sees "first" alone.
    // The second sees "first" and one "late", while the copy added during it has to wait.
    centre.registerListener("ev", makeListener([&] {
                                calls.push_back("first");
                                centre.registerListener("ev", late);
                            }));
    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));

    calls.clear();
    centre.notify("ev");
    // "first" adds a second copy of late; that copy waits again.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
}

TEST_F(Reentrancy, DeregisterNameOnlyDuringDeliveryLetsItFinish) {
    // Removing a whole name empties the registry at once, but the running delivery keeps its
    // snapshot, so b and c are still called. Removing single listeners behaves differently, as the
    // next test shows.
    centre.registerListener("ev", makeListener([&] {
                                calls.push_back("a");
                                centre.deregister("ev");
                            }));
    centre.registerListener("ev", recorder("b"));
    centre.registerListener("ev", recorder("c"));

    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(centre.entryCount("ev"), 0u);

    calls.clear();
    EXPECT_TRUE(centre.notify("ev").empty());
    EXPECT_TRUE(calls.empty()) << joined(calls);
}

TEST_F(Reentrancy, ListenerRemovedOneByOneBeforeItsTurnIsSkipped) {
    // Created before a because a's callable refers to it. Removing b by handle marks it as gone
    // for the running delivery too, so it is passed over although it was in the snapshot.
    const Listener b = recorder("b");
    const Listener a = makeListener([&] {
        calls.push_back("a");
        centre.deregister("ev", b);
    });
    centre.registerListener("ev", a);
    centre.registerListener("ev", b);
    centre.registerListener("ev", recorder("c"));

    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
    // The entries for a and c remain.
    EXPECT_EQ(centre.entryCount("ev"), 2u);
}

TEST_F(Reentrancy, ListenerMayRemoveItself) {
    // Declared first and captured by reference, so the callable sees the handle assigned in the
    // next statement. A capture by value would have copied the handle while it was still empty.
    Listener self;
    self = makeListener([&] {
        calls.push_back("once");
        centre.deregister("ev", self);
    });
    centre.registerListener("ev", self);

    centre.notify("ev");
    // The second post finds no entry, so the log still holds one call.
    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"once"}));
    EXPECT_EQ(centre.entryCount("ev"), 0u);
}

TEST_F(Reentrancy, NestedNotifyRunsToItsEndFirst) {
    // The chain a lifted finger sets off: each listener posts the next name.
    centre.on("stopScoreTime", [&] { calls.push_back("stopScoreTime"); });
    // notify calls its listeners directly instead of queueing them. The posts of gameOver and
    // gameRestart finish inside this listener, and the second gameOver2 listener has its turn
    // after that.
    centre.on("gameOver2", [&] {
        calls.push_back("gameOver2:begin");
        centre.notify("gameOver");
        calls.push_back("gameOver2:end");
    });
    centre.on("gameOver2", [&] { calls.push_back("gameOver2:second"); });
    centre.on("gameOver", [&] {
        calls.push_back("gameOver:begin");
        centre.notify("gameRestart");
        calls.push_back("gameOver:end");
    });
    centre.on("gameRestart", [&] { calls.push_back("gameRestart"); });

    centre.notify("stopScoreTime");
    centre.notify("gameOver2");
    EXPECT_EQ(calls, (std::vector<std::string>{"stopScoreTime", "gameOver2:begin", "gameOver:begin", "gameRestart",
                                               "gameOver:end", "gameOver2:end", "gameOver2:second"}));
}

TEST_F(Reentrancy, NestedNotifyOfTheSameNameUsesItsOwnSnapshot) {
    int depth = 0;
    // The outer delivery logs a0 and posts the same name again. The inner one logs a1 and b, then
    // the outer one goes on with its own b, giving a0, a1, b, b.
    centre.registerListener("ev", makeListener([&] {
    // GCC 12 at -O3 sees a false overlap in a literal + std::string temporary (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
                                calls.push_back("a" + std::to_string(depth));
#pragma GCC diagnostic pop
                                // Posts again just when depth was 0. Without the guard the
                                // listener would call itself without end.
                                if (depth++ == 0) centre.notify("ev");
                            }));
    centre.registerListener("ev", makeListener([&] { calls.push_back("b"); }));
    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"a0", "a1", "b", "b"}));
}

// ---- owner-bound listeners ---------------------------------------------------

using Owners = NotificationTest;

// An owner with visible state, so a test can tell that the very object it registered was changed.
struct Counter {
    int hits = 0;
    std::string lastArg;
};

TEST_F(Owners, OwnerBoundListenerGetsOwnerCentreAndArguments) {
    auto owner = std::make_shared<Counter>();
    Owner seenOwner;
    NotificationCentre* seenCentre = nullptr;
    Args seenArgs;
    centre.registerListener("ev", owner, makeOwnedListener([&](const Owner& o, NotificationCentre& c, const Args& a) {
                                seenOwner = o;
                                seenCentre = &c;
                                seenArgs = a;
                                return Json("done");
                            }));
    EXPECT_EQ(centre.notify("ev", {Json(5)}), (Results{Json("done")}));
    // Owner is a general handle and not a Counter pointer, so the raw addresses are compared.
    EXPECT_EQ(seenOwner.get(), owner.get());
    EXPECT_EQ(seenCentre, &centre);
    EXPECT_EQ(seenArgs, (Args{Json(5)}));
}

TEST_F(Owners, TypedOwnerListenerGetsItsOwnerObject) {
    auto owner = std::make_shared<Counter>();
    // Naming the type gives the callable a Counter reference, with no cast from the general owner
    // handle in the listener.
    centre.registerListener("ev", owner,
                            makeOwnedListener<Counter>([](Counter& self, NotificationCentre&, const Args& args) {
                                ++self.hits;
                                self.lastArg = args.at(0).asString();
                            }));
    centre.notify("ev", {Json("hello")});
    EXPECT_EQ(owner->hits, 1);
    EXPECT_EQ(owner->lastArg, "hello");
}

TEST_F(Owners, EntryDoesNotKeepItsOwnerAlive) {
    auto owner = std::make_shared<Counter>();
    // A weak pointer does not keep the object alive. If the entry held a strong reference, the
    // object would survive the reset and watch would not expire.
    const std::weak_ptr<Counter> watch = owner;
    centre.registerListener("ev", owner, makeOwnedListener<Counter>([](Counter&, auto&, auto&) {}));
    owner.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(Owners, DestroyedOwnerIsNotCalledAndNextDeregisterRemovesIt) {
    auto owner = std::make_shared<Counter>();
    // The owner is bound at registration and not in the callable, so the handle itself does not
    // keep the owner alive.
    const OwnedListener bound = makeOwnedListener([&](const Owner&, auto&, auto&) { calls.push_back("bound"); });
    centre.registerListener("ev", owner, bound);
    centre.registerListener("ev", recorder("plain"));

    owner.reset();
    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"plain"}));
    EXPECT_EQ(centre.entryCount("ev"), 2u) << "dead entries wait for a removal";

    // Any removal that walks the name drops the dead entry, even when it
    // removes nothing else.
    centre.deregister("ev", nullptr, makeOwnedListener(OwnedListenerFn{}));
    EXPECT_EQ(centre.entryCount("ev"), 1u);
    calls.clear();
    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"plain"}));
}

TEST_F(Owners, OwnedListenerWithoutOwnerIsPlain) {
    bool sawNullOwner = false;
    // Having no owner is not the same as having a lost one: an entry registered with null is
    // called and gets a null owner, while an entry whose owner has died is skipped.
    const OwnedListener fn = makeOwnedListener([&](const Owner& o, auto&, auto&) { sawNullOwner = (o == nullptr); });
    centre.registerListener("ev", nullptr, fn);
    centre.notify("ev");
    EXPECT_TRUE(sawNullOwner);
}

// Describes a removal by the owner passed in and by whether the registered handle or a new one is
// used, with the number of entries that should survive out of two.
struct OwnerRemovalCase {
    std::string what;
    int ownerToGive; // 0: none, 1: the entry's owner, 2: another live owner
    bool useRegisteredListener;
    std::size_t expectedLeft; // of one bound entry (owner 1) and one plain entry (no owner)
};

TEST_F(Owners, DeregisterWithOwnerMatchesOwnerAndListener) {
    // An entry goes when its handle matches and it has either no owner or the owner given. With
    // another owner, the plain entry matches and the bound one does not, so one is left.
    const std::vector<OwnerRemovalCase> cases = {
        {"entry's owner, its listener: the bound and the plain entry go", 1, true, 0},
        {"another owner: only the plain entry of that listener goes", 2, true, 1},
        {"no owner: only the plain entry of that listener goes", 0, true, 1},
        {"entry's owner, another listener: nothing goes", 1, false, 2},
        {"no owner, a listener never registered: nothing goes", 0, false, 2},
    };
    for (const auto& c : cases) {
        NotificationCentre fresh;
        // Both owners live until after the count, so no entry disappears for having a dead owner.
        auto mine = std::make_shared<int>(1);
        auto other = std::make_shared<int>(2);
        const OwnedListener fn = makeOwnedListener([](auto&, auto&, auto&) {});
        fresh.registerListener("ev", mine, fn);
        fresh.registerListener("ev", nullptr, fn);

        const Owner given = c.ownerToGive == 1 ? Owner(mine) : c.ownerToGive == 2 ? Owner(other) : Owner();
        // The substitute does exactly what fn does but is another handle, so it matches neither
        // entry.
        fresh.deregister("ev", given, c.useRegisteredListener ? fn : makeOwnedListener([](auto&, auto&, auto&) {}));
        EXPECT_EQ(fresh.entryCount("ev"), c.expectedLeft) << c.what;
    }
}

// ---- deregister --------------------------------------------------------------

using Deregister = NotificationTest;

TEST_F(Deregister, UnregisteredCallableRemovesNothing) {
    const Listener a = recorder("a");
    centre.registerListener("ev", a);
    centre.registerListener("ev", nullptr, makeOwnedListener([&](auto&, auto&, auto&) { calls.push_back("unbound"); }));

    centre.deregister("ev", recorder("a")); // same behaviour, another handle
    centre.deregister("ev", nullptr, makeOwnedListener([](auto&, auto&, auto&) {}));
    // An empty handle matches nothing and does not act as a wildcard for the name.
    centre.deregister("ev", Listener{});
    centre.deregister("never", a);

    EXPECT_EQ(centre.entryCount("ev"), 2u);
    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "unbound"}));
}

TEST_F(Deregister, ListenerFormRemovesEveryCopyOfThatListenerOnly) {
    const Listener a = recorder("a");
    centre.registerListener("ev", a);
    centre.registerListener("ev", recorder("b"));
    // The same handle may be registered more than once under a name, and a single removal takes
    // all the copies.
    centre.registerListener("ev", a);
    centre.registerListener("other", a);

    centre.deregister("ev", a);
    centre.notify("ev");
    centre.notify("other");
    // Posting "ev" logs b, and posting "other" logs a: the removal was limited to the name it was
    // given.
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"}));
}

TEST_F(Deregister, LastEntryRemovedDropsTheName) {
    const Listener a = recorder("a");
    centre.registerListener("ev", a);
    centre.deregister("ev", a);
    EXPECT_EQ(centre.entryCount("ev"), 0u);
    EXPECT_TRUE(centre.notify("ev").empty());

    centre.on("ev", [] {});
    centre.deregister("ev");
    EXPECT_EQ(centre.entryCount("ev"), 0u);
    // Removing an absent name is allowed and does nothing, so callers need not check first.
    centre.deregister("ev"); // a name nobody registered
}

// ---- listener maps and path delivery -----------------------------------------

using ListenerMaps = NotificationTest;

// On the outer level, values that are not usable listeners are passed over in silence. Inside a
// nested map the same values raise an error, as the next test shows.
TEST_F(ListenerMaps, OuterListenersAreRegisteredOthersIgnored) {
    centre.registerListener(ListenerMap{
        {"a", recorder("a")},
        {"b", Json("not a listener")},
        {"c", makeListener(ListenerFn{})},
        {"d", recorder("d")},
    });
    EXPECT_EQ(centre.entryCount("a"), 1u);
    EXPECT_EQ(centre.entryCount("b"), 0u);
    EXPECT_EQ(centre.entryCount("c"), 0u);
    centre.notify("a");
    centre.notify("d");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "d"}));
}

TEST_F(ListenerMaps, BadValueInTreeThrowsAndKeepsEarlierRegistrations) {
    // Holds any kind of value a map may contain, so numbers, texts and unusable listeners can all
    // be put in the same place in the tree.
    struct BadCase {
        std::string what;
        vokNotifition::BasicMapValue<Listener> bad;
    };
    const std::vector<BadCase> cases = {
        {"a number", Json(3)},
        {"a text", Json("x")},
        {"an empty listener", makeListener(ListenerFn{})},
        {"a null handle", Listener{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NotificationCentre fresh;
        // Registered before the failing call, to show that the error leaves older entries alone.
        fresh.registerListener("before", recorder("before"));
        // Key order: "a" is registered, "b" fails deep inside, "c" is never reached.
        const ListenerMap map{
            {"a", recorder("a")},
            {"b", ListenerMap{{"k", recorder("k")}, {"deep", ListenerMap{{"x", c.bad}}}}},
            {"c", recorder("c")},
        };
        try {
            fresh.registerListener(map);
            // Reached if the call returns normally, which would otherwise let the test pass
            // without any error having been raised.
            ADD_FAILURE() << "no error raised";
        } catch (const NotificationError& e) {
            EXPECT_STREQ(e.what(), "ZQNotification :: Error :: Wrong listener configuration");
        }
        // Outer keys are handled one after another and are not undone: "a" stays. The tree under
        // "b" is copied in full before it is registered, so its valid listener "k" does not remain
        // either.
        EXPECT_EQ(fresh.entryCount("before"), 1u);
        EXPECT_EQ(fresh.entryCount("a"), 1u);
        EXPECT_EQ(fresh.entryCount("b"), 0u) << "a half-copied tree is not registered";
        EXPECT_EQ(fresh.entryCount("c"), 0u);
    }
}

// The first element of the path is the event name, and the rest are the keys to follow inside its
// trees.
struct PathCase {
    Path path;
    std::vector<std::string> expected;
};

TEST_F(ListenerMaps, PathDeliveryWalksTheTreesOfTheName) {
    // A direct listener hears every path that begins with its name, however the walk through the
    // trees ends, so "direct" is expected in all the cases.
    centre.registerListener("ev", recorder("direct"));
    centre.registerListener(
        ListenerMap{{"ev", ListenerMap{
                               {"a", ListenerMap{{"b", recorder("a.b")}, {"c", ListenerMap{{"d", recorder("a.c.d")}}}}},
                               {"b", recorder("b")},
                               {"k1", recorder("k1")},
                               {"k2", recorder("k2")},
                           }}});
    const std::vector<PathCase> cases = {
        {{"ev"}, {"direct"}},
        {{"ev", "b"}, {"direct", "b"}},
        {{"ev", "a", "b"}, {"direct", "a.b"}},
        {{"ev", "a", "c", "d"}, {"direct", "a.c.d"}},
        {{"ev", "a"}, {"direct"}},              // the path ends at a map
        {{"ev", "a", "zz"}, {"direct"}},        // missing key stops the walk
        {{"ev", "missing", "b"}, {"direct"}},   // keys are looked up level by level
        {{"ev", "k1", "k2"}, {"direct", "k1"}}, // stops at the first listener
        {{"ev", "a", "c", "d", "e"}, {"direct", "a.c.d"}},
    };
    // All cases share one centre, since delivery does not change the entries. The log alone has to
    // be cleared.
    for (const auto& c : cases) {
        calls.clear();
        centre.notifyPath(c.path);
        EXPECT_EQ(calls, c.expected) << "path " << joined(c.path) << ": expected " << joined(c.expected) << ", got "
                                     << joined(calls);
    }

    calls.clear();
    centre.notify("ev");
    EXPECT_EQ(calls, (std::vector<std::string>{"direct"})) << "plain notify skips trees";
}

TEST_F(ListenerMaps, PathDeliveryCollectsResultsAndPassesArguments) {
    Args seen;
    centre.registerListener("ev", makeListener([] { return Json("direct"); }));
    // A listener in a tree gets the centre and the arguments like a direct one, but not the path
    // that led to it.
    centre.registerListener(ListenerMap{{"ev", ListenerMap{{"k", makeListener([&](NotificationCentre&, const Args& a) {
                                                                seen = a;
                                                                return Json("tree");
                                                            })}}}});
    // Results follow the order of the entries: the direct listener was registered before the tree.
    EXPECT_EQ(centre.notifyPath({"ev", "k"}, {Json(9)}), (Results{Json("direct"), Json("tree")}));
    EXPECT_EQ(seen, (Args{Json(9)}));
}

TEST_F(ListenerMaps, TreeAddedDuringPathDeliveryWaitsForTheNextOne) {
    const ListenerMap tree{{"ev", ListenerMap{{"k", recorder("tree")}}}};
    // Lets the tree be added once. Otherwise the second delivery would register another copy.
    bool added = false;
    centre.registerListener("ev", makeListener([&] {
                                calls.push_back("direct");
                                if (!added) {
                                    added = true;
                                    centre.registerListener(tree);
                                }
                            }));
    // The snapshot covers trees as well: the one added by the direct listener is not walked in
    // this delivery, although its key matches the path.
    centre.notifyPath({"ev", "k"});
    EXPECT_EQ(calls, (std::vector<std::string>{"direct"}));
    calls.clear();
    centre.notifyPath({"ev", "k"});
    EXPECT_EQ(calls, (std::vector<std::string>{"direct", "tree"}));
}

TEST_F(ListenerMaps, TreeWithOwnerBoundListener) {
    auto owner = std::make_shared<Counter>();
    Owner seenOwner;
    const OwnedListener fn = makeOwnedListener([&](const Owner& o, NotificationCentre&, const Args&) {
        seenOwner = o;
        calls.push_back("owned");
    });
    const OwnedListenerMap map{{"ev", OwnedListenerMap{{"k", OwnedListenerMap{{"leaf", fn}}}}}, {"flat", fn}};
    // The one owner is bound to all the listeners in the map, both the nested leaf and the flat
    // entry.
    centre.registerListener(map, owner);

    centre.notifyPath({"ev", "k", "leaf"});
    EXPECT_EQ(seenOwner.get(), owner.get());
    centre.notify("flat");
    EXPECT_EQ(calls, (std::vector<std::string>{"owned", "owned"}));

    owner.reset();
    // seenOwner is a strong handle filled in by the listener. Without this reset it would keep the
    // owner alive and the listeners would still be called.
    seenOwner.reset();
    calls.clear();
    centre.notifyPath({"ev", "k", "leaf"});
    centre.notify("flat");
    EXPECT_TRUE(calls.empty()) << joined(calls);

    // A removal that walks the name drops the tree left with only dead listeners.
    centre.deregister("ev", Listener{});
    EXPECT_EQ(centre.entryCount("ev"), 0u);
}

TEST_F(ListenerMaps, MapDeregisterRemovesAtTheSameKeyPaths) {
    // The handles are kept because a map removal compares them: an entry goes when both its key
    // path and its handle match.
    const Listener leaf = recorder("leaf");
    const Listener other = recorder("other");
    const Listener flat = recorder("flat");
    centre.registerListener(
        ListenerMap{{"ev", ListenerMap{{"a", ListenerMap{{"leaf", leaf}}}, {"other", other}}}, {"flat", flat}});

    // "leaf" under a different key, and a map where the tree holds a listener:
    // neither removes anything.
    centre.deregister(ListenerMap{{"ev", ListenerMap{{"leaf", leaf}, {"other", ListenerMap{{"x", other}}}}}});
    centre.notifyPath({"ev", "a", "leaf"});
    centre.notifyPath({"ev", "other"});
    EXPECT_EQ(calls, (std::vector<std::string>{"leaf", "other"}));

    // This map repeats the real path ev, a, leaf, so the leaf goes while its neighbour "other"
    // stays. The outer "flat" entry is removed by the same call.
    centre.deregister(ListenerMap{{"ev", ListenerMap{{"a", ListenerMap{{"leaf", leaf}}}}}, {"flat", flat}});
    calls.clear();
    centre.notifyPath({"ev", "a", "leaf"});
    centre.notifyPath({"ev", "other"});
    centre.notify("flat");
    EXPECT_EQ(calls, (std::vector<std::string>{"other"}));
    EXPECT_EQ(centre.entryCount("flat"), 0u);

    centre.deregister(ListenerMap{{"ev", ListenerMap{{"other", other}}}});
    EXPECT_EQ(centre.entryCount("ev"), 0u) << "an emptied tree is dropped";
}

TEST_F(ListenerMaps, OwnedMapDeregisterNeedsTheSameOwner) {
    auto mine = std::make_shared<int>(1);
    auto other = std::make_shared<int>(2);
    const OwnedListener fn = makeOwnedListener([&](auto&, auto&, auto&) { calls.push_back("fn"); });
    centre.registerListener(OwnedListenerMap{{"ev", OwnedListenerMap{{"k", fn}}}}, mine);

    centre.deregister(OwnedListenerMap{{"ev", OwnedListenerMap{{"k", fn}}}}, other);
    // A null owner does not stand for any owner: the bound tree stays, just as it does for another
    // live owner.
    centre.deregister(OwnedListenerMap{{"ev", OwnedListenerMap{{"k", fn}}}}, nullptr);
    EXPECT_EQ(centre.entryCount("ev"), 1u);

    centre.deregister(OwnedListenerMap{{"ev", OwnedListenerMap{{"k", fn}}}}, mine);
    EXPECT_EQ(centre.entryCount("ev"), 0u);
}

// ---- centres -----------------------------------------------------------------

TEST(Centres, NewAndCreateCentresAreIndependent) {
    int global = 0, fresh = 0, made = 0;
    const Listener g = makeListener([&] { ++global; });
    // Registered on the global centre, which outlives this function, while the callable refers to
    // a local counter. That is why the handle is kept and the entry removed at the end.
    vokNotification().registerListener("centresTest", g);

    auto centre = vokNotifition::newCentre();
    centre->on("centresTest", [&] { ++fresh; });

    // create() returns three callables that share a new centre of their own, for registering,
    // removing and posting.
    auto [reg, dereg, post] = vokNotifition::create();
    reg("centresTest", makeListener([&] { ++made; }));

    post("centresTest");
    // Three centres hold a listener for the same name. Each post raises exactly one counter, so
    // nothing passes between them.
    EXPECT_EQ((std::vector<int>{global, fresh, made}), (std::vector<int>{0, 0, 1}));
    centre->notify("centresTest");
    EXPECT_EQ((std::vector<int>{global, fresh, made}), (std::vector<int>{0, 1, 1}));
    vokNotification().notify("centresTest");
    EXPECT_EQ((std::vector<int>{global, fresh, made}), (std::vector<int>{1, 1, 1}));

    dereg("centresTest");
    EXPECT_TRUE(post("centresTest").empty());
    // Removing the name through dereg left the global centre's entry in place.
    EXPECT_EQ(vokNotification().entryCount("centresTest"), 1u);
    vokNotification().deregister("centresTest", g);
}

// What one module registers on the global centre hears what any other posts
// there; a new game (a new context) starts with none of the earlier game's
// listeners.
TEST(Centres, TheGlobalCentreJoinsTheModulesOfOneGameOnly) {
    int heard = 0;
    // vokNotification() is asked anew on each use, as separate modules would do, instead of
    // keeping a reference that a new context would make stale.
    const auto registerInOneModule = [&] { vokNotification().on("centresTest", [&] { ++heard; }); };
    const auto postFromAnother = [] { vokNotification().notify("centresTest"); };
    registerInOneModule();
    postFromAnother();
    EXPECT_EQ(heard, 1);
    // Replacing the context also replaces the global centre. The old listener goes with it, so
    // nothing is left that refers to the local counter.
    testing_support::renewContext();
    postFromAnother();
    EXPECT_EQ(heard, 1) << "a listener of the earlier game heard the new one";
}

TEST(Centres, CreatedOperationsShareOneRegistry) {
    auto [reg, dereg, post] = vokNotifition::create();
    NotificationCentre* seen = nullptr;
    const Listener fn = makeListener([&](NotificationCentre& c, const Args&) {
        seen = &c;
        return Json("r");
    });
    reg("ev", fn);
    // Adds a tree beside the direct entry under the same name. A plain post finds the direct one
    // and gives one result, while the path reaches both and gives two.
    reg(ListenerMap{{"ev", ListenerMap{{"k", fn}}}});
    EXPECT_EQ(post("ev"), (Results{Json("r")}));
    EXPECT_EQ(post.path({"ev", "k"}), (Results{Json("r"), Json("r")}));
    EXPECT_EQ(seen, reg.centre.get()) << "listeners get the centre behind the operations";

    // Removal by name and handle takes direct entries and leaves trees alone, even where they hold
    // the same handle. The tree's copy goes with the map form below.
    dereg("ev", fn);
    EXPECT_EQ(post.path({"ev", "k"}), (Results{Json("r")}));
    dereg(ListenerMap{{"ev", ListenerMap{{"k", fn}}}});
    EXPECT_TRUE(post.path({"ev", "k"}).empty());
}

// ---- signal ------------------------------------------------------------------

struct Target {
    std::vector<std::string> log;
    // The parameters come in the order in which signal supplies them: its extra values first, then
    // the centre and arguments that a delivery passes. Returning an int shows that a member
    // function's result is delivered too.
    int handle(int extra, NotificationCentre&, const Args& args) {
        log.push_back(std::to_string(extra) + ":" + args.at(0).dump());
        return extra * 2;
    }
};

TEST(Signal, CallsWithTargetThenExtraThenArguments) {
    std::vector<std::string> seen;
    // Target and extra value are fixed here, and the rest is given at the call. The callable runs
    // with "target", 41 and "arg", and returns 41 + 1 = 42.
    auto fn = vokNotifition::signal(
        std::string("target"),
        [&](const std::string& t, int extra, const std::string& arg) {
            seen = {t, std::to_string(extra), arg};
            return extra + 1;
        },
        41);
    EXPECT_EQ(fn(std::string("arg")), 42);
    EXPECT_EQ(seen, (std::vector<std::string>{"target", "41", "arg"}));
}

TEST(Signal, BindsAMemberFunctionAsAListener) {
    NotificationCentre centre;
    Target target;
    // The target is bound as a plain pointer, so it must live as long as the entry may be called.
    // With 7 bound, the call logs 7:"x", with the quotes of the JSON form, and returns 14.
    centre.registerListener("ev", makeListener(vokNotifition::signal(&target, &Target::handle, 7)));
    EXPECT_EQ(centre.notify("ev", {Json("x")}), (Results{Json(14)}));
    EXPECT_EQ(target.log, (std::vector<std::string>{"7:\"x\""}));
}

} // namespace
