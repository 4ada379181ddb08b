#pragma once
// App-wide events by name: the runtime's own dispatcher, apart from the game's
// notification centre. Listeners run synchronously inside dispatch(), in the
// order they were added; one that is removed meanwhile does not run.
//
// Errors: none. Dispatching a name nobody listens for does nothing.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class AppEvents {
public:
    // Returns an id for removeListener (never 0).
    int addListener(std::string name, std::function<void()> listener);
    // Unknown ids are ignored.
    void removeListener(int id);
    // Runs the listeners of name; returns how many ran.
    std::size_t dispatch(const std::string& name);

private:
    struct Entry {
        int id;
        std::string name;
        std::function<void()> listener;
    };
    std::vector<Entry> entries_;
    int nextId_ = 1;
};

// The current context's dispatcher.
AppEvents& appEvents();

} // namespace engine
