#include "engine/ProgramModule.h"

#include <dlfcn.h>

#include <filesystem>

namespace engine {

std::string programModulePath(const std::string& name, const std::string& fromProgram) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Never the working folder: without the program's own folder, the name
    // alone, which the loader looks for only where libraries are installed.
    if (ec) return name;
    const fs::path dir = exe.parent_path();
    if (fs::exists(dir / name, ec)) return (dir / name).string();
    return (dir / fromProgram).lexically_normal().string();
}

void* programModuleFunction(const std::string& path, const char* symbol, const std::string& what, std::string& why) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        why = "cannot load " + what + ": " + (error ? std::string(error) : path);
        return nullptr;
    }
    void* found = ::dlsym(module, symbol);
    if (!found) why = "cannot load " + what + ": " + path + " is not this build's";
    return found;
}

} // namespace engine
