#pragma once
// Notification centre: a module posts a name and every listener registered
// under it is called at once, synchronously, on the caller's thread.
//
// Listeners are shared handles so that they can be found again for removal
// (std::function has no equality); make them with makeListener /
// makeOwnedListener. Calling conventions:
//   plain listener:       (centre, args)
//   owner-bound listener: (owner, centre, args)
// An owner-bound entry holds its owner weakly; once the owner is gone the entry
// is dead: deliveries skip it and the next removal that walks the name drops it.
// The entry itself keeps its callable alive, so the callable must not capture
// the owner strongly (it receives the owner as its first argument).
//
// A fresh centre is made by newCentre(); create() makes one and hands back its
// three operations as separate callables. The process-wide centre is
// vokNotification().
//
// Typical game use, a plain listener without arguments:
//   vokNotification().on("gameStart", [this] { startRun(); });
//   vokNotification().notify("gameStart");
#include "engine/Json.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vokNotifition {

class NotificationCentre;

using Args = std::vector<engine::Json>;
// What one listener hands back; nullopt adds nothing to the result list.
using Result = std::optional<engine::Json>;
// The results of one notification, in call order, without gaps.
using Results = std::vector<engine::Json>;
using Owner = std::shared_ptr<void>;
// A notification name followed by the sub-keys of its listener trees.
using Path = std::vector<std::string>;

using ListenerFn = std::function<Result(NotificationCentre&, const Args&)>;
using OwnedListenerFn = std::function<Result(const Owner&, NotificationCentre&, const Args&)>;
// Compared by pointer. A null handle or an empty function is not callable: it
// is reported at each delivery and never called.
using Listener = std::shared_ptr<const ListenerFn>;
using OwnedListener = std::shared_ptr<const OwnedListenerFn>;

inline constexpr std::string_view kInvalidListenerWarning =
    "ZQNotification :: Warning :: Invalid element registered as listener for event ";
inline constexpr std::string_view kWrongConfigurationError = "ZQNotification :: Error :: Wrong listener configuration";

// Raised when a listener map holds a tree value that is neither a listener nor
// a map. Entries registered before the bad value stay registered.
class NotificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- listener maps (the map forms of registerListener / deregister) -------

template <class Handle> struct BasicListenerMap;

// One value of a listener map: a listener, a nested map, or any other value.
// In the outer map other values (and listeners that are not callable) are
// ignored; inside a tree they are a configuration error.
template <class Handle> class BasicMapValue {
public:
    BasicMapValue(Handle listener) : v_(std::move(listener)) {}
    BasicMapValue(BasicListenerMap<Handle> tree);
    BasicMapValue(engine::Json other) : v_(std::move(other)) {}

    const Handle* listener() const { return std::get_if<Handle>(&v_); }
    const BasicListenerMap<Handle>* tree() const {
        auto* p = std::get_if<std::shared_ptr<const BasicListenerMap<Handle>>>(&v_);
        return p ? p->get() : nullptr;
    }

private:
    std::variant<Handle, std::shared_ptr<const BasicListenerMap<Handle>>, engine::Json> v_;
};

// Name (or sub-key) -> value, visited in key order.
template <class Handle> struct BasicListenerMap : std::map<std::string, BasicMapValue<Handle>> {
    using std::map<std::string, BasicMapValue<Handle>>::map;
};

template <class Handle>
BasicMapValue<Handle>::BasicMapValue(BasicListenerMap<Handle> tree)
    : v_(std::make_shared<const BasicListenerMap<Handle>>(std::move(tree))) {}

// Plain listeners; registered without an owner.
using ListenerMap = BasicListenerMap<Listener>;
// Owner-bound listeners; registered with an owner (plain when the owner is null).
using OwnedListenerMap = BasicListenerMap<OwnedListener>;

// ---- making listeners ------------------------------------------------------

