#pragma once
// Where a module the program loads itself lives (libraries a backend opens
// when it first needs them, not before main): beside the program in a build
// tree, else at fromProgram, the installed tree's path from the program's
// folder to the module. Without the program's folder (no /proc), the bare name.
//
// A module exports one function that returns a table of the library's
// functions whose first member is the table's size in the module's build.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace engine {

std::string programModulePath(const std::string& name, const std::string& fromProgram);

// Opens the module at path (never unloaded) and finds its function `symbol`;
// null, with why = "cannot load WHAT: " and the loader's reason, when it cannot.
void* programModuleFunction(const std::string& path, const char* symbol, const std::string& what, std::string& why);

// The module's table, or null with the reason in why, also when the module
// is of another build (its table's size differs).
template <class Table>
const Table* openProgramModule(const std::string& path, const char* symbol, const std::string& what, std::string& why) {
    using Get = const Table* (*)();
    Get get = nullptr;
    void* found = programModuleFunction(path, symbol, what, why);
    if (!found) return nullptr;
    static_assert(sizeof get == sizeof found);
    std::memcpy(&get, &found, sizeof get);
    const Table* table = get();
    if (!table || table->size != sizeof(Table)) {
        why = "cannot load " + what + ": " + path + " is not this build's";
        return nullptr;
    }
    return table;
}

// openProgramModule once per path, from any thread: the module stays loaded
// to the end, and a module that cannot be loaded is tried only once (why
// keeps its reason).
template <class Table>
const Table* loadedProgramModule(const std::string& path, const char* symbol, const std::string& what,
                                 std::string& why) {
    struct Loaded {
        const Table* table = nullptr;
        std::string why;
    };
    static std::mutex mutex;
    static std::map<std::string, Loaded> loaded;
    std::lock_guard lock(mutex);
    auto [it, fresh] = loaded.try_emplace(path);
    if (fresh) it->second.table = openProgramModule<Table>(path, symbol, what, it->second.why);
    if (!it->second.table) why = it->second.why;
    return it->second.table;
}

} // namespace engine
