#include "engine/ProgramModule.h"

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

} // namespace engine