namespace detail {

template <class T> struct IsStdFunction : std::false_type {};
template <class Sig> struct IsStdFunction<std::function<Sig>> : std::true_type {};

// An empty std::function or a null function pointer stays empty, so that it is
// reported at delivery instead of throwing std::bad_function_call.
template <class F> bool isEmptyCallable(const F& fn) {
    if constexpr (IsStdFunction<F>::value || std::is_pointer_v<F> || std::is_member_pointer_v<F>) return !fn;
    else return false;
}

template <class F, class... A> Result callForResult(F& fn, A&&... args) {
    using R = std::invoke_result_t<F&, A...>;
    if constexpr (std::is_void_v<R>) {
        std::invoke(fn, std::forward<A>(args)...);
        return std::nullopt;
    } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, Result>) {
        return std::invoke(fn, std::forward<A>(args)...);
    } else {
        return engine::Json(std::invoke(fn, std::forward<A>(args)...));
    }
}

struct Entry;
struct Tree;

} // namespace detail

// Wraps a callable as a plain listener. It may take (centre, args) or nothing,
// and may return nothing, a Result, or anything engine::Json is made from.
template <class F> Listener makeListener(F fn) {
    if (detail::isEmptyCallable(fn)) return std::make_shared<const ListenerFn>();
    if constexpr (std::is_invocable_v<F&, NotificationCentre&, const Args&>) {
        return std::make_shared<const ListenerFn>(
            [fn = std::move(fn)](NotificationCentre& centre, const Args& args) mutable {
                return detail::callForResult(fn, centre, args);
            });
    } else {
        static_assert(std::is_invocable_v<F&>, "a listener takes (NotificationCentre&, const Args&) or nothing");
        return std::make_shared<const ListenerFn>(
            [fn = std::move(fn)](NotificationCentre&, const Args&) mutable { return detail::callForResult(fn); });
    }
}

// Wraps a callable as an owner-bound listener. With T = void it takes
// (const Owner&, centre, args); with an owner type T it takes (T&, centre, args)
// and must only be registered with owners of that type.
template <class T = void, class F> OwnedListener makeOwnedListener(F fn) {
    if (detail::isEmptyCallable(fn)) return std::make_shared<const OwnedListenerFn>();
    if constexpr (std::is_void_v<T>) {
        static_assert(std::is_invocable_v<F&, const Owner&, NotificationCentre&, const Args&>,
                      "an owner-bound listener takes (const Owner&, NotificationCentre&, const Args&)");
        return std::make_shared<const OwnedListenerFn>(
            [fn = std::move(fn)](const Owner& owner, NotificationCentre& centre, const Args& args) mutable {
                return detail::callForResult(fn, owner, centre, args);
            });
    } else {
        static_assert(std::is_invocable_v<F&, T&, NotificationCentre&, const Args&>,
                      "an owner-bound listener takes (T&, NotificationCentre&, const Args&)");
        return std::make_shared<const OwnedListenerFn>(
            [fn = std::move(fn)](const Owner& owner, NotificationCentre& centre, const Args& args) mutable -> Result {
                // Registered without an owner: there is nothing to call it on.
                if (!owner) return std::nullopt;
                return detail::callForResult(fn, *static_cast<T*>(owner.get()), centre, args);
            });
    }
}

// ---- the centre ------------------------------------------------------------

class NotificationCentre {
public:
    NotificationCentre();
    ~NotificationCentre();
    NotificationCentre(const NotificationCentre&) = delete;
    NotificationCentre& operator=(const NotificationCentre&) = delete;

    // Appends a plain listener. Not checked: a listener that is not callable is
    // reported at each delivery.
    void registerListener(std::string_view name, Listener listener);
    // Appends an owner-bound listener; with a null owner, a plain entry (the
    // callable then receives a null owner).
    void registerListener(std::string_view name, const Owner& owner, OwnedListener listener);
    // For each name -> value, in key order: a listener is registered as above, a
    // map is copied into a listener tree appended as one entry, anything else is
    // ignored. Throws NotificationError on a bad value inside a tree.
    void registerListener(const ListenerMap& map);
    void registerListener(const OwnedListenerMap& map, const Owner& owner);

