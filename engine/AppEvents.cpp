#include "engine/AppEvents.h"

#include <algorithm>

#include "engine/Context.h"

namespace engine {

int AppEvents::addListener(std::string name, std::function<void()> listener) {
    const int id = nextId_++;
    entries_.push_back({id, std::move(name), std::move(listener)});
    return id;
}

void AppEvents::removeListener(int id) {
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

std::size_t AppEvents::dispatch(const std::string& name) {
    // Listeners may add or remove listeners: run from a copy of the ids, and
    // look each one up again before it runs.
    std::vector<int> ids;
    for (const auto& e : entries_)
        if (e.name == name) ids.push_back(e.id);
    std::size_t ran = 0;
    for (int id : ids) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) continue;
        auto listener = it->listener; // the entry may go while it runs
        listener();
        ++ran;
    }
    return ran;
}

AppEvents& appEvents() { return context().local<AppEvents>(); }

} // namespace engine
