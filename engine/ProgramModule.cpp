#include "engine/ProgramModule.h"

#include <filesystem>

namespace engine {

std::string programModulePath(const std::string& name, const std::string& fromProgram) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path dir = ec ? fs::path(".") : exe.parent_path();
    if (fs::exists(dir / name, ec)) return (dir / name).string();
    return (dir / fromProgram).lexically_normal().string();
}

} // namespace engine