    // Removes every entry of the name. Deliveries already under way go on.
    void deregister(std::string_view name);
    // Removes every plain entry of the name that is this listener.
    void deregister(std::string_view name, const Listener& listener);
    // Removes every owner-bound entry of the name with this owner and listener,
    // and every plain entry that is this listener; a null owner matches only the
    // plain ones.
    void deregister(std::string_view name, const Owner& owner, const OwnedListener& listener);
    // For each name -> value: a listener is removed as above; a map removes,
    // inside every listener tree of the name, the listeners at the same key paths.
    void deregister(const ListenerMap& map);
    void deregister(const OwnedListenerMap& map, const Owner& owner);

    // Calls the name's entries as they were when the call began, in registration
    // order, skipping those removed one by one meanwhile. Returns the results.
    Results notify(std::string_view name, const Args& args = {});
    // Delivers to path[0] as notify does, then walks each listener tree of that
    // name along path[1..], calling the first listener met.
    Results notifyPath(const Path& path, const Args& args = {});

    // Short form for the game: registers a plain listener without arguments and
    // returns its handle for a later deregister.
    Listener on(std::string_view name, std::function<void()> fn);

    // Entries registered under the name, dead ones included until the next
    // clean-up. 0 when the name is not registered.
    std::size_t entryCount(std::string_view name) const;

private:
    using EntryList = std::vector<std::shared_ptr<detail::Entry>>;

    template <class Handle> void registerMap(const BasicListenerMap<Handle>& map, const Owner& owner);
    template <class Handle> void deregisterMap(const BasicListenerMap<Handle>& map, const Owner& owner);
    template <class Match> void removeWhere(std::string_view name, Match match);
    void append(std::string_view name, std::shared_ptr<detail::Entry> entry);
    void cleanUp(std::string_view name);
    EntryList snapshot(std::string_view name) const;
    void deliver(const EntryList& entries, std::string_view name, const Args& args, Results& out);

    std::map<std::string, EntryList, std::less<>> registry_;
};

// A fresh centre with an empty registry ("new" is taken by the language).
std::shared_ptr<NotificationCentre> newCentre();

// The three operations of a fresh centre, as separate callables that share it:
//   auto [reg, dereg, post] = vokNotifition::create();
//   reg("x", makeListener(...)); post("x"); post.path({"x", "a"});
struct CentreOperations {
    struct Register {
        std::shared_ptr<NotificationCentre> centre;
        void operator()(std::string_view name, Listener listener) const;
        void operator()(std::string_view name, const Owner& owner, OwnedListener listener) const;
        void operator()(const ListenerMap& map) const;
        void operator()(const OwnedListenerMap& map, const Owner& owner) const;
    };
    struct Deregister {
        std::shared_ptr<NotificationCentre> centre;
        void operator()(std::string_view name) const;
        void operator()(std::string_view name, const Listener& listener) const;
        void operator()(std::string_view name, const Owner& owner, const OwnedListener& listener) const;
        void operator()(const ListenerMap& map) const;
        void operator()(const OwnedListenerMap& map, const Owner& owner) const;
    };
    struct Notify {
        std::shared_ptr<NotificationCentre> centre;
        Results operator()(std::string_view name, const Args& args = {}) const;
        Results path(const Path& path, const Args& args = {}) const;
    };

    Register registerListener;
    Deregister deregister;
    Notify notify;
};

CentreOperations create();

// A callable that calls fn(target, extra, further args...) and returns its
// result; with a member function pointer, target is the object (or a pointer).
template <class Target, class F, class Extra> auto signal(Target target, F fn, Extra extra) {
    return [target = std::move(target), fn = std::move(fn),
            extra = std::move(extra)](auto&&... args) mutable -> decltype(auto) {
        return std::invoke(fn, target, extra, std::forward<decltype(args)>(args)...);
    };
}

} // namespace vokNotifition

// The process-wide centre, made on first use and kept to the end of the process.
vokNotifition::NotificationCentre& vokNotification();
