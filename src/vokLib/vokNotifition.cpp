/*
 * Keeps listeners under names and calls them when a name or a path of names is announced. Each
 * registration becomes an Entry, appended under its name, whose slot holds either one callable or
 * a tree of further names; maps of listeners go through registerMap, which copies nested maps into
 * trees. notify and notifyPath work on a snapshot of the entries, so listeners may register and
 * deregister while a delivery runs, and the removed flag, shared through the entry pointers, tells
 * such a delivery what to skip. Removal by listener marks entries first, then cleanUp takes out
 * marked, dead and emptied ones.
 */
#include "vokLib/vokNotifition.h"
#include "engine/Context.h"

#include <algorithm>
#include <iostream>

namespace vokNotifition {

namespace detail {

struct PlainSlot {
    Listener fn;
};
// An owner-bound callable registered without an owner: never dead, called
// with a null owner.
struct UnboundSlot {
    OwnedListener fn;
};
// The owner is held weakly, so a registration does not keep it alive; once the owner is gone the
// slot counts as dead.
struct BoundSlot {
    std::weak_ptr<void> owner;
    OwnedListener fn;
};
// Copying this slot shares the tree instead of duplicating it, so a copy sees later edits and
// keeps the tree alive.
struct TreeSlot {
    std::shared_ptr<Tree> tree;
};
using Slot = std::variant<PlainSlot, UnboundSlot, BoundSlot, TreeSlot>;

struct Tree {
    std::map<std::string, Slot, std::less<>> children;
};

struct Entry {
    Slot slot;
    // Set when the entry is taken out one by one, so that a delivery that
    // still holds it in its snapshot skips it.
    bool removed = false;
};

} // namespace detail

namespace {

using detail::BoundSlot;
using detail::Entry;
using detail::PlainSlot;
using detail::Slot;
using detail::Tree;
using detail::TreeSlot;
using detail::UnboundSlot;

template <class Handle> bool callable(const Handle& fn) { return fn && *fn; }

bool sameOwner(const std::weak_ptr<void>& held, const Owner& given) {
    // Neither ordering before the other means both share one control block. Unlike comparing
    // locked pointers, this still works after the owner has expired. A null owner matches nothing.
    return given && !held.owner_before(given) && !given.owner_before(held);
}

Slot slotFor(const Listener& fn, const Owner&) { return PlainSlot{fn}; }

Slot slotFor(const OwnedListener& fn, const Owner& owner) {
    if (owner) return BoundSlot{owner, fn};
    return UnboundSlot{fn};
}

// Whether a slot is the given listener, for removal. Owner-bound slots match
// only their own owner.
bool slotIs(const Slot& slot, const Listener& fn, const Owner&) {
    const auto* plain = std::get_if<PlainSlot>(&slot);
    return fn && plain && plain->fn == fn;
}

bool slotIs(const Slot& slot, const OwnedListener& fn, const Owner& owner) {
    if (!fn) return false;
    // The owner passed in is ignored here, since the slot was stored without one.
    if (const auto* unbound = std::get_if<UnboundSlot>(&slot)) return unbound->fn == fn;
    if (const auto* bound = std::get_if<BoundSlot>(&slot)) return bound->fn == fn && sameOwner(bound->owner, owner);
    return false;
}

bool isDead(const Slot& slot) {
    const auto* bound = std::get_if<BoundSlot>(&slot);
    return bound && bound->owner.expired();
}

template <class Handle> std::shared_ptr<Tree> copyTree(const BasicListenerMap<Handle>& map, const Owner& owner) {
    auto tree = std::make_shared<Tree>();
    for (const auto& [key, value] : map) {
        if (const Handle* fn = value.listener(); fn && callable(*fn)) {
            tree->children.emplace(key, slotFor(*fn, owner));
        } else if (const auto* sub = value.tree()) {
            tree->children.emplace(key, TreeSlot{copyTree(*sub, owner)});
        } else {
            // Reached by a null or empty listener inside a nested map, which is stricter than the
            // top level, where registerMap passes over such a listener silently.
            throw NotificationError(std::string(kWrongConfigurationError));
        }
    }
    return tree;
}

// Walks the tree and the map side by side and erases only leaves that the map names and whose
// listener matches; other children stay. Sub-trees emptied on the way are left for pruneTree.
template <class Handle> void removeFromTree(Tree& tree, const BasicListenerMap<Handle>& map, const Owner& owner) {
    for (const auto& [key, value] : map) {
        auto it = tree.children.find(key);
        if (it == tree.children.end()) continue;
        if (const Handle* fn = value.listener(); fn && callable(*fn)) {
            if (slotIs(it->second, *fn, owner)) tree.children.erase(it);
        } else if (const auto* sub = value.tree()) {
            if (auto* inner = std::get_if<TreeSlot>(&it->second)) removeFromTree(*inner->tree, *sub, owner);
        }
    }
}

// Drops dead owner-bound listeners and emptied sub-trees; true when the tree
// is left empty.
bool pruneTree(Tree& tree) {
    for (auto it = tree.children.begin(); it != tree.children.end();) {
        bool drop = isDead(it->second);
        // Children are pruned before their parent is judged, so a branch collapses in one pass: in
        // {a: {b: dead}} the inner call drops b and returns true, a is dropped in turn, and the
        // outer call returns true as well.
        if (auto* inner = std::get_if<TreeSlot>(&it->second)) drop = pruneTree(*inner->tree);
        it = drop ? tree.children.erase(it) : std::next(it);
    }
    return tree.children.empty();
}

void warnInvalid(std::string_view name) { std::cout << kInvalidListenerWarning << name << std::endl; }

void keep(Result result, Results& out) {
    // A listener that returns nothing adds no element, so the results can be fewer than the
    // listeners called and their positions do not identify listeners.
    if (result) out.push_back(std::move(*result));
}

// Calls a listener slot. Returns false for a slot that cannot be called here
// (a tree, or a dead owner-bound listener).
bool callSlot(const Slot& slot, NotificationCentre& centre, std::string_view name, const Args& args, Results& out) {
    if (const auto* plain = std::get_if<PlainSlot>(&slot)) {
        const Listener fn = plain->fn; // stays alive if it removes itself
        if (!callable(fn)) {
            warnInvalid(name);
            return false;
        }
        keep((*fn)(centre, args), out);
        return true;
    }
    if (const auto* unbound = std::get_if<UnboundSlot>(&slot)) {
        const OwnedListener fn = unbound->fn;
        if (!callable(fn)) {
            warnInvalid(name);
            return false;
        }
        keep((*fn)(nullptr, centre, args), out);
        return true;
    }
    if (const auto* bound = std::get_if<BoundSlot>(&slot)) {
        // The lock holds the owner for the whole call, so it cannot be destroyed halfway through
        // its own listener, even if that listener lets go of the last other reference.
        const Owner owner = bound->owner.lock();
        if (!owner) return false;
        const OwnedListener fn = bound->fn;
        if (!callable(fn)) {
            warnInvalid(name);
            return false;
        }
        keep((*fn)(owner, centre, args), out);
        return true;
    }
    return false;
}

void walkTree(std::shared_ptr<Tree> node, const Path& path, NotificationCentre& centre, const Args& args,
              Results& out) {
    // Starts at 1 because path[0] was already used to find the entry. The first listener met ends
    // the walk: with b a listener under a, the path a, b, c calls b and ignores c. A path that
    // stops at a sub-tree, or names a missing child, calls nothing.
    for (std::size_t i = 1; i < path.size(); ++i) {
        auto it = node->children.find(path[i]);
        if (it == node->children.end()) return;
        const Slot slot = it->second; // the listener may change the tree
        if (const auto* inner = std::get_if<TreeSlot>(&slot)) {
            node = inner->tree;
            continue;
        }
        callSlot(slot, centre, path[0], args, out);
        return;
    }
}

} // namespace

NotificationCentre::NotificationCentre() = default;
NotificationCentre::~NotificationCentre() = default;

void NotificationCentre::append(std::string_view name, std::shared_ptr<Entry> entry) {
    // Looked up first so that a string is built only for a new name. Entries are not compared: a
    // listener registered twice is stored twice and called twice, in order of registration.
    auto it = registry_.find(name);
    if (it == registry_.end()) it = registry_.emplace(std::string(name), EntryList{}).first;
    it->second.push_back(std::move(entry));
}

void NotificationCentre::registerListener(std::string_view name, Listener listener) {
    // The listener is not checked here; a null one is stored and prints the invalid-listener
    // warning at each delivery.
    append(name, std::make_shared<Entry>(Entry{PlainSlot{std::move(listener)}}));
}

void NotificationCentre::registerListener(std::string_view name, const Owner& owner, OwnedListener listener) {
    append(name, std::make_shared<Entry>(Entry{slotFor(listener, owner)}));
}

template <class Handle> void NotificationCentre::registerMap(const BasicListenerMap<Handle>& map, const Owner& owner) {
    // Names are handled one after another, so when copyTree throws, the names before the bad one
    // stay registered.
    for (const auto& [name, value] : map) {
        if (const Handle* fn = value.listener()) {
            if (callable(*fn)) append(name, std::make_shared<Entry>(Entry{slotFor(*fn, owner)}));
        } else if (const auto* tree = value.tree()) {
            // Copied whole before it is appended: a bad value leaves this name as it was.
            append(name, std::make_shared<Entry>(Entry{TreeSlot{copyTree(*tree, owner)}}));
        }
    }
}

void NotificationCentre::registerListener(const ListenerMap& map) { registerMap(map, nullptr); }

void NotificationCentre::registerListener(const OwnedListenerMap& map, const Owner& owner) { registerMap(map, owner); }

void NotificationCentre::deregister(std::string_view name) {
    // The entries are not marked removed: a delivery under way finishes.
    if (auto it = registry_.find(name); it != registry_.end()) registry_.erase(it);
}

template <class Match> void NotificationCentre::removeWhere(std::string_view name, Match match) {
    auto it = registry_.find(name);
    if (it == registry_.end()) return;
    // Every matching entry is marked, duplicates included. Marking comes before erasing because a
    // running delivery holds the same Entry objects and reads the flag before each call.
    for (auto& entry : it->second) {
        if (match(*entry)) entry->removed = true;
    }
    cleanUp(name);
}

// Dead owners and empty trees are swept here, not during delivery, so they stay in the registry
// until a removal under the same name.
void NotificationCentre::cleanUp(std::string_view name) {
    auto it = registry_.find(name);
    if (it == registry_.end()) return;
    EntryList& entries = it->second;
    for (auto& entry : entries) {
        if (isDead(entry->slot)) entry->removed = true;
        else if (auto* tree = std::get_if<TreeSlot>(&entry->slot); tree && pruneTree(*tree->tree))
            entry->removed = true;
    }
    std::erase_if(entries, [](const auto& entry) { return entry->removed; });
    // Must come last, as entries refers into the element being erased. A name with no entries left
    // is dropped from the registry.
    if (entries.empty()) registry_.erase(it);
}

void NotificationCentre::deregister(std::string_view name, const Listener& listener) {
    removeWhere(name, [&](const Entry& e) { return slotIs(e.slot, listener, nullptr); });
}

void NotificationCentre::deregister(std::string_view name, const Owner& owner, const OwnedListener& listener) {
    removeWhere(name, [&](const Entry& e) { return slotIs(e.slot, listener, owner); });
}

template <class Handle>
void NotificationCentre::deregisterMap(const BasicListenerMap<Handle>& map, const Owner& owner) {
    for (const auto& [name, value] : map) {
        if (const Handle* fn = value.listener()) {
            if (callable(*fn)) removeWhere(name, [&](const Entry& e) { return slotIs(e.slot, *fn, owner); });
        } else if (const auto* sub = value.tree()) {
            // The predicate is used for its side effect: it edits each tree under the name in
            // place, whichever map the tree came from, and marks no entry itself.
            removeWhere(name, [&](const Entry& e) {
                if (const auto* tree = std::get_if<TreeSlot>(&e.slot)) removeFromTree(*tree->tree, *sub, owner);
                return false; // emptied trees go in the clean-up
            });
        }
    }
}

void NotificationCentre::deregister(const ListenerMap& map) { deregisterMap(map, nullptr); }

void NotificationCentre::deregister(const OwnedListenerMap& map, const Owner& owner) { deregisterMap(map, owner); }

NotificationCentre::EntryList NotificationCentre::snapshot(std::string_view name) const {
    auto it = registry_.find(name);
    // Copies the pointers, not the entries: a listener added during a delivery waits for the next
    // one, while a removed flag set meanwhile is still seen.
    return it == registry_.end() ? EntryList{} : it->second;
}

void NotificationCentre::deliver(const EntryList& entries, std::string_view name, const Args& args, Results& out) {
    for (const auto& entry : entries) {
        if (entry->removed || std::holds_alternative<TreeSlot>(entry->slot)) continue;
        callSlot(entry->slot, *this, name, args, out);
    }
}

Results NotificationCentre::notify(std::string_view name, const Args& args) {
    Results out;
    // Trees under the name are skipped by deliver; only notifyPath reaches them.
    const EntryList entries = snapshot(name);
    deliver(entries, name, args, out);
    return out;
}

Results NotificationCentre::notifyPath(const Path& path, const Args& args) {
    Results out;
    if (path.empty()) return out;
    const EntryList entries = snapshot(path[0]);
    // Plain listeners of path[0] run first, whatever the path's length, and the trees follow. For
    // the path a, b that means the direct listeners of a, then b in each tree under a.
    deliver(entries, path[0], args, out);
    for (const auto& entry : entries) {
        // Tested again because a listener called above, or in an earlier tree, may have taken this
        // entry out.
        if (entry->removed) continue;
        if (const auto* tree = std::get_if<TreeSlot>(&entry->slot)) walkTree(tree->tree, path, *this, args, out);
    }
    return out;
}

Listener NotificationCentre::on(std::string_view name, std::function<void()> fn) {
    Listener listener = makeListener(std::move(fn));
    registerListener(name, listener);
    // The caller needs this handle to deregister the listener later, since removal compares
    // handles.
    return listener;
}

std::size_t NotificationCentre::entryCount(std::string_view name) const {
    auto it = registry_.find(name);
    // A tree counts as one entry however many listeners it holds, and dead entries count until
    // they are swept.
    return it == registry_.end() ? 0 : it->second.size();
}

std::shared_ptr<NotificationCentre> newCentre() { return std::make_shared<NotificationCentre>(); }

CentreOperations create() {
    auto centre = newCentre();
    // The three function objects share one centre, which lives as long as any of them, or a copy,
    // does.
    return CentreOperations{{centre}, {centre}, {centre}};
}

void CentreOperations::Register::operator()(std::string_view name, Listener listener) const {
    centre->registerListener(name, std::move(listener));
}

void CentreOperations::Register::operator()(std::string_view name, const Owner& owner, OwnedListener listener) const {
    centre->registerListener(name, owner, std::move(listener));
}

void CentreOperations::Register::operator()(const ListenerMap& map) const { centre->registerListener(map); }

void CentreOperations::Register::operator()(const OwnedListenerMap& map, const Owner& owner) const {
    centre->registerListener(map, owner);
}

void CentreOperations::Deregister::operator()(std::string_view name) const { centre->deregister(name); }

void CentreOperations::Deregister::operator()(std::string_view name, const Listener& listener) const {
    centre->deregister(name, listener);
}

void CentreOperations::Deregister::operator()(std::string_view name, const Owner& owner,
                                              const OwnedListener& listener) const {
    centre->deregister(name, owner, listener);
}

void CentreOperations::Deregister::operator()(const ListenerMap& map) const { centre->deregister(map); }

void CentreOperations::Deregister::operator()(const OwnedListenerMap& map, const Owner& owner) const {
    centre->deregister(map, owner);
}

Results CentreOperations::Notify::operator()(std::string_view name, const Args& args) const {
    return centre->notify(name, args);
}

Results CentreOperations::Notify::path(const Path& path, const Args& args) const {
    return centre->notifyPath(path, args);
}

} // namespace vokNotifition

vokNotifition::NotificationCentre& vokNotification() {
    // Belongs to the engine context and is separate from the centres that newCentre and create
    // make: a name announced here does not reach their listeners.
    return engine::context().local<vokNotifition::NotificationCentre>();
}
